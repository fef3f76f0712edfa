#pragma once
// What the prompt loop, completion and the keys during a turn know of the
// slash commands: the parser over their names and aliases, each command's
// completer, and which commands run at once while a turn runs. The command
// table above makes it from its rows and hands it down; a session that was
// handed none knows no command.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/SlashCommand.h"
#include "config/SlashCommands.h"
#include "session/Completion.h"
#include "session/CompletionSources.h"

namespace lumeda {

// What a command's completer is asked: the words of the line (the command's
// own first), the index of the word being typed and that word.
struct CompletionAsk {
  CompletionSources& sources;
  const std::vector<std::string>& words;
  size_t index;
  std::string_view word;

  bool firstArgument() const { return index == 1; }
};

// The proposals for a command's arguments, before they are filtered by the
// word being typed.
using Completer = std::vector<Completion> (*)(const CompletionAsk& ask);

// One command as the layers below the commands know it.
struct SlashEntry {
  SlashCommand command;
  // Its place among the commands that run at once while a turn runs,
  // counted from 1; 0 when it is queued like a message instead.
  int32_t whileWorking = 0;
  Completer complete = nullptr;
};

class SlashTable {
 public:
  SlashTable() = default;
  // No command at all, for as long as the process runs.
  static const SlashTable& NONE();
  // The entries in display order, the aliases in the order they were given.
  SlashTable(std::vector<SlashEntry> entries, std::vector<SlashAlias> aliases);

  const SlashCommands& parser() const { return parser_; }
  const std::vector<SlashCommand>& commands() const { return parser_.commands(); }
  // The commands that run at once while a turn runs, in their own order.
  const std::vector<std::string>& whileWorking() const { return whileWorking_; }
  bool runsWhileWorking(std::string_view name) const;
  // The completer of the command called exactly `name`; none for any other
  // name (an alias completes nothing).
  Completer completer(std::string_view name) const;
  // Whether a skill's key is a command's name ignoring case: such a skill is
  // not offered among the commands. Asked for every skill that matches what
  // is typed, at every key press.
  bool isCommandName(std::string_view key) const;

 private:
  std::vector<SlashEntry> entries_;
  SlashCommands parser_;
  std::vector<std::string> whileWorking_;
  std::unordered_set<std::string_view> names_;
  size_t longest_ = 0;
};

}  // namespace lumeda
