#pragma once
// A CommandSession for tests: records what is said and drawn, answers the
// chooser, line reads and key reads from scripts, keeps its configuration
// in a real file of a temporary folder, and runs background tasks when told.

#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/LumedaException.h"
#include "commands/CommandSession.h"
#include "session/Keys.h"
#include "support/TestSupport.h"

namespace lumeda::test {

class FakeSession : public CommandSession {
 public:
  explicit FakeSession(ColourDepth depth = ColourDepth::NONE,
                       std::string server = "http://127.0.0.1:9")
      : theme_({}, depth),
        links_(false, server),
        store_(dir / "lumeda-shell.json"),
        config_(std::make_shared<const Config>()),
        client_(std::make_shared<LumedaClient>(server)),
        api_(*client_) {}

  // A main conversation in workspace w1 with agent Ada.
  std::shared_ptr<Conversation> converse(std::string mode = "auto",
                                         std::optional<std::string> marker = std::nullopt) {
    main = std::make_shared<Conversation>(api_, Workspace("w1", "Home", marker),
                                          Agent("a1", "Ada", std::nullopt, true, {}, {}), mode);
    return main;
  }
  Api& api() override { return api_; }

  // ---- what the commands did ----
  std::vector<std::string> lines() const {
    std::lock_guard lock(lock_);
    return said;
  }
  std::vector<std::string> said;
  int footers = 0;
  int remembered = 0;
  std::vector<std::function<void()>> background;
  std::vector<std::vector<std::string>> pages;
  std::vector<std::string> opened;
  std::optional<std::string> openFails;  // the opener's refusal
  int rebinds = 0;
  int hints = 0;
  std::vector<std::string> accents;
  struct Chosen {
    std::string title;
    std::vector<std::string> labels;
    int32_t start;
    std::optional<int32_t> closeKey;
  };
  std::vector<Chosen> choosers;
  std::vector<std::pair<std::string, std::string>> prompts;  // prompt, prefill

  // ---- scripts and state ----
  std::deque<std::optional<int32_t>> choices;
  std::deque<Typed> typed;
  std::deque<std::optional<int32_t>> keys;
  bool ansiFlag = false;
  std::shared_ptr<Conversation> main;
  std::vector<std::shared_ptr<Conversation>> sides;
  std::shared_ptr<const Subagent> viewing;
  std::shared_ptr<TurnRenderer> turn;
  std::vector<ThinkingBlock> thinking;
  std::vector<std::string> problems;
  TempDir dir;

  void runBackground() {
    auto tasks = std::move(background);
    background.clear();
    for (auto& task : tasks) task();
  }

  // ---- CommandSession ----
  void say(const std::string& text) override {
    std::lock_guard lock(lock_);
    said.push_back(text);
  }
  void footer() override { ++footers; }
  int32_t width() const override { return 100; }
  Theme& theme() override { return theme_; }
  const Links& links() const override { return links_; }
  bool ansi() const override { return ansiFlag; }
  std::shared_ptr<Conversation> conversation() const override { return main; }
  std::vector<std::shared_ptr<Conversation>> sideChats() const override { return sides; }
  std::shared_ptr<const Subagent> viewed() const override { return viewing; }
  void remember() override { ++remembered; }
  void inBackground(std::function<void()> task) override { background.push_back(std::move(task)); }
  std::shared_ptr<const Config> config() const override { return config_; }
  void setConfig(Config config) override { config_ = std::make_shared<const Config>(std::move(config)); }
  ConfigStore& store() override { return store_; }
  std::vector<std::string> ruleProblems() const override { return problems; }
  std::shared_ptr<TurnRenderer> lastTurn() const override { return turn; }
  std::vector<ThinkingBlock> lastThinking() const override { return thinking; }
  void showPage(const std::vector<std::string>& lines) override {
    pages.push_back(lines);
    ++footers;
  }
  std::optional<int32_t> chooseIndex(const std::string& title, const std::vector<std::string>& labels,
                                     int32_t start, std::optional<int32_t> closeKey) override {
    choosers.push_back({title, labels, start, closeKey});
    if (choices.empty()) throw std::logic_error("the chooser was not expected");
    auto choice = choices.front();
    choices.pop_front();
    return choice;
  }
  Typed readLine(const std::string& prompt, const std::string& prefill) override {
    prompts.emplace_back(prompt, prefill);
    if (typed.empty()) throw std::logic_error("a line was not expected");
    Typed t = typed.front();
    typed.pop_front();
    return t;
  }
  std::optional<int32_t> readKey() override {
    if (keys.empty()) throw std::logic_error("a key was not expected");
    auto key = keys.front();
    keys.pop_front();
    return key;
  }
  std::string keyName(std::string_view action) const override {
    return Keys::label(Keys::specFor(action, config_->keys));
  }
  std::string pasteKey() const override { return paste; }
  std::string paste = "Ctrl+V";
  void rebindShortcuts() override { ++rebinds; }
  void refreshDetailsHint() override { ++hints; }
  void setCompletionAccent(const std::string& style) override { accents.push_back(style); }
  void openAddress(const std::string& address) override {
    if (openFails) throw LumedaException(*openFails);
    if (realOpener) Links::open(address);
    opened.push_back(address);
  }
  // The desktop's opener itself, as the session runs it.
  bool realOpener = false;

 private:
  mutable std::mutex lock_;
  Theme theme_;
  Links links_;
  ConfigStore store_;
  std::shared_ptr<const Config> config_;
  std::shared_ptr<LumedaClient> client_;
  Api api_;
};

}  // namespace lumeda::test
