#include "commands/SwitchingRows.h"

#include "commands/ChatHistory.h"
#include "commands/Skills.h"
#include "commands/Switching.h"
#include "commands/CommandParts.h"
#include "session/Completions.h"

namespace lumeda {

namespace {

using Argument = CommandRow::Argument;

std::vector<Completion> agentNames(const CompletionAsk& ask) {
  std::vector<Completion> out;
  Completions::each(out, ask.sources.agents());
  return out;
}

std::vector<Completion> skillKeys(const CompletionAsk& ask) {
  std::vector<Completion> out;
  if (ask.firstArgument()) Completions::each(out, *ask.sources.skills());
  return out;
}

std::vector<Completion> chatTitles(const CompletionAsk& ask) {
  std::vector<Completion> out;
  Completions::each(out, ask.sources.chats());
  return out;
}

std::vector<Completion> workspaceNames(const CompletionAsk& ask) {
  std::vector<Completion> out;
  Completions::each(out, ask.sources.workspaces());
  return out;
}

constexpr RowAlias AGENT_ALIASES[] = {{"agents", 2}};
constexpr RowAlias WORKSPACE_ALIASES[] = {{"workspaces", 3}};
constexpr RowAlias SKILL_ALIASES[] = {{"skills", 4}};
constexpr RowAlias RESUME_ALIASES[] = {{"chats", 5}};

}  // namespace

const CommandRow SwitchingRows::AGENT{
    .name = "agent",
    .aliases = AGENT_ALIASES,
    .hint = "[name]",
    .summary = "List the workspace's agents, or switch to one",
    .complete = agentNames,
    .run = [](CommandParts& parts, const Argument& argument) {
      Switching::agent(CommandParts::need(parts.switching), argument);
    },
};

const CommandRow SwitchingRows::SKILL{
    .name = "skill",
    .aliases = SKILL_ALIASES,
    .hint = "[key] [message]",
    .summary = "List the skills the agent can use, or use one",
    .complete = skillKeys,
    .run = [](CommandParts& parts, const Argument& argument) {
      Skills::skill(CommandParts::need(parts.switching), argument);
    },
};

const CommandRow SwitchingRows::RESUME{
    .name = "resume",
    .aliases = RESUME_ALIASES,
    .hint = "[number]",
    .summary = "Pick up an earlier chat in this workspace",
    .complete = chatTitles,
    .run = [](CommandParts& parts, const Argument& argument) {
      Switching::resume(CommandParts::need(parts.switching), argument);
    },
};

const CommandRow SwitchingRows::WORKSPACE{
    .name = "workspace",
    .aliases = WORKSPACE_ALIASES,
    .hint = "[name]",
    .summary = "List workspaces, or switch to one",
    .complete = workspaceNames,
    .run = [](CommandParts& parts, const Argument& argument) {
      Switching::workspace(CommandParts::need(parts.switching), argument);
    },
};

InteractiveSessions::Printers SwitchingRows::printers(Interactive& session) {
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

}  // namespace lumeda
