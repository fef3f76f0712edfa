#pragma once
// The screen as the interactive session shares it: the terminal it writes
// to, the lock every writer holds, and the blank rows kept between the
// conversation and the rows drawn under it (prompt, lists, live region).
//
// Rows under the conversation come and go; when they shrink, the rows left
// free stay between the conversation and what is still drawn below it,
// which keeps its place at the foot. The next lines of the conversation
// fill those free rows before anything scrolls, so a blank row that the
// conversation did not print never reaches the scrollback, and no line of
// it is moved or drawn twice.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace lumeda {

class Terminal;

class Screen {
 public:
  // Re-entrant: a writer that already holds it may call others that take it.
  using Lock = std::recursive_mutex;

  explicit Screen(std::shared_ptr<Terminal> terminal = nullptr,
                  std::shared_ptr<Lock> lock = nullptr);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  const std::shared_ptr<Terminal>& terminal() const { return terminal_; }
  Lock& lock() const { return *lock_; }
  const std::shared_ptr<Lock>& sharedLock() const { return lock_; }

  // ---- free rows between the conversation and the rows under it ----
  int32_t freed() const { return freed_.load(); }
  // The rows under the conversation moved `rows` rows down, leaving as many
  // blank rows above them.
  void free(int32_t rows);
  // Up to `rows` of the free rows taken back by rows under the conversation
  // that grow upwards into them; the number taken.
  int32_t use(int32_t rows);
  // Nothing is known of free rows any more (the screen was cleared or
  // redrawn from scratch).
  void forget() { freed_.store(0); }

  // Printing conversation lines with the cursor at column 1 of the first row
  // under the conversation and nothing drawn from there down: `lift` gives
  // the bytes that move the cursor up onto the first free row (and takes
  // them all); once the lines are written, `settle` gives the bytes that
  // bring the cursor down to where the rows under the conversation stood,
  // over the free rows the lines did not fill (which stay free).
  std::string lift(int32_t& lifted);
  std::string settle(int32_t lifted, int32_t written);
  // The same for a caller that draws its rows where the lines end.
  std::string liftOnly();

  // Bytes that make room for rows under the conversation that grow by
  // `rows` (the cursor on the first of them, column 1): free rows are taken
  // by moving the cursor up over them, as many as there are.
  std::string growUp(int32_t rows);

  // ---- measuring text as the terminal lays it out ----
  // Columns a character takes: 0 for a combining mark, 2 for a wide one,
  // 1 for a control character (shown as a stand-in).
  static int32_t cells(char32_t c);
  // Columns a row takes, escape sequences not counted.
  static int32_t cellsOf(std::string_view row);
  // Screen rows that text of lines separated by line feeds takes at
  // `width` (carriage returns and one final line feed not counted as rows).
  static int32_t rowsOf(std::string_view text, int32_t width);

 private:
  const std::shared_ptr<Terminal> terminal_;
  const std::shared_ptr<Lock> lock_;
  std::atomic<int32_t> freed_{0};
};

}  // namespace lumeda
