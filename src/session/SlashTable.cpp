#include "session/SlashTable.h"

#include <algorithm>

namespace lumeda {

SlashTable::SlashTable(std::vector<SlashEntry> entries, std::vector<SlashAlias> aliases)
    : entries_(std::move(entries)) {
  std::vector<SlashCommand> commands;
  std::vector<const SlashEntry*> working;
  for (const SlashEntry& e : entries_) {
    commands.push_back(e.command);
    names_.insert(e.command.name);
    longest_ = std::max(longest_, e.command.name.size());
    if (e.whileWorking > 0) working.push_back(&e);
  }
  std::stable_sort(working.begin(), working.end(), [](const SlashEntry* a, const SlashEntry* b) {
    return a->whileWorking < b->whileWorking;
  });
  for (const SlashEntry* e : working) whileWorking_.emplace_back(e->command.name);
  parser_ = SlashCommands(std::move(commands), std::move(aliases));
}

const SlashTable& SlashTable::NONE() {
  static const SlashTable none;
  return none;
}

bool SlashTable::runsWhileWorking(std::string_view name) const {
  return std::find(whileWorking_.begin(), whileWorking_.end(), name) != whileWorking_.end();
}

Completer SlashTable::completer(std::string_view name) const {
  for (const SlashEntry& e : entries_)
    if (e.command.name == name) return e.complete;
  return nullptr;
}

bool SlashTable::isCommandName(std::string_view key) const {
  const bool ascii = std::all_of(key.begin(), key.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    for (const SlashEntry& e : entries_)
      if (SlashCommands::sameCaseless(e.command.name, key)) return true;
    return false;
  }
  // An ASCII key is lowered into a small buffer and looked up.
  constexpr size_t longest = 32;
  if (key.size() > longest || key.size() > longest_) return false;
  char lower[longest];
  for (size_t i = 0; i < key.size(); ++i)
    lower[i] = key[i] >= 'A' && key[i] <= 'Z' ? static_cast<char>(key[i] - 'A' + 'a') : key[i];
  return names_.contains(std::string_view(lower, key.size()));
}

}  // namespace lumeda
