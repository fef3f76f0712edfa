#pragma once
// /open, which opens or lists the links the last answer showed, and the
// three commands that open pages of the server's web application in the
// browser: the main chat, a session's log and the agent's settings.

#include <optional>
#include <string>

#include "commands/CommandSession.h"
#include "commands/CommandRow.h"

namespace lumeda {

class LinkCommands {
 public:
  // /open and the three pages of the web application.
  static const CommandRow OPEN;
  static const CommandRow WEB_CHAT;
  static const CommandRow WEB_SESSION;
  static const CommandRow WEB_AGENT_SETTINGS;

  explicit LinkCommands(CommandSession& session);

  // /open [n]
  void open(const std::optional<std::string>& argument);
  // Opens the server page at `path` ("/..."), saying so; never fails.
  void openInBrowser(const std::string& label, const std::string& path);

  // /lmda-web-chat, /lmda-web-session, /lmda-web-agent-settings.
  void webChat();
  void webSession();
  void webAgentSettings();

 private:
  void openLink(const std::string& address);

  CommandSession& session_;
};

}  // namespace lumeda
