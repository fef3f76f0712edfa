#include "commands/Help.h"

#include "base/Text.h"
#include "commands/CommandTable.h"
#include "commands/CommandParts.h"

namespace lumeda {

void Help::help(CommandSession& session) {
  for (const std::string& line : lines(session)) session.say(line);
}

std::vector<std::string> Help::lines(CommandSession& session) {
  const Theme& t = session.theme();
  std::vector<std::string> out;
  out.push_back(t.bold("Commands"));
  for (const CommandRow* c : CommandTable::rows()) {
    std::string row = "  " + t.accent("/" + std::string(c->name));
    if (c->hint) row += " " + t.muted(*c->hint);
    row += "  " + t.muted(c->summary);
    out.push_back(std::move(row));
  }
  out.push_back("  " + t.accent("@agent") +
                t.muted(" <message>  Ask another agent, in a side conversation, without switching"));
  out.push_back("");
  out.push_back(t.bold("Keys"));
  const std::string paste = session.pasteKey() == "Alt+V"
                                ? "Alt+V (Ctrl+V is the terminal's own paste here)"
                                : "Ctrl+V (or Alt+V)";
  const std::pair<std::string, std::string> keys[] = {
      {"Enter", "send - while the agent works, queue it for when the turn ends"},
      {session.keyName("send-now") + " while the agent works",
       "send it now: the agent reads it at its next step"},
      {"Alt+Enter, Shift+Enter, or \\ at the end", "a new line"},
      {"Tab", "complete commands, agents, workspaces, skills and files"},
      {"Shift+Tab", "switch mode: auto, ask, plan"},
      {session.keyName("details"), "expand thoughts and tool calls, and fold them again"},
      {session.keyName("sessions"), "this chat's sessions - its own and its agents'"},
      {paste,
       "paste: a picture on the clipboard is attached to the next message, as a chip Backspace "
       "takes out"},
      {"Ctrl+L", "clear the screen"},
      {"Ctrl+C / Esc", "interrupt the answer (twice: stop waiting)"},
      {"Ctrl+D", "quit"},
  };
  for (const auto& [key, what] : keys) out.push_back("  " + t.accent(key) + "  " + t.muted(what));
  out.push_back(t.muted("Paste or drop a file path on its own to attach it."));
  auto conversation = session.conversation();
  if (conversation) {
    const Workspace workspace = conversation->workspace();
    if (const auto& marker = workspace.commandMarker())
      out.push_back(t.muted("Skills: start a message with /key, or write " + Text::safe(*marker) +
                            "key anywhere in one; /skill lists them."));
  }
  return out;
}

const CommandRow Help::HELP{
    .name = "help",
    .summary = "What there is to type",
    .whileWorking = 15,
    .run = [](CommandParts& parts, const CommandRow::Argument&) {
      help(CommandParts::need(parts.session));
    },
};

}  // namespace lumeda
