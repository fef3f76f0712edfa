#pragma once
// The slash commands in the order /help and completion list them: one row
// per command, each defined in its group's file. The parser's names and
// aliases, completion, the commands allowed while a turn runs, /help and
// dispatch are all made from these rows; the layers below get them as the
// SlashTable handed to the session.

#include <span>
#include <string_view>

#include "commands/CommandRow.h"
#include "session/SlashTable.h"

namespace lumeda {

struct CommandTable {
  // Every row, in display order.
  static std::span<const CommandRow* const> rows();
  // The row called exactly `name`; none for an alias or an unknown name.
  static const CommandRow* find(std::string_view name);
  // What the prompt loop, completion and the keys during a turn know of the
  // rows; made once, lives as long as the process.
  static const SlashTable& slash();
  // The same made of any rows.
  static SlashTable slashOf(std::span<const CommandRow* const> rows);
};

}  // namespace lumeda
