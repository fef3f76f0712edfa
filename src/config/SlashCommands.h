#pragma once
// The reading of a typed line as one of the slash commands the session
// knows, the nearest name for a mistyped one, and the list pick every front
// end shares (whoever names a workspace, agent, chat, model, skill or list
// row by what they typed goes through here). The commands themselves are
// rows of the command table above; what reads lines here is handed their
// names, hints and summaries. Constant once made, pure functions; it lives
// low so that the connection and the session can both use it.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "config/Slash.h"
#include "config/SlashCommand.h"

namespace lumeda {

// A command's other name, standing for the command called `name`.
struct SlashAlias {
  std::string_view alias;
  std::string_view name;

  constexpr bool operator==(const SlashAlias&) const = default;
};

class SlashCommands {
 public:
  // Knows no command: every line is no command.
  SlashCommands() = default;
  // The commands in display order and the aliases in the order they were
  // given; the texts they view outlive the object.
  SlashCommands(std::vector<SlashCommand> commands, std::vector<SlashAlias> aliases);

  // The commands in display order.
  const std::vector<SlashCommand>& commands() const { return commands_; }
  // The aliases, each to a command's name.
  const std::vector<SlashAlias>& aliases() const { return aliases_; }
  // Every accepted name: the commands in table order, then the aliases.
  const std::vector<std::string_view>& names() const { return names_; }

  // The command a line names: a trimmed line that starts with "/", then a
  // name of names() in any case up to the first blank or tab, then the
  // argument, trimmed (none when empty). Aliases give their command's name.
  std::optional<Slash> parse(std::string_view line) const;
  // The name of a slash command that the trimmed line names but that is no
  // command and no alias, exactly as typed: a letter, then letters, digits,
  // "_" or "-", ended by white space or the end of the line.
  std::optional<std::string> unknown(std::string_view line) const;
  // The command to propose for an unknown name: the nearest by edit
  // distance (the earlier in the table on a tie), when it lies within 2
  // edits or starts with what was typed. Aliases are never proposed.
  std::optional<std::string> nearest(std::string_view typed) const;
  // Whether `name` is a command's or an alias's name, exactly.
  bool isName(std::string_view name) const;
  // The command an alias stands for; none for any other name.
  std::optional<std::string_view> aliasOf(std::string_view name) const;

  // The Levenshtein distance between the code points of two texts, compared
  // exactly. Space is one row of the shorter text, so a pasted megabyte
  // costs time but no table.
  static int32_t distance(std::string_view a, std::string_view b);

  // The item chosen by `said`, trimmed and ignoring case: a whole decimal
  // number picks the item counted from 1 (nothing when there is none); other
  // text picks the first item whose name equals it, else the only one whose
  // name starts with it, else the only one whose name contains it.
  template <class T, class Name>
  static std::optional<T> pick(const std::vector<T>& items, std::string_view said, Name name) {
    const std::string s = Text::trim(said);
    if (std::optional<int32_t> n = wholeNumber(s)) {
      if (*n < 1 || static_cast<size_t>(*n) > items.size()) return std::nullopt;
      return items[static_cast<size_t>(*n) - 1];
    }
    const std::string wanted = caseless(s);
    for (const T& item : items)
      if (caseless(name(item)) == wanted) return item;
    if (auto only = onlyOne(items, [&](const std::string& n) { return n.starts_with(wanted); },
                            name))
      return only;
    return onlyOne(items,
                   [&](const std::string& n) { return n.find(wanted) != std::string::npos; },
                   name);
  }

  // Text::caseless, the case every name is compared in.
  static std::string caseless(std::string_view text) { return Text::caseless(text); }
  // caseless(text) starts with, or equals, caseless(prefix); without
  // building either text when both are ASCII, as they mostly are.
  static bool startsCaseless(std::string_view text, std::string_view prefix);
  static bool sameCaseless(std::string_view a, std::string_view b);

  // An optional "+" or "-" and digits, within the 32-bit range.
  static std::optional<int32_t> wholeNumber(std::string_view s) {
    if (s.starts_with('+')) {
      s.remove_prefix(1);
      if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
    }
    if (s.empty() || s == "-") return std::nullopt;
    int32_t value = 0;
    auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (err != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
  }

 private:
  // A lower-cased word of more bytes than the longest name is no name.
  std::optional<std::string> nameCandidate(std::string_view word) const;

  std::vector<SlashCommand> commands_;
  std::vector<SlashAlias> aliases_;
  std::vector<std::string_view> names_;
  size_t longestName_ = 0;
  // Beyond this many code points no command lies within 2 edits of a typed
  // name (the length difference alone is 3), and none starts with it.
  size_t nearestLimit_ = 2;

  template <class T, class Test, class Name>
  static std::optional<T> onlyOne(const std::vector<T>& items, Test test, Name name) {
    const T* found = nullptr;
    for (const T& item : items) {
      if (!test(caseless(name(item)))) continue;
      if (found) return std::nullopt;
      found = &item;
    }
    if (!found) return std::nullopt;
    return *found;
  }
};

}  // namespace lumeda
