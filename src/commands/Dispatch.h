#pragma once
// The one place a recognised slash command is run: the row of the command
// table with the command's name gets the argument, normalised once here
// (escaped blanks, surrounding quotes) unless the row takes it as typed.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/CommandParts.h"
#include "commands/CommandRow.h"
#include "config/Slash.h"

namespace lumeda {

class Dispatch {
 public:
  using Argument = CommandRow::Argument;

  // Over the command table's rows, working on `parts`.
  explicit Dispatch(CommandParts& parts);
  // Over any rows; both the rows and the parts outlive the dispatch.
  Dispatch(std::span<const CommandRow* const> rows, CommandParts& parts);

  // Runs the command's row; a name outside the table, and quit, do nothing.
  // A handler's LumedaException reaches the caller unchanged.
  void command(const Slash& slash) const;

  // "\ " becomes a blank; then quote characters (" and ') are taken off
  // both ends for as long as either end has one. An argument that becomes
  // empty stays the empty text.
  static Argument normalise(const Argument& raw);

 private:
  std::span<const CommandRow* const> rows_;
  CommandParts& parts_;
};

}  // namespace lumeda
