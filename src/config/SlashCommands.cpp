#include "config/SlashCommands.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

namespace lumeda {

namespace {

// The case mapping of the Unicode character database as the C library holds
// it; a locale object of its own keeps the process locale out of it.
locale_t unicodeCase() {
  static const locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

}  // namespace

std::string SlashCommands::caseless(std::string_view text) {
  const locale_t loc = unicodeCase();
  if (!loc || !Text::isValidUtf8(text)) return Text::lower(text);
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const char32_t c = Text::decode(text, at);
    Text::append(out, static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), loc)));
  }
  return out;
}

namespace {

// Every name is ASCII and lowering keeps the number of code points, so a
// word of more code points than the longest name is no name; a UTF-8 code
// point takes at most 4 bytes.
constexpr size_t LONGEST_NAME = [] {
  size_t n = 0;
  for (std::string_view name : slashtable::NAMES) n = std::max(n, name.size());
  return n;
}();

// Beyond this many code points no command lies within 2 edits of a typed
// name (the length difference alone is 3), and none starts with it.
constexpr size_t NEAREST_LIMIT = [] {
  size_t n = 0;
  for (const SlashCommand& c : slashtable::COMMANDS) n = std::max(n, c.name.size());
  return n + 2;
}();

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

// The lower-case form when it may be a name; none for a word too long to be one.
std::optional<std::string> nameCandidate(std::string_view word) {
  if (word.size() > 4 * LONGEST_NAME) return std::nullopt;
  std::string lower = SlashCommands::caseless(word);
  if (lower.size() > LONGEST_NAME) return std::nullopt;
  return lower;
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

bool SlashCommands::isName(std::string_view name) {
  for (std::string_view n : NAMES)
    if (n == name) return true;
  return false;
}

std::optional<std::string_view> SlashCommands::aliasOf(std::string_view name) {
  for (const auto& [alias, command] : ALIASES)
    if (alias == name) return command;
  return std::nullopt;
}

std::optional<Slash> SlashCommands::parse(std::string_view line) {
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

std::optional<std::string> SlashCommands::unknown(std::string_view line) {
  // "^/([A-Za-z][\w-]*)(\s|$)" with ASCII classes, written out so that a
  // pasted megabyte costs one pass and no backtracking.
  const std::string t = Text::trim(line);
  if (t.size() < 2 || t[0] != '/' || !asciiLetter(t[1])) return std::nullopt;
  size_t end = 2;
  while (end < t.size() && (wordChar(t[end]) || t[end] == '-')) ++end;
  if (end < t.size() && !asciiSpace(t[end])) return std::nullopt;
  const std::string name = t.substr(1, end - 1);
  if (name.size() <= LONGEST_NAME && isName(Text::lower(name))) return std::nullopt;
  return name;
}

std::optional<std::string> SlashCommands::nearest(std::string_view typed) {
  if (typed.size() > 4 * NEAREST_LIMIT) return std::nullopt;
  const std::string t = caseless(typed);
  if (Text::codePoints(t) > NEAREST_LIMIT) return std::nullopt;
  std::string_view best;
  int32_t least = 0;
  for (const SlashCommand& c : COMMANDS) {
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
