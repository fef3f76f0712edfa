#include "base/Ansi.h"

#include "base/Ascii.h"
#include "base/Text.h"

namespace lumeda {

namespace {

constexpr char kEsc = '\x1b';

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Hand-written rather than a regex: it runs on every painted line.
size_t Ansi::sequenceAt(std::string_view s, size_t at, size_t window) {
  if (at >= s.size() || s[at] != kEsc || at + 1 >= s.size()) return 0;
  if (s[at + 1] == '[') {
    size_t i = at + 2;
    while (i < s.size() && i - at < window &&
           ((s[i] >= '0' && s[i] <= '9') || s[i] == ';' || s[i] == '?'))
      ++i;
    return i < s.size() && i - at < window && isLetter(s[i]) ? i + 1 - at : 0;
  }
  if (s.substr(at + 1, 3) == "]8;") {
    size_t end = at + 4;
    if (window == NO_WINDOW) {
      end = s.find(kEsc, end);
      if (end == std::string_view::npos) return 0;
    } else {
      size_t units = 4;
      while (end < s.size() && s[end] != kEsc) {
        units += Text::decode(s, end) >= 0x10000 ? 2 : 1;
        if (units > window) return 0;
      }
      if (units + 2 > window) return 0;
    }
    if (end + 1 >= s.size() || s[end + 1] != '\\') return 0;
    return end + 2 - at;
  }
  return 0;
}

std::string Ansi::strip(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t esc = text.find(kEsc, i);
    if (esc == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, esc - i));
    size_t n = sequenceAt(text, esc);
    if (n == 0) {
      out += kEsc;
      i = esc + 1;
    } else {
      i = esc + n;
    }
  }
  return out;
}

bool Ansi::blank(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == kEsc) {
      // An escape that starts no sequence stays as a control byte.
      const size_t n = sequenceAt(text, i);
      i += n == 0 ? 1 : n;
    } else if (c > 0x20) {
      return false;
    } else {
      ++i;
    }
  }
  return true;
}

size_t Ansi::visibleLength(std::string_view text) {
  // Printable ASCII, the commonest cell and line, is a column a byte: one
  // scan tells, instead of one for styling and one counting code points.
  if (Ascii::nonPrintable(text) == text.size()) return text.size();
  // The text between sequences is counted where it lies, no copy made. Only
  // a character whose bytes a sequence cuts apart is whole once the sequence
  // is gone: such a text is counted stripped.
  size_t length = 0;
  size_t from = 0;
  for (;;) {
    const size_t esc = text.find(kEsc, from);
    if (esc == std::string_view::npos) return length + Text::codePoints(text.substr(from));
    length += Text::codePoints(text.substr(from, esc - from));
    const size_t n = sequenceAt(text, esc);
    if (n == 0) {
      ++length;  // an escape that starts no sequence stays, one character
      from = esc + 1;
      continue;
    }
    from = esc + n;
    if (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
      return Text::codePoints(strip(text));
  }
}

}  // namespace lumeda
