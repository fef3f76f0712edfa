#pragma once
// The scans of a line that the markdown renderer's parts share: the line and
// inline rules with a long line's pieces (Markdown.cpp), and the tables
// (MarkdownTable.cpp), which also share the ready run of dashes with the
// horizontal rule. Internal to the renderer.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/Ascii.h"
#include "base/Text.h"

namespace lumeda::markdown {

// Lines are made safe before anything else, so only blanks and tabs remain
// as leading white space.
inline bool isBlankChar(char c) { return c == ' ' || c == '\t'; }

inline std::string_view leftTrim(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isBlankChar(s[i])) ++i;
  return s.substr(i);
}

// How far from `from` (the start of a character) Text::safe would give the
// text back unchanged: printable ASCII, tabs and line feeds, and well-formed
// UTF-8 of U+00A0 and above. A character cut at the text's end stops it too.
inline size_t safeUpTo(std::string_view s, size_t from) {
  size_t pos = from;
  while ((pos = Ascii::nonPrintable(s, pos)) < s.size()) {
    auto c = static_cast<unsigned char>(s[pos]);
    if (c == '\t' || c == '\n') {
      ++pos;
      continue;
    }
    if (c < 0x80) return pos;
    size_t before = pos;
    char32_t cp = Text::decode(s, pos);
    // An ill-formed byte decodes to U+FFFD one byte long; the real one is three.
    if (cp < 0xA0 || (cp == 0xFFFD && pos - before != 3)) return before;
  }
  return s.size();
}

inline bool alreadySafe(std::string_view s) { return safeUpTo(s, 0) == s.size(); }

// The white space of \s.
inline bool isSpaceChar(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Lines are matched by hand, each scan the same as an anchored pattern over
// the whole line (given in its comment): the common lines of an answer need
// no pattern engine. \s there is ASCII white space, as isSpaceChar.

inline size_t skipSpace(std::string_view t, size_t at) {
  while (at < t.size() && isSpaceChar(t[at])) ++at;
  return at;
}

// ^(#{1,6})\s+(.*)$: the heading's level and text.
struct Heading {
  size_t level;
  std::string_view text;
};
inline std::optional<Heading> heading(std::string_view t) {
  size_t level = 0;
  while (level < t.size() && t[level] == '#') ++level;
  if (level == 0 || level > 6 || level == t.size() || !isSpaceChar(t[level])) return std::nullopt;
  return Heading{level, t.substr(skipSpace(t, level))};
}

// ^[-*+]\s+(\[([ xX])]\s+)?(.*)$: the box's mark (0 for none) and the text.
struct Bullet {
  char box;
  std::string_view text;
};
inline std::optional<Bullet> bullet(std::string_view t) {
  if (t.size() < 2 || (t[0] != '-' && t[0] != '*' && t[0] != '+') || !isSpaceChar(t[1]))
    return std::nullopt;
  size_t at = skipSpace(t, 1);
  if (at + 3 < t.size() && t[at] == '[' && t[at + 2] == ']' && isSpaceChar(t[at + 3]) &&
      (t[at + 1] == ' ' || t[at + 1] == 'x' || t[at + 1] == 'X'))
    return Bullet{t[at + 1], t.substr(skipSpace(t, at + 3))};
  return Bullet{0, t.substr(at)};
}

// ^(\d+)[.)]\s+(.*)$: the digits and the text.
struct Numbered {
  std::string_view number;
  std::string_view text;
};
inline std::optional<Numbered> numbered(std::string_view t) {
  size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  if (digits == 0 || digits + 1 >= t.size() || (t[digits] != '.' && t[digits] != ')') ||
      !isSpaceChar(t[digits + 1]))
    return std::nullopt;
  return Numbered{t.substr(0, digits), t.substr(skipSpace(t, digits + 1))};
}

// Appends a rendered piece; the first is taken over, not copied (a table or
// a long line can be most of the answer).
inline void gather(std::string& out, std::string piece) {
  // A buffer the caller keeps is filled, not replaced.
  if (out.empty() && out.capacity() < piece.size())
    out = std::move(piece);
  else
    out += piece;
}

// A ready run of 64 line-drawing dashes ("─"), with fifteen blanks after it
// so that a table's rules may read it sixteen bytes at a time.
inline constexpr size_t DASH_RUN = 64;
inline const std::string& dashRun() {
  static const std::string run = [] {
    std::string r;
    for (size_t i = 0; i < DASH_RUN; ++i) r += "─";
    return r + std::string(15, ' ');
  }();
  return run;
}

// Appends `count` dashes, in pieces of the ready run.
inline void appendDashes(std::string& out, size_t count) {
  const size_t each = std::string_view("─").size();
  while (count > 0) {
    const size_t n = std::min(count, DASH_RUN);
    out.append(dashRun(), 0, n * each);
    count -= n;
  }
}

}  // namespace lumeda::markdown
