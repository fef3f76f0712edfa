#include "config/SlashCommands.h"

#include <algorithm>

namespace lumeda {

SlashCommands::SlashCommands(std::vector<SlashCommand> commands, std::vector<SlashAlias> aliases)
    : commands_(std::move(commands)), aliases_(std::move(aliases)) {
  names_.reserve(commands_.size() + aliases_.size());
  for (const SlashCommand& c : commands_) {
    names_.push_back(c.name);
    nearestLimit_ = std::max(nearestLimit_, c.name.size() + 2);
  }
  for (const SlashAlias& a : aliases_) names_.push_back(a.alias);
  for (std::string_view name : names_) longestName_ = std::max(longestName_, name.size());
}

namespace {

bool asciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool wordChar(char c) { return asciiLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

std::u32string codePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) out.push_back(Text::decode(s, at));
  return out;
}

}  // namespace

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the first `n` bytes of both texts ignoring ASCII case: 1 equal,
// 0 different, -1 when a byte beyond ASCII comes first (lowering beyond
// ASCII may change lengths, so only the whole texts can tell then). Up to
// that byte both texts are ASCII, which every lowering maps alike.
int asciiCompare(std::string_view a, std::string_view b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(a[i]) >= 0x80 || static_cast<unsigned char>(b[i]) >= 0x80)
      return -1;
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return 0;
  }
  return 1;
}

}  // namespace

// When the shorter text is ASCII and agrees with the other's start, the
// longer text's rest lowers to one character or more: it is longer still.
bool SlashCommands::startsCaseless(std::string_view text, std::string_view prefix) {
  const int r = asciiCompare(text, prefix, std::min(text.size(), prefix.size()));
  if (r >= 0) return r == 1 && text.size() >= prefix.size();
  return caseless(text).starts_with(caseless(prefix));
}

bool SlashCommands::sameCaseless(std::string_view a, std::string_view b) {
  const int r = asciiCompare(a, b, std::min(a.size(), b.size()));
  if (r >= 0) return r == 1 && a.size() == b.size();
  return caseless(a) == caseless(b);
}

// Every name is ASCII and lowering keeps the number of code points, so a
// word of more code points than the longest name is no name; a UTF-8 code
// point takes at most 4 bytes.
std::optional<std::string> SlashCommands::nameCandidate(std::string_view word) const {
  if (word.size() > 4 * longestName_) return std::nullopt;
  std::string lower = caseless(word);
  if (lower.size() > longestName_) return std::nullopt;
  return lower;
}

bool SlashCommands::isName(std::string_view name) const {
  for (std::string_view n : names_)
    if (n == name) return true;
  return false;
}

std::optional<std::string_view> SlashCommands::aliasOf(std::string_view name) const {
  for (const SlashAlias& a : aliases_)
    if (a.alias == name) return a.name;
  return std::nullopt;
}

std::optional<Slash> SlashCommands::parse(std::string_view line) const {
  const std::string t = Text::trim(line);
  if (t.size() < 2 || t.front() != '/') return std::nullopt;
  const std::string_view rest = std::string_view(t).substr(1);
  std::string_view word = rest.substr(0, rest.find(' '));
  word = word.substr(0, word.find('\t'));
  const std::optional<std::string> lower = nameCandidate(word);
  if (!lower || !isName(*lower)) return std::nullopt;
  // The argument follows the word as typed: lowering may change how many
  // bytes a letter takes (KELVIN SIGN becomes "k").
  std::string argument = Text::trim(rest.substr(word.size()));
  Slash slash;
  slash.name = std::string(aliasOf(*lower).value_or(*lower));
  if (!argument.empty()) slash.argument = std::move(argument);
  return slash;
}

std::optional<std::string> SlashCommands::unknown(std::string_view line) const {
  // "^/([A-Za-z][\w-]*)(\s|$)" with ASCII classes, written out so that a
  // pasted megabyte costs one pass and no backtracking.
  const std::string t = Text::trim(line);
  if (t.size() < 2 || t[0] != '/' || !asciiLetter(t[1])) return std::nullopt;
  size_t end = 2;
  while (end < t.size() && (wordChar(t[end]) || t[end] == '-')) ++end;
  if (end < t.size() && !asciiSpace(t[end])) return std::nullopt;
  const std::string name = t.substr(1, end - 1);
  if (name.size() <= longestName_ && isName(Text::lower(name))) return std::nullopt;
  return name;
}

std::optional<std::string> SlashCommands::nearest(std::string_view typed) const {
  if (commands_.empty() || typed.size() > 4 * nearestLimit_) return std::nullopt;
  const std::string t = caseless(typed);
  if (Text::codePoints(t) > nearestLimit_) return std::nullopt;
  std::string_view best;
  int32_t least = 0;
  for (const SlashCommand& c : commands_) {
    const int32_t d = distance(c.name, t);
    if (best.empty() || d < least) {
      best = c.name;
      least = d;
    }
  }
  if (least < 3 || best.starts_with(t)) return std::string(best);
  return std::nullopt;
}

int32_t SlashCommands::distance(std::string_view a, std::string_view b) {
  std::u32string x = codePoints(a);
  std::u32string y = codePoints(b);
  if (y.size() > x.size()) std::swap(x, y);  // the row runs over the shorter text
  std::vector<int32_t> above(y.size() + 1);
  std::vector<int32_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) above[j] = static_cast<int32_t>(j);
  for (size_t i = 1; i <= x.size(); ++i) {
    row[0] = static_cast<int32_t>(i);
    for (size_t j = 1; j <= y.size(); ++j) {
      const int32_t change = above[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
      row[j] = std::min({above[j] + 1, row[j - 1] + 1, change});
    }
    std::swap(above, row);
  }
  return above[y.size()];
}

}  // namespace lumeda
