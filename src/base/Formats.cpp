#include "base/Formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/Text.h"

namespace lumeda {

namespace {

bool isWhite(char32_t c) { return Text::isBreakingSpace(c); }

bool isNoBreakSpace(char32_t c) { return c == 0xA0 || c == 0x2007 || c == 0x202F; }

// Drops white space at both ends (and no-break spaces too when asked);
// never cuts inside a code point.
std::string_view trimWhite(std::string_view s, bool noBreakToo, bool front = true,
                           bool back = true) {
  auto white = [&](char32_t c) { return isWhite(c) || (noBreakToo && isNoBreakSpace(c)); };
  size_t b = 0;
  while (front && b < s.size()) {
    size_t next = b;
    if (!white(Text::decode(s, next))) break;
    b = next;
  }
  size_t e = s.size();
  while (back && e > b) {
    size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4)
      --start;
    size_t pos = start;
    char32_t c = Text::decode(s, pos);
    if (pos != e) break;  // not a whole code point ending here: not white space
    if (!white(c)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

size_t unitsOf(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// Each piece handed to `emit` is a view into `line`, so its caller knows
// where in the text the row begins.
template <class Emit>
void wrapLine(std::string_view line, size_t width, Emit emit) {
  std::string_view rest = line;
  // Kept up to date as pieces are cut off: measuring the rest afresh on
  // every cut made a long line (a tool's one-line answer) quadratic.
  size_t length = Text::utf16Length(rest);
  while (length > width) {
    // The last blank at a UTF-16 index no greater than the width.
    size_t pos = 0, unit = 0;
    size_t blankByte = std::string_view::npos, blankUnit = 0;
    while (pos < rest.size() && unit <= width) {
      if (rest[pos] == ' ') blankByte = pos, blankUnit = unit;
      unit += unitsOf(Text::decode(rest, pos));
    }
    size_t cut;
    if (blankByte != std::string_view::npos && blankUnit > width / 2) {
      cut = blankByte;
    } else {
      cut = Text::utf16Prefix(rest, width).size();
      // A character beyond the Basic Multilingual Plane straddling the edge
      // is moved whole to the next piece; at least one goes on each piece.
      if (cut == 0) Text::decode(rest, cut);
    }
    emit(rest.substr(0, cut));
    std::string_view next = trimWhite(rest.substr(cut), false, true, false);
    length -= Text::utf16Length(rest.substr(0, rest.size() - next.size()));
    rest = next;
  }
  emit(rest);
}

// Wraps `body` line by line.
template <class Emit>
void wrapBody(std::string_view body, size_t width, Emit emit) {
  size_t start = 0;
  while (true) {
    // A plain scan: find_first_of looks each byte up in the set with a call of its own.
    size_t end = start;
    while (end < body.size() && body[end] != '\n' && body[end] != '\r') ++end;
    if (end == body.size()) end = std::string_view::npos;
    wrapLine(body.substr(start, end == std::string_view::npos ? end : end - start), width, emit);
    if (end == std::string_view::npos) break;
    start = end + (body.substr(end, 2) == "\r\n" ? 2 : 1);
  }
}

}  // namespace

std::string Formats::fixed(double value, int digits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  digits = std::max(digits, 0);
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string shortest(buf, res.ptr);
  bool negative = shortest.starts_with('-');
  if (negative) shortest.erase(0, 1);
  size_t point = shortest.find('.');
  std::string whole = shortest.substr(0, point);
  std::string frac = point == std::string::npos ? "" : shortest.substr(point + 1);
  bool up = frac.size() > static_cast<size_t>(digits) && frac[digits] >= '5';
  frac.resize(digits, '0');
  std::string all = whole + frac;
  if (up) {
    size_t i = all.size();
    while (i > 0) {
      --i;
      if (all[i] == '9') {
        all[i] = '0';
      } else {
        ++all[i];
        break;
      }
      if (i == 0) all.insert(all.begin(), '1');
    }
  }
  std::string out = negative ? "-" : "";
  out += all.substr(0, all.size() - digits);
  if (digits > 0) out += "." + all.substr(all.size() - digits);
  return out;
}

std::string Formats::size(int64_t bytes, const NumberStyle& style) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1024 * 1024) return std::to_string(bytes / 1024) + " KB";
  return style.withRadix(fixed(static_cast<double>(bytes) / 1048576.0, 1)) + " MB";
}

std::string Formats::tokens(int64_t n) {
  if (n >= 1'000'000) return fixed(static_cast<double>(n) / 1'000'000.0, 1) + "M";
  if (n >= 10'000) return std::to_string(n / 1000) + "k";
  if (n >= 1'000) return fixed(static_cast<double>(n) / 1000.0, 1) + "k";
  return std::to_string(n);
}

std::string Formats::seconds(int64_t ms) {
  if (ms >= 60'000)
    return std::to_string(ms / 60'000) + "m " + std::to_string((ms % 60'000) / 1000) + "s";
  return fixed(static_cast<double>(ms) / 1000.0, 1) + "s";
}

std::string Formats::forHowLong(int64_t ms) { return ms < 0 ? "" : " for " + seconds(ms); }

std::string Formats::cost(double dollars) {
  return "$" + fixed(dollars, dollars < 0.01 ? 4 : 2);
}

std::string Formats::oneLine(std::string_view text) {
  std::string collapsed;
  collapsed.reserve(text.size());
  bool inRun = false;
  for (char c : text) {
    bool white = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    if (white) {
      if (!inRun) collapsed += ' ';
      inRun = true;
    } else {
      collapsed += c;
      inRun = false;
    }
  }
  return std::string(trimWhite(collapsed, true));
}

std::string Formats::clip(std::string_view text, int32_t max) {
  size_t limit = static_cast<size_t>(std::max<int32_t>(max, 8));
  if (Text::utf16Length(text) <= limit) return std::string(text);
  return Text::utf16Prefix(text, limit - 1) + "…";
}

std::vector<std::string> Formats::wrapped(std::string_view text, int32_t width) {
  std::vector<std::string> out;
  wrapBody(trimWhite(text, false), static_cast<size_t>(std::max<int32_t>(width, 20)),
           [&](std::string_view row) { out.emplace_back(row); });
  return out;
}

size_t Formats::wrappedCount(std::string_view text, int32_t width) {
  size_t rows = 0;
  wrapBody(trimWhite(text, false), static_cast<size_t>(std::max<int32_t>(width, 20)),
           [&](std::string_view) { ++rows; });
  return rows;
}

std::vector<Formats::Row> Formats::wrappedFrom(std::string_view text, int32_t width, bool whole) {
  std::vector<Row> out;
  wrapBody(trimWhite(text, false, whole, true), static_cast<size_t>(std::max<int32_t>(width, 20)),
           [&](std::string_view row) {
             out.push_back(Row{static_cast<size_t>(row.data() - text.data()), std::string(row)});
           });
  return out;
}

}  // namespace lumeda
