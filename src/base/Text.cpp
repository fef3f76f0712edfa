#include "base/Text.h"

#include "base/Ascii.h"

#include <locale.h>
#include <wctype.h>

namespace lumeda {

std::string Text::lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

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

std::string Text::caseless(std::string_view s) {
  const locale_t loc = unicodeCase();
  if (!loc || !isValidUtf8(s)) return lower(s);
  std::string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    const char32_t c = decode(s, at);
    append(out, static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), loc)));
  }
  return out;
}

std::string Text::upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view Text::trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

std::string Text::trim(std::string_view s) { return std::string(trimmed(s)); }

bool Text::isBlank(std::string_view s) { return trimmed(s).empty(); }

char32_t Text::decode(std::string_view s, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(pos);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  int len;
  char32_t cp;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i < len; ++i) {
    unsigned char cc = byte(pos + i);
    if ((cc & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return cp;
}

void Text::append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool Text::isValidUtf8(std::string_view s) {
  size_t pos = 0;
  while ((pos = Ascii::nonAscii(s, pos)) < s.size()) {
    size_t before = pos;
    char32_t cp = decode(s, pos);
    // A real U+FFFD takes three bytes; a replacement for bad input takes one.
    if (cp == 0xFFFD && pos - before != 3) return false;
  }
  return true;
}

std::string Text::repairUtf8(std::string_view s) {
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t pos = 0;
  while (pos < s.size()) append(out, decode(s, pos));
  return out;
}

bool Text::isBidiControl(char32_t cp) {
  return cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

std::string Text::safeCommand(std::string_view s) {
  std::string shown = safe(s);
  // Every bidirectional control is three bytes starting E2 80 or E2 81.
  if (shown.find("\xE2\x80") == std::string::npos && shown.find("\xE2\x81") == std::string::npos)
    return shown;
  std::string out;
  out.reserve(shown.size());
  size_t pos = 0;
  while (pos < shown.size()) {
    char32_t cp = decode(shown, pos);
    append(out, isBidiControl(cp) ? 0xFFFD : cp);
  }
  return out;
}

std::string Text::safeRow(std::string_view s) {
  std::string shown = safe(s);
  // Only a line feed, or a three-byte E2 80/E2 81 sequence (the line and
  // paragraph separators, the bidirectional controls), is left to change.
  if (shown.find('\n') == std::string::npos && shown.find("\xE2\x80") == std::string::npos &&
      shown.find("\xE2\x81") == std::string::npos)
    return shown;
  std::string out;
  out.reserve(shown.size() + 8);
  size_t pos = 0;
  while (pos < shown.size()) {
    char32_t cp = decode(shown, pos);
    if (cp == '\n') {
      append(out, 0x240A);  // ␊
    } else if (cp == 0x2028 || cp == 0x2029 || isBidiControl(cp)) {
      append(out, 0xFFFD);
    } else {
      append(out, cp);
    }
  }
  return out;
}

std::string Text::safe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c >= 0x20 && c < 0x7F) {
      // A run of printable ASCII is copied in one piece.
      size_t end = pos + 1;
      while (end < s.size() && static_cast<unsigned char>(s[end]) >= 0x20 &&
             static_cast<unsigned char>(s[end]) < 0x7F)
        ++end;
      out.append(s, pos, end - pos);
      pos = end;
      continue;
    }
    char32_t cp = decode(s, pos);
    if (cp == '\t' || cp == '\n') {
      out += static_cast<char>(cp);
    } else if (cp < 0x20) {
      append(out, 0x2400 + cp);  // control pictures: ␛ ␍ ␈ ␇ …
    } else if (cp == 0x7F) {
      append(out, 0x2421);  // ␡
    } else if (cp >= 0x80 && cp <= 0x9F) {
      append(out, 0xFFFD);  // C1 controls have no picture of their own
    } else {
      append(out, cp);
    }
  }
  return out;
}

bool Text::isBreakingSpace(char32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F) || c == 0x85 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A && c != 0x2007) || c == 0x2028 ||
         c == 0x2029 || c == 0x205F || c == 0x3000;
}

bool Text::isWideSpace(char32_t cp) {
  return cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

size_t Text::codePoints(std::string_view s) {
  size_t n = 0, pos = 0;
  while (pos < s.size()) {
    // A run of ASCII is a code point per byte.
    size_t plain = Ascii::nonAscii(s, pos);
    n += plain - pos;
    pos = plain;
    if (pos == s.size()) break;
    decode(s, pos);
    ++n;
  }
  return n;
}

size_t Text::utf16Length(std::string_view s) {
  size_t n = 0, pos = 0;
  while (pos < s.size()) {
    size_t plain = Ascii::nonAscii(s, pos);
    n += plain - pos;
    pos = plain;
    if (pos == s.size()) break;
    n += decode(s, pos) >= 0x10000 ? 2 : 1;
  }
  return n;
}

std::string Text::utf16Prefix(std::string_view s, size_t units) {
  size_t n = 0, pos = 0;
  while (pos < s.size()) {
    size_t before = pos;
    size_t w = decode(s, pos) >= 0x10000 ? 2 : 1;
    if (n + w > units) return std::string(s.substr(0, before));
    n += w;
  }
  return std::string(s);
}

std::string Text::utf16Suffix(std::string_view s, size_t units) {
  // Walk back over code point starts so the cut lands on a boundary.
  size_t n = 0, end = s.size(), cut = s.size();
  while (cut > 0) {
    size_t start = cut - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && cut - start < 4)
      --start;
    size_t pos = start;
    char32_t cp = decode(s, pos);
    if (pos != cut) {  // not a well-formed sequence ending here: take one byte
      start = cut - 1;
      cp = 0xFFFD;
    }
    size_t w = cp >= 0x10000 ? 2 : 1;
    if (n + w > units) break;
    n += w;
    cut = start;
  }
  return std::string(s.substr(cut, end - cut));
}

std::string Text::codePointPrefix(std::string_view s, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < s.size(); ++i) decode(s, pos);
  return std::string(s.substr(0, pos));
}

std::vector<std::string> Text::split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t i = s.find(sep, start);
    if (i == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, i - start));
    start = i + 1;
  }
}

std::vector<std::string> Text::words(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && space(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !space(s[i])) ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

std::string Text::replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t i = s.find(from, start);
    if (i == std::string_view::npos) break;
    out.append(s.substr(start, i - start));
    out.append(to);
    start = i + from.size();
  }
  out.append(s.substr(start));
  return out;
}

}  // namespace lumeda
