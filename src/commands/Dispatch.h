#pragma once
// The one place a recognised slash command is run: a table from each
// command's name to its handler, every command but `quit`. The argument is
// normalised once here (escaped blanks, surrounding quotes) before a
// handler sees it. A row whose handler is not plugged refuses the command
// with a sentence saying so, so the table is whole from the start and each
// part of the session plugs its own rows as it comes.

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Slash.h"

namespace lumeda {

class Dispatch {
 public:
  using Argument = std::optional<std::string>;
  // Gets the normalised argument (none when nothing was typed).
  using Handler = std::function<void(const Argument& argument)>;
  // Gets both: the normalised argument and the argument as typed.
  using RawHandler = std::function<void(const Argument& argument, const Argument& raw)>;
  // The paths of an /attach argument split as a shell would, none when a
  // quote is left open.
  using Tokens = std::function<std::optional<std::vector<std::string>>(std::string_view raw)>;

  // Every command of the table but `quit`, in the table's order.
  static const std::vector<std::string>& NAMES();

  // Every row refuses until plugged.
  Dispatch();

  // Gives a row its handler, replacing any earlier one. An unknown name is
  // a programming error (std::invalid_argument).
  void plug(std::string_view name, Handler handler);
  void plug(std::string_view name, RawHandler handler);
  bool plugged(std::string_view name) const;

  // Runs the command's row; a name outside the table does nothing. A
  // handler's LumedaException reaches the caller unchanged.
  void command(const Slash& slash) const;

  // "\ " becomes a blank; then, for every command but `attach`, quote
  // characters (" and ') are taken off both ends for as long as either end
  // has one. An argument that becomes empty stays the empty text.
  static Argument normalise(std::string_view name, const Argument& raw);

  // The /attach row: the list without an argument, else the paths of the
  // argument as typed, the tokeniser handling quotes and backslashes.
  static RawHandler attachRow(std::function<void()> list, Tokens tokens,
                              std::function<void(const std::vector<std::string>&)> attach);
  // The /paste row: the argument as typed, trimmed; none when that leaves nothing.
  static RawHandler pasteRow(std::function<void(const Argument& message)> pasteToNext);

 private:
  std::map<std::string, RawHandler, std::less<>> rows_;
};

}  // namespace lumeda
