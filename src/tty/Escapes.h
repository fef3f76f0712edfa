#pragma once
// Every terminal control sequence the Shell writes, built in one place so
// that logic never spells escape bytes itself.

#include <cstdint>
#include <string>
#include <string_view>

namespace lumeda::Esc {

inline constexpr std::string_view ESC = "\x1b";

// Colours and styles.
inline constexpr std::string_view RESET = "\x1b[0m";
inline constexpr std::string_view BOLD = "\x1b[1m";
inline constexpr std::string_view DIM = "\x1b[2m";
inline constexpr std::string_view ITALIC = "\x1b[3m";
inline constexpr std::string_view UNDERLINE = "\x1b[4m";
inline constexpr std::string_view NOT_BOLD = "\x1b[22m";
inline constexpr std::string_view NOT_ITALIC = "\x1b[23m";
inline constexpr std::string_view NOT_UNDERLINE = "\x1b[24m";
inline constexpr std::string_view BRIGHT_BLACK = "\x1b[90m";
inline constexpr std::string_view DEFAULT_FOREGROUND = "\x1b[39m";
inline constexpr std::string_view DEFAULT_BACKGROUND = "\x1b[49m";
// A colour: `lead` "38" for the foreground, "48" for the background.
inline std::string trueColour(std::string_view lead, int32_t r, int32_t g, int32_t b) {
  return "\x1b[" + std::string(lead) + ";2;" + std::to_string(r) + ";" + std::to_string(g) +
         ";" + std::to_string(b) + "m";
}
inline std::string paletteColour(std::string_view lead, int32_t index) {
  return "\x1b[" + std::string(lead) + ";5;" + std::to_string(index) + "m";
}

// Erasing.
inline constexpr std::string_view ERASE_TO_EDGE = "\x1b[K";
inline constexpr std::string_view CLEAR_LINE = "\x1b[2K";
inline constexpr std::string_view CLEAR_SCREEN = "\x1b[2J";
inline constexpr std::string_view CLEAR_SCROLLBACK = "\x1b[3J";

// The cursor.
inline constexpr std::string_view HOME = "\x1b[H";
inline constexpr std::string_view DOWN_ONE = "\x1b[B";
inline constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
inline constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";
// One save slot for the whole terminal: each save and its restore belong in
// one write made under the screen lock.
inline constexpr std::string_view SAVE_CURSOR = "\x1b" "7";
inline constexpr std::string_view RESTORE_CURSOR = "\x1b" "8";
inline constexpr std::string_view ASK_CURSOR = "\x1b[6n";
inline std::string up(int32_t n) { return "\x1b[" + std::to_string(n) + "A"; }
inline std::string down(int32_t n) { return "\x1b[" + std::to_string(n) + "B"; }
inline std::string right(int32_t n) { return "\x1b[" + std::to_string(n) + "C"; }
// Row and column counted from 1.
inline std::string moveTo(int32_t row, int32_t column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Scrolling.
inline std::string scrollDown(int32_t n) { return "\x1b[" + std::to_string(n) + "T"; }
// Blank rows put in at the cursor's row, pushing it and the rows below it
// down (rows pushed past the scrolling area's foot are dropped); and rows
// taken out at the cursor's row, the rows below moving up with blank rows
// coming in at the foot. Neither touches what lies above the cursor.
inline std::string insertRows(int32_t n) { return "\x1b[" + std::to_string(n) + "L"; }
inline std::string deleteRows(int32_t n) { return "\x1b[" + std::to_string(n) + "M"; }
// Scrolling confined to rows `top` to `bottom` (DECSTBM; it homes the cursor).
inline std::string margins(int32_t top, int32_t bottom) {
  return "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
}
inline constexpr std::string_view WHOLE_SCREEN = "\x1b[r";
// The margins go without moving the cursor (setting them homes it).
inline constexpr std::string_view WHOLE_SCREEN_IN_PLACE = "\x1b" "7" "\x1b[r" "\x1b" "8";

// Frames drawn at once, and the alternate screen with wheel scrolling as arrows.
inline constexpr std::string_view SYNC_START = "\x1b[?2026h";
inline constexpr std::string_view SYNC_END = "\x1b[?2026l";
inline constexpr std::string_view ALTERNATE_SCREEN = "\x1b[?1049h\x1b[?1007h";
inline constexpr std::string_view NORMAL_SCREEN = "\x1b[?1007l\x1b[?1049l";
inline constexpr std::string_view BRACKETED_PASTE_ON = "\x1b[?2004h";
inline constexpr std::string_view BRACKETED_PASTE_OFF = "\x1b[?2004l";
inline constexpr std::string_view AUTOWRAP_ON = "\x1b[?7h";

// Operating-system commands.
inline std::string title(std::string_view text) {
  return "\x1b]0;" + std::string(text) + "\x07";
}
inline void appendLinkStart(std::string& out, std::string_view target) {
  out += "\x1b]8;;";
  out += target;
  out += "\x1b\\";
}
inline std::string linkStart(std::string_view target) {
  std::string out;
  appendLinkStart(out, target);
  return out;
}
inline constexpr std::string_view LINK_END = "\x1b]8;;\x1b\\";

}  // namespace lumeda::Esc
