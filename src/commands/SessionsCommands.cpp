#include "commands/SessionsCommands.h"

#include "commands/SwitchingRows.h"
#include "session/Interactive.h"
#include "commands/CommandParts.h"
#include "session/Completions.h"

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

namespace {

std::vector<Completion> subagentNumbers(const CompletionAsk& ask) {
  std::vector<Completion> out;
  if (ask.firstArgument()) Completions::numbered(out, ask.sources.subagents());
  return out;
}

}  // namespace

const CommandRow SessionsCommands::SUBAGENTS{
    .name = "subagents",
    .hint = "[n]",
    .summary = "The agents this conversation asked, or read one",
    .whileWorking = 6,
    .complete = subagentNumbers,
    .run = [](CommandParts& parts, const CommandRow::Argument& argument) {
      CommandParts::need(parts.sessions).subagentsCommand(argument);
    },
};

const CommandRow SessionsCommands::SESSIONS{
    .name = "sessions",
    .summary = "Every session of this chat - its own and its agents' - and read one here (Ctrl+T)",
    .whileWorking = 7,
    .run = [](CommandParts& parts, const CommandRow::Argument& argument) {
      CommandParts::need(parts.sessions).sessionsCommand(argument);
    },
};

}  // namespace lumeda
