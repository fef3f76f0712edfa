#pragma once
// The prompt as the line reader shows it: the prompt's rows, the text being
// typed (wrapped at the screen's edge, each further line of it after the
// continuation prompt) and the rows drawn under it. The painter keeps the
// frame on screen and gives the bytes that turn it into the next one.
//
// Only relative cursor moves are used, since where the frame sits on the
// screen is not known; rows that vanish are erased one by one, because
// erasing to the end of the screen would wipe the status area below.

#include <cstdint>
#include <string>
#include <vector>

namespace lumeda {

struct PromptFrame {
  // The prompt's rows split at LF; the last one leads the text's first row.
  std::string prompt;
  // Leads each further line of a text that holds line breaks.
  std::string continuation = "  ";
  // The text being edited, as typed (outside text: shown with stand-ins
  // for control characters), and the cursor as a byte offset into it.
  std::string text;
  size_t cursor = 0;
  // Finished rows under the text; they may hold colour sequences.
  std::vector<std::string> under;
  int32_t width = 80;
  // Rows the frame may take on screen; 0 when there is no limit.
  int32_t room = 0;
};

class PromptPainter {
 public:
  struct Layout {
    std::vector<std::string> rows;
    int32_t cursorRow = 0;
    int32_t cursorColumn = 0;
    // How many of the rows, at the end, are rows under the text.
    int32_t under = 0;
  };

  // The rows a frame shows and where the cursor stands among them. A frame
  // taller than its room loses the rows under the text first; a text taller
  // than the room shows the rows around the cursor.
  static Layout layout(const PromptFrame& frame);
  // Columns a character takes on the terminal: 0 for a combining mark, 2
  // for a wide character.
  static int32_t cells(char32_t c);
  // Columns a row takes, escape sequences not counted.
  static int32_t cellsOf(const std::string& row);
  // Before the first frame of a read: starts a new line when the cursor is
  // not at the start of one (a row of blanks wraps only from mid-row).
  static std::string freshLine(int32_t width);

  // The bytes that bring the screen from the frame on it to `frame`; the
  // first frame is drawn whole where the cursor stands.
  std::string paint(const PromptFrame& frame);
  // The bytes that erase the frame and leave the cursor at column 1 of its
  // first row; no frame is on screen afterwards.
  std::string erase();
  // The bytes that put the cursor at column 1 of the row after the frame,
  // which stays on screen as it is and is forgotten.
  std::string leave();
  // The frame is gone from the screen (it was cleared): the next paint
  // draws whole where the cursor stands.
  void forget();
  // The bytes that move the frame on screen down by `rows` rows, blank rows
  // coming in above it (the rows below it, which a shorter frame left
  // erased, go past the foot); the cursor keeps its place in the frame.
  std::string sink(int32_t rows);
  // The bytes that move the frame on screen up by `rows` rows over blank
  // rows above it, which are taken out; the cursor stays on its first row.
  std::string rise(int32_t rows);

  bool drawn() const { return drawn_; }
  // Rows under the text that the last frame showed.
  int32_t underShown() const { return drawn_ ? under_ : 0; }
  int32_t rowsShown() const { return drawn_ ? static_cast<int32_t>(shown_.size()) : 0; }

 private:
  std::string moveTo(int32_t row, int32_t column);

  std::vector<std::string> shown_;
  int32_t width_ = 0;
  int32_t row_ = 0;     // the cursor's row, counted from the frame's first row
  int32_t column_ = 0;  // its column; the width itself when a full row was just written
  int32_t under_ = 0;
  bool drawn_ = false;
};

}  // namespace lumeda
