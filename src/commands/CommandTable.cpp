#include "commands/CommandTable.h"

#include <algorithm>
#include <vector>

#include "commands/EffortThinking.h"
#include "commands/Help.h"
#include "commands/Information.h"
#include "commands/FeatureRows.h"
#include "commands/LinkCommands.h"
#include "commands/ModeSwitch.h"
#include "commands/RulesDisplay.h"
#include "commands/SessionsCommands.h"
#include "commands/ShortcutsCommand.h"
#include "commands/SwitchingRows.h"
#include "commands/ThemeCommand.h"

namespace lumeda {

namespace {

constexpr RowAlias QUIT_ALIASES[] = {{"exit", 1}};

// The prompt loop ends on it; no handler runs.
const CommandRow QUIT{
    .name = "quit",
    .aliases = QUIT_ALIASES,
    .summary = "Leave (also Ctrl+D)",
};

// In display order: the order /help and completion list them.
const CommandRow* const ROWS[] = {
    &SwitchingRows::AGENT,
    &SwitchingRows::SKILL,
    &FeatureRows::ATTACH,
    &FeatureRows::DETACH,
    &FeatureRows::COPY_IMAGE,
    &LinkCommands::OPEN,
    &EffortThinking::THINKING,
    &EffortThinking::EFFORT,
    &SessionsCommands::SUBAGENTS,
    &SessionsCommands::SESSIONS,
    &FeatureRows::REVIEW,
    &FeatureRows::GOAL,
    &FeatureRows::ANSWER,
    &FeatureRows::VOICE,
    &Information::USAGE,
    &SwitchingRows::RESUME,
    &ModeSwitch::CLEAR,
    &SwitchingRows::WORKSPACE,
    &ModeSwitch::MODE,
    &ThemeCommand::THEME,
    &ShortcutsCommand::CONFIG,
    &RulesDisplay::RULES,
    &LinkCommands::WEB_CHAT,
    &LinkCommands::WEB_SESSION,
    &LinkCommands::WEB_AGENT_SETTINGS,
    &FeatureRows::PASTE,
    &FeatureRows::UPDATE,
    &Information::VERSION,
    &Help::HELP,
    &QUIT,
};

}  // namespace

std::span<const CommandRow* const> CommandTable::rows() { return ROWS; }

const CommandRow* CommandTable::find(std::string_view name) {
  for (const CommandRow* row : ROWS)
    if (row->name == name) return row;
  return nullptr;
}

SlashTable CommandTable::slashOf(std::span<const CommandRow* const> rows) {
  std::vector<SlashEntry> entries;
  std::vector<std::pair<int32_t, SlashAlias>> aliases;
  for (const CommandRow* row : rows) {
    entries.push_back(
        SlashEntry{SlashCommand{row->name, row->hint, row->summary}, row->whileWorking,
                   row->complete});
    for (const RowAlias& alias : row->aliases)
      aliases.emplace_back(alias.order, SlashAlias{alias.name, row->name});
  }
  std::stable_sort(aliases.begin(), aliases.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SlashAlias> ordered;
  for (const auto& [order, alias] : aliases) ordered.push_back(alias);
  return SlashTable(std::move(entries), std::move(ordered));
}

const SlashTable& CommandTable::slash() {
  static const SlashTable table = slashOf(ROWS);
  return table;
}

}  // namespace lumeda
