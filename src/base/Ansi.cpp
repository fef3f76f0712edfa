#include "base/Ansi.h"

#include "base/Text.h"

namespace lumeda {

namespace {

constexpr char kEsc = '\x1b';

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Hand-written rather than a regex: it runs on every painted line.
size_t Ansi::sequenceAt(std::string_view s, size_t at) {
  if (at >= s.size() || s[at] != kEsc || at + 1 >= s.size()) return 0;
  if (s[at + 1] == '[') {
    size_t i = at + 2;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';' || s[i] == '?')) ++i;
    return i < s.size() && isLetter(s[i]) ? i + 1 - at : 0;
  }
  if (s.substr(at + 1, 3) == "]8;") {
    size_t end = s.find(kEsc, at + 4);
    if (end == std::string_view::npos || end + 1 >= s.size() || s[end + 1] != '\\') return 0;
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

size_t Ansi::visibleLength(std::string_view text) { return Text::codePoints(strip(text)); }

}  // namespace lumeda
