#include "session/SlashRows.h"

#include <algorithm>

#include "base/Text.h"

namespace lumeda {

namespace {

bool asciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view stripTrailing(std::string_view s) {
  while (!s.empty() && asciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string padded(std::string text, size_t width) {
  const size_t n = Text::codePoints(text);
  if (n < width) text.append(width - n, ' ');
  return text;
}

// Outside text made safe for one row: tabs and line breaks too get their
// stand-ins, since a row is one line of fixed columns.
std::string oneLine(std::string_view text) {
  std::string out = Text::safe(text);
  out = Text::replaceAll(out, "\t", "\u2409");
  return Text::replaceAll(out, "\n", "\u240A");
}

}  // namespace

std::string_view SlashRows::value(const Completion& choice) { return stripTrailing(choice.value); }

std::vector<std::string> SlashRows::rows(const Theme& theme, const std::vector<Completion>& choices,
                                         int32_t selected, std::string_view enter) {
  const int64_t count = static_cast<int64_t>(choices.size());
  const int64_t start =
      std::clamp<int64_t>(int64_t{selected} - 4, 0, std::max<int64_t>(count - MOST, 0));
  const int64_t end = std::min<int64_t>(count, start + MOST);
  // Outside text (skill keys, a skill's summary) is made safe before it is
  // measured and painted.
  std::vector<std::string> names;
  size_t width = 0;
  for (int64_t i = start; i < end; ++i) {
    names.push_back(oneLine(value(choices[static_cast<size_t>(i)])));
    width = std::max(width, Text::codePoints(names.back()));
  }
  width += 2;
  std::vector<std::string> rows;
  for (int64_t i = start; i < end; ++i) {
    const Completion& choice = choices[static_cast<size_t>(i)];
    const std::string name = padded(names[static_cast<size_t>(i - start)], width);
    std::string row = i == selected ? theme.accent("› ") + theme.accent(theme.bold(name))
                                    : "  " + theme.text(name);
    if (choice.description) row += theme.muted(oneLine(*choice.description));
    rows.push_back(std::move(row));
  }
  std::string keys = " · ↑↓ · Tab completes · " + std::string(enter) + " · Esc closes";
  if (count > MOST)
    rows.push_back(theme.muted("  " + std::to_string(int64_t{selected} + 1) + " of " +
                                 std::to_string(count) + keys));
  else
    rows.push_back(theme.muted("  " + keys.substr(std::string_view(" · ").size())));
  return rows;
}

}  // namespace lumeda
