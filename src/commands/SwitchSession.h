#pragma once
// What the switching, history and skill commands need of the session: its
// server face, the main conversation, the screen, the chooser and the few
// pieces of state they change. Narrow on purpose, so the commands can be
// driven by a session that records what is said and answers the chooser
// from a script.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/Agent.h"
#include "client/Api.h"
#include "client/Conversation.h"
#include "client/Skill.h"
#include "client/Workspace.h"
#include "config/Config.h"
#include "render/Links.h"
#include "render/Theme.h"
#include "render/ThinkingBlock.h"
#include "render/View.h"
#include "session/Cached.h"

namespace lumeda {

class SwitchSession {
 public:
  virtual ~SwitchSession() = default;

  virtual Api& api() = 0;
  // The main conversation; set before any command runs.
  virtual std::shared_ptr<Conversation> conversation() = 0;
  virtual const Theme& theme() = 0;
  virtual const Links& links() = 0;
  // The terminal's columns, read again at each call.
  virtual int32_t width() = 0;
  virtual std::shared_ptr<const Config> config() = 0;

  // The key of the view on screen ("" for the main chat).
  virtual std::string viewingKey() = 0;
  // One line (or several, line by line) for the view `key`.
  virtual void say(const std::string& text, View view, const std::string& key) = 0;
  void say(const std::string& text) { say(text, View::BOTH, viewingKey()); }
  // A message's rows as the session shows one the person sent.
  virtual std::vector<std::string> userLines(const std::string& message) = 0;
  // Redraws the status area after a switch.
  virtual void footer() = 0;

  // The index of the label the person chose, none when they left the list.
  virtual std::optional<int32_t> choose(const std::string& title,
                                        const std::vector<std::string>& labels, int32_t start) = 0;

  // Saves workspace, agent and mode as the next start's defaults.
  virtual void remember() = 0;
  // The enabled agents of the current workspace.
  virtual std::vector<Agent> agents() = 0;
  virtual void setAgents(std::vector<Agent> agents) = 0;
  virtual Cached<Workspace>& workspaces() = 0;
  // The skills within the agent's reach; "not fetched" is an unfilled cache.
  virtual Cached<Skill>& skills() = 0;
  // Side conversations and the next message's attachments, dropped whole.
  virtual void dropSideChats() = 0;
  virtual void dropAttachments() = 0;
  // The text the next prompt starts with.
  virtual void setPrefill(std::string text) = 0;
  // Forgets the last turn's renderer and keeps these thinking blocks as the last.
  virtual void forgetLastTurn(std::vector<ThinkingBlock> lastThinking) = 0;
  // One turn of the main conversation, run to its end.
  virtual void turn(const std::string& text) = 0;
};

}  // namespace lumeda
