#pragma once
// The screen as the interactive session shares it: the terminal it writes
// to, the lock every writer holds, the status area at the foot, and the
// blank rows kept between the conversation and the rows drawn under it
// (prompt, lists, live region).
//
// The status area is the last rows of the screen, kept there while
// everything else scrolls above them: scrolling is confined to the rows
// above with the terminal's scrolling margins, and each row is drawn in
// place with the cursor saved and restored around it, so the text being
// typed is not disturbed.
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
#include <vector>

namespace lumeda {

class Terminal;

class Screen {
 public:
  // Re-entrant: a writer that already holds it may call others that take it.
  using Lock = std::recursive_mutex;
  // Rows of the status area.
  static constexpr int32_t STATUS_ROWS = 4;

  explicit Screen(std::shared_ptr<Terminal> terminal = nullptr);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  const std::shared_ptr<Terminal>& terminal() const { return terminal_; }
  // The one lock of the screen: whoever writes to the terminal holds it.
  Lock& lock() const { return *lock_; }
  const std::shared_ptr<Lock>& sharedLock() const { return lock_; }

  // ---- the status area ----
  // Keeps a status area when the terminal can: not on a dumb terminal, nor
  // on one whose capability entry cannot set scrolling margins. Whether it does.
  bool openStatus();
  bool hasStatus() const { return statusOpen_.load(); }
  // Draws `rows` (the first STATUS_ROWS of them; missing ones are empty) on
  // the last rows of the screen, only those that changed, in one write.
  void showStatus(const std::vector<std::string>& rows);
  // Forgets what is shown, so the next rows drawn are all drawn and the
  // margins set again (after the screen was cleared).
  void forgetStatus();
  // Clears the area and gives the whole screen back to scrolling; from then
  // on there is no status area and showStatus draws nothing.
  void closeStatus();

  // ---- rows under the conversation ----
  // The parts that draw rows under the conversation. They stack in the
  // order they are first shown, the first right under the conversation;
  // the cursor rests on the last row of the stack, the rows below the stack
  // are blank down to the status area. Each part's rows are composed by the
  // part and laid out here: the screen knows how many rows each holds and
  // where, erases exactly those, and keeps the free rows.
  enum class Part { PROMPT, LIVE, CHOICES, PICKER };
  // Whether a part stays at the foot when it shrinks: it is drawn lower and
  // the rows it gave up stay free above it (see free). Otherwise it stays
  // right under the rows above it.
  void anchor(Part part, bool atFoot);
  // Appends the bytes that show `rows` as the part's rows: the rows it held
  // erased and the new ones drawn where they began (where the cursor stands
  // when it held none), the parts under it drawn again under them. A part
  // that grows takes free rows first. The cursor ends in column 1 of the
  // stack's last row.
  void show(Part part, const std::vector<std::string>& rows, std::string& out);
  // As show, but each row is cleared and drawn over the one it replaces,
  // rows no longer held cleared after them: no frame shows the rows blank.
  void overwrite(Part part, const std::vector<std::string>& rows, std::string& out);
  // Appends the bytes that erase the part's rows, the parts under it moving
  // up into their place; with none under it the cursor ends in column 1 of
  // the first row the part held. The part leaves the stack.
  void remove(Part part, std::string& out);
  // Appends the bytes that erase the part's rows, which keeps its place in
  // the stack: for the lowest part, lines written from there go on where
  // its rows began, and its next rows are drawn under them.
  void clear(Part part, std::string& out);
  // The part's rows are gone from the screen without being erased (it was
  // drawn anew): it holds none and leaves the stack.
  void forget(Part part);
  // The screen rows the part holds.
  int32_t held(Part part) const;
  // The screen rows every part holds.
  int32_t heldAll() const;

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
  // The stack of parts, top to bottom, under partsLock_: a leaf lock, taken
  // under the screen's lock or a part's own.
  struct Held {
    Part part;
    std::vector<std::string> rows;
    int32_t height = 0;  // screen rows the rows take
  };
  std::vector<Held>::iterator find(Part part);
  int32_t heightOf(const std::vector<std::string>& rows) const;
  // Rows held by the parts under `at`.
  int32_t below(std::vector<Held>::iterator at) const;
  void lay(Part part, const std::vector<std::string>& rows, std::string& out, bool inPlace);
  int32_t reach(std::vector<Held>::iterator at, int32_t under, std::string& out);
  int32_t heldAllLocked() const;
  mutable std::mutex partsLock_;
  std::vector<Held> stack_;
  bool anchored_[4] = {false, false, false, false};
  // Whether the cursor stands on the blank row under the stack's rows
  // rather than on the last of them.
  bool open_ = true;
  // The status area; the rest under lock_.
  std::atomic<bool> statusOpen_{false};
  std::vector<std::string> statusShown_;  // empty: nothing known to be shown
  int32_t statusHeight_ = 0;              // the screen height the margins were set for
};

}  // namespace lumeda
