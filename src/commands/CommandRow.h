#pragma once
// One slash command: its name and other names, the hint and summary that
// /help and completion show, whether it runs at once while a turn runs,
// whether its handler takes the argument as typed, what Tab proposes for
// its arguments, and the handler. Each group of commands defines its rows
// beside its handlers; the command table lists them in display order and
// makes everything else of them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "session/SlashTable.h"

namespace lumeda {

struct CommandParts;

// An alias with its place among all the aliases, counted from 1: they are
// listed in an order of their own, not the commands'.
struct RowAlias {
  std::string_view name;
  int32_t order = 0;
};

struct CommandRow {
  using Argument = std::optional<std::string>;
  // Gets the argument normalised (escaped blanks, surrounding quotes), or as
  // typed for a raw row; none when nothing followed the name.
  using Handler = void (*)(CommandParts& parts, const Argument& argument);

  std::string_view name;
  std::span<const RowAlias> aliases = {};
  // The usage hint shown after the name; none for a command that takes nothing.
  std::optional<std::string_view> hint = std::nullopt;
  std::string_view summary;
  // Its place among the commands that run at once while a turn runs,
  // counted from 1; 0 when it is queued like a message instead.
  int32_t whileWorking = 0;
  // The handler gets the argument exactly as typed.
  bool raw = false;
  Completer complete = nullptr;
  // None only for quit, which ends the prompt loop there.
  Handler run = nullptr;
};

}  // namespace lumeda
