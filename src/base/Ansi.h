#pragma once
// Escape sequences inside text that already carries colour. Widths for
// padding, clipping, boxes and wrapping are measured on the text without
// them. Kept in the base layer so code below the renderer can measure too;
// the renderer's stripAnsi and visibleLength forward here.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumeda {

struct Ansi {
  // The one pattern for escape sequences in text, as a PCRE2 pattern: a
  // control sequence (ESC "[" digits, ";" or "?", one ASCII letter) or an
  // OSC 8 hyperlink opener or closer ended by the string terminator ESC "\".
  static constexpr std::string_view PATTERN = "\x1b\\[[0-9;?]*[A-Za-z]|\x1b\\]8;[^\x1b]*\x1b\\\\";

  // Length in bytes of the match of PATTERN that starts at `at`, or 0. With
  // a `window`, a sequence longer than that many UTF-16 units is no match
  // (clipping shows a huge hyperlink target as text rather than hide it).
  static size_t sequenceAt(std::string_view text, size_t at, size_t window = NO_WINDOW);
  static constexpr size_t NO_WINDOW = static_cast<size_t>(-1);
  // The text with every match of PATTERN removed.
  static std::string strip(std::string_view text);
  // Whether strip(text) holds nothing but blanks and control bytes, found
  // without building it: a printed line is looked at this way once or twice.
  static bool blank(std::string_view text);
  // Code points of strip(text); a character two cells wide counts one.
  static size_t visibleLength(std::string_view text);
};

}  // namespace lumeda
