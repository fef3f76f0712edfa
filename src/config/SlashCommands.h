#pragma once
// The list pick every front end shares: whoever names a workspace, agent,
// chat, model, skill or list row by what they typed goes through here. It
// lives low so that the connection and the session can both use it; the
// session's command table joins it here.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Text.h"

namespace lumeda {

struct SlashCommands {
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

  // The text in lower case letter by letter, for every alphabet and whatever
  // the process locale is, so that names compare ignoring case ("Équipe" and
  // "équipe" are one name). Text that is not UTF-8 is lowered in ASCII only.
  static std::string caseless(std::string_view text);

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
