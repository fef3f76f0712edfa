#pragma once
// A small terminal for tests that look at the screen rather than the bytes:
// it understands what the Shell writes (carriage return, line feed, cursor
// moves up, down, right and to a row and column, cursor save and restore,
// erasing a row, scroll margins, scrolling up and down, rows put in and
// taken out) and keeps a scrollback of the rows that scrolled off the top
// of the whole screen. Private modes, other escape sequences and operating-
// system commands are taken in and ignored. One cell per code point; a
// character written in the last column wraps on the next one, as terminals
// do.

#include <cstdint>
#include <string>
#include <vector>

namespace lumeda::test {

class ScreenTerminal {
 public:
  ScreenTerminal(int32_t rows, int32_t columns);

  void feed(const std::string& bytes);

  // The visible rows, trailing blanks removed.
  std::vector<std::string> rows() const;
  // The rows that scrolled away, oldest first, trailing blanks removed.
  const std::vector<std::string>& scrollback() const { return scrollback_; }
  // The scrollback followed by the visible rows.
  std::vector<std::string> all() const;
  // The cursor, counted from 0.
  int32_t cursorRow() const { return row_; }
  int32_t cursorColumn() const { return column_; }

 private:
  using Row = std::vector<std::string>;
  void sequence(const std::string& params, char final);
  void lineFeed();
  void scrollUp(int32_t top, int32_t bottom, int32_t n);
  void scrollDown(int32_t top, int32_t bottom, int32_t n);
  void put(const std::string& cell);
  std::string text(const Row& row) const;

  int32_t height_;
  int32_t columns_;
  std::vector<Row> cells_;
  std::vector<std::string> scrollback_;
  int32_t row_ = 0;
  int32_t column_ = 0;
  bool pendingWrap_ = false;
  int32_t top_ = 0;     // the scroll margins, counted from 0, both inclusive
  int32_t bottom_ = 0;
  int32_t savedRow_ = 0;
  int32_t savedColumn_ = 0;
  std::string partial_;  // an unfinished sequence or code point, kept for the next feed
};

}  // namespace lumeda::test
