#pragma once
// The status area: the last rows of the screen, kept there while everything
// else scrolls above them. Scrolling is confined to the rows above with the
// terminal's scrolling margins; each row is drawn in place with the cursor
// saved and restored around it, so the text being typed is not disturbed.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumeda {

class Terminal;

class StatusLines {
 public:
  static constexpr int32_t ROWS = 4;
  // The screen lock: re-entrant, shared with everything that writes to the screen.
  using Lock = std::recursive_mutex;

  // Status lines on `terminal`, or none when it cannot keep them: a dumb
  // terminal, or one whose capability entry cannot set scrolling margins.
  static std::unique_ptr<StatusLines> open(std::shared_ptr<Terminal> terminal,
                                           std::shared_ptr<Lock> screen);

  StatusLines(std::shared_ptr<Terminal> terminal, std::shared_ptr<Lock> screen);

  // Draws `rows` (the first ROWS of them; missing ones are empty) on the
  // last rows of the screen, only those that changed, in one write.
  void update(const std::vector<std::string>& rows);
  // Forgets what is shown, so the next update draws every row and sets the
  // margins again (after the screen was cleared).
  void forget();
  // Clears the area and gives the whole screen back to scrolling; later
  // updates draw nothing.
  void close();

 private:
  const std::shared_ptr<Terminal> terminal_;
  const std::shared_ptr<Lock> screen_;
  std::vector<std::string> shown_;  // empty: nothing known to be shown
  int32_t height_ = 0;              // the screen height the margins were set for
  bool closed_ = false;
};

}  // namespace lumeda
