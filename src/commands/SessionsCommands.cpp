#include "commands/SessionsCommands.h"

#include "commands/ChatHistory.h"
#include "session/Interactive.h"

namespace lumeda {

InteractiveSessions::Printers SessionsCommands::printersOf(Interactive& session) {
  InteractiveSessions::Printers printers;
  printers.sessionLine = [&session](const SessionLine& line, Markdown& markdown) {
    return ChatHistory::sessionLine(session, line, markdown);
  };
  printers.printHistory = [&session](const std::vector<Message>& messages,
                                     std::optional<std::string> key) {
    ChatHistory::printHistory(session, messages, key);
  };
  printers.printSession = [&session](const std::string& sessionId) {
    ChatHistory::printSession(session, sessionId);
  };
  return printers;
}

std::shared_ptr<SessionsCommands> SessionsCommands::make(Interactive& session) {
  return make(session, printersOf(session));
}

std::shared_ptr<SessionsCommands> SessionsCommands::make(Interactive& session,
                                                         InteractiveSessions::Printers printers) {
  auto out = std::make_shared<SessionsCommands>();
  out->host = std::make_shared<InteractiveSessions>(session, std::move(printers));
  out->viewer = std::make_shared<SessionViewer>(out->host);
  out->list = std::make_shared<SessionList>(out->host, out->viewer);
  out->subagents = std::make_shared<Subagents>(out->host);
  return out;
}

void SessionsCommands::plug(Interactive& session) {
  session.sourceHooks.subagentRows = [subagents = subagents] { return subagents->rows(); };
}

void SessionsCommands::sessionsCommand(const std::optional<std::string>&) { list->sessions(); }

void SessionsCommands::subagentsCommand(const std::optional<std::string>& argument) {
  subagents->subagents(argument);
}

void SessionsCommands::close() {
  if (viewer) viewer->close();
}

}  // namespace lumeda
