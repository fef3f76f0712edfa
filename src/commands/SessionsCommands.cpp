#include "commands/SessionsCommands.h"

#include "commands/SwitchingRows.h"
#include "session/Interactive.h"

namespace lumeda {

std::shared_ptr<SessionsCommands> SessionsCommands::make(Interactive& session) {
  return make(session, SwitchingRows::printers(session));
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
