#pragma once
// A SwitchSession that records what is said (text, view, key) and answers
// the chooser from a script, over a real client for the given server. Its
// caches fill as the interactive session's do: skills once (a failure keeps
// an empty list), workspaces while empty.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/LumedaClient.h"
#include "commands/SwitchSession.h"
#include "render/Theme.h"

namespace lumeda::test {

class FakeSwitchSession : public SwitchSession {
 public:
  struct Said {
    std::string text;
    View view;
    std::string key;
    bool operator==(const Said&) const = default;
  };
  struct Asked {
    std::string title;
    std::vector<std::string> labels;
    int32_t start;
  };

  explicit FakeSwitchSession(const std::string& server = "http://127.0.0.1:9",
                             ColourDepth depth = ColourDepth::NONE)
      : client_(server), api_(client_), theme_({}, depth), links_(false, server) {
    config_ = std::make_shared<const Config>();
    skills_ = Cached<Skill>([this]() -> std::vector<Skill> {
      try {
        return api_.skills(conversation_->workspace().id(), conversation_->agent());
      } catch (const std::exception&) {
        return {};
      }
    });
    workspaces_ = Cached<Workspace>(
        [this]() -> std::vector<Workspace> {
          try {
            return api_.workspaces();
          } catch (const std::exception&) {
            return {};
          }
        },
        false);
  }

  // The main conversation in a workspace, with an agent.
  std::shared_ptr<Conversation> start(Workspace workspace, std::optional<Agent> agent,
                                      std::string mode = "ask") {
    conversation_ = std::make_shared<Conversation>(api_, std::move(workspace), std::move(agent),
                                                   std::move(mode));
    return conversation_;
  }

  Api& api() override { return api_; }
  std::shared_ptr<Conversation> conversation() override { return conversation_; }
  const Theme& theme() override { return theme_; }
  const Links& links() override { return links_; }
  int32_t width() override { return columns; }
  std::shared_ptr<const Config> config() override { return config_; }
  void setConfig(Config c) { config_ = std::make_shared<const Config>(std::move(c)); }
  std::string viewingKey() override { return viewing; }
  void say(const std::string& text, View view, const std::string& key) override {
    said.push_back({text, view, key});
  }
  std::vector<std::string> userLines(const std::string& message) override {
    return {"> " + message};
  }
  void footer() override { ++footers; }
  std::optional<int32_t> choose(const std::string& title, const std::vector<std::string>& labels,
                                int32_t start) override {
    asked.push_back({title, labels, start});
    if (answers.empty()) return std::nullopt;
    std::optional<int32_t> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void remember() override {
    ++remembered;
    if (conversation_->personalCoder()) return;
    savedWorkspace = conversation_->workspace().id();
    auto a = conversation_->agent();
    savedAgent = a ? std::optional<std::string>(a->id()) : std::nullopt;
  }
  std::vector<Agent> agents() override { return agents_; }
  void setAgents(std::vector<Agent> agents) override { agents_ = std::move(agents); }
  Cached<Workspace>& workspaces() override { return workspaces_; }
  Cached<Skill>& skills() override { return skills_; }
  void dropSideChats() override { ++sideChatsDropped; }
  void dropAttachments() override { ++attachmentsDropped; }
  void setPrefill(std::string text) override { prefill = std::move(text); }
  void forgetLastTurn(std::vector<ThinkingBlock> blocks) override {
    lastTurnForgotten = true;
    lastThinking = std::move(blocks);
  }
  void turn(const std::string& text) override { turns.push_back(text); }

  // Only the texts said.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Said& s : said) out.push_back(s.text);
    return out;
  }

  int32_t columns = 80;
  std::string viewing;
  std::vector<Said> said;
  std::vector<Asked> asked;
  std::deque<std::optional<int32_t>> answers;
  int32_t footers = 0;
  int32_t remembered = 0;
  std::optional<std::string> savedWorkspace;
  std::optional<std::string> savedAgent;
  int32_t sideChatsDropped = 0;
  int32_t attachmentsDropped = 0;
  std::optional<std::string> prefill;
  bool lastTurnForgotten = false;
  std::vector<ThinkingBlock> lastThinking;
  std::vector<std::string> turns;

 private:
  LumedaClient client_;
  Api api_;
  Theme theme_;
  Links links_;
  std::shared_ptr<const Config> config_;
  std::shared_ptr<Conversation> conversation_;
  std::vector<Agent> agents_;
  Cached<Skill> skills_;
  Cached<Workspace> workspaces_;
};

}  // namespace lumeda::test
