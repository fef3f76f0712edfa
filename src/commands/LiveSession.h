#pragma once
// The commands' view of the running interactive session: CommandSession
// over `Interactive`, its terminal and its line reader.

#include <functional>
#include <mutex>

#include "base/Background.h"
#include "commands/CommandSession.h"

namespace lumeda {

class Interactive;

class LiveSession : public CommandSession {
 public:
  // `detailsHint` gives the hint under a running turn (the turn driver's);
  // none gives no hint.
  explicit LiveSession(Interactive& session, std::function<std::string()> detailsHint = {});
  // Waits for the background tasks it started: they reach the session.
  ~LiveSession() override;
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  void setDetailsHint(std::function<std::string()> detailsHint);

  void say(const std::string& text) override;
  void footer() override;
  int32_t width() const override;
  Theme& theme() override;
  const Links& links() const override;
  bool ansi() const override;
  Api& api() override;
  std::shared_ptr<Conversation> conversation() const override;
  std::vector<std::shared_ptr<Conversation>> sideChats() const override;
  std::shared_ptr<const Subagent> viewed() const override;
  void remember() override;
  void inBackground(std::function<void()> task) override;
  std::shared_ptr<const Config> config() const override;
  void setConfig(Config config) override;
  ConfigStore& store() override;
  std::vector<std::string> ruleProblems() const override;
  std::shared_ptr<TurnRenderer> lastTurn() const override;
  std::vector<ThinkingBlock> lastThinking() const override;
  void showPage(const std::vector<std::string>& lines) override;
  std::optional<int32_t> chooseIndex(const std::string& title,
                                     const std::vector<std::string>& labels, int32_t start,
                                     std::optional<int32_t> closeKey) override;
  Typed readLine(const std::string& prompt, const std::string& prefill) override;
  std::optional<int32_t> readKey() override;
  std::string keyName(std::string_view action) const override;
  std::string pasteKey() const override;
  void rebindShortcuts() override;
  void refreshDetailsHint() override;
  void setCompletionAccent(const std::string& style) override;
  void openAddress(const std::string& address) override;

 private:
  Interactive& session_;
  std::mutex hintLock_;
  std::function<std::string()> detailsHint_;
  // Last, so the tasks are joined before the rest goes.
  Threads tasks_;
};

}  // namespace lumeda
