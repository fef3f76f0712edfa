#pragma once
// The interactive session seen through SwitchSession: what the switching,
// history and skill commands use of it, and nothing more.

#include <functional>
#include <string>

#include "commands/SwitchSession.h"

namespace lumeda {

class Interactive;

class InteractiveSwitch : public SwitchSession {
 public:
  // Runs one turn of the main conversation.
  using Turn = std::function<void(const std::string& text)>;

  // The session outlives the adapter; without `turn` a skill message has no
  // turn to run in and is refused.
  explicit InteractiveSwitch(Interactive& session, Turn turn = {});

  Api& api() override;
  std::shared_ptr<Conversation> conversation() override;
  const Theme& theme() override;
  const Links& links() override;
  int32_t width() override;
  std::shared_ptr<const Config> config() override;
  std::string viewingKey() override;
  void say(const std::string& text, View view, const std::string& key) override;
  std::vector<std::string> userLines(const std::string& message) override;
  void footer() override;
  std::optional<int32_t> choose(const std::string& title, const std::vector<std::string>& labels,
                                int32_t start) override;
  void remember() override;
  std::vector<Agent> agents() override;
  void setAgents(std::vector<Agent> agents) override;
  Cached<Workspace>& workspaces() override;
  Cached<Skill>& skills() override;
  void dropSideChats() override;
  void dropAttachments() override;
  void setPrefill(std::string text) override;
  void forgetLastTurn(std::vector<ThinkingBlock> lastThinking) override;
  void turn(const std::string& text) override;

 private:
  Interactive& session_;
  Turn turn_;
};

}  // namespace lumeda
