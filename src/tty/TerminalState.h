#pragma once
// The one record, for the whole process, of what the Shell changed on its
// terminal: the attributes the terminal had when it was built, and what is
// switched on now (scrolling margins, a hidden cursor, bracketed paste, the
// alternate screen of a page). Every way out puts the terminal back through
// `restore`: the terminal's close, a signal that ends the process, and the
// handlers of fatal signals, so it only writes prepared bytes and sets the
// attributes (both safe inside a signal handler).

#include <cstdint>
#include <string>

namespace lumeda {

class TerminalState {
 public:
  // What is on; each is undone by restore.
  enum Flag : uint32_t {
    MARGINS = 1,          // scrolling confined to part of the screen
    CURSOR_HIDDEN = 2,    // the cursor is hidden
    BRACKETED_PASTE = 4,  // pastes arrive bracketed
    PAGE = 8,             // a page is open on the alternate screen
  };

  // Takes the record: the attributes of `input` as they are now (when it is
  // a terminal), and whether escape sequences may go to `output`. A later
  // call replaces the record.
  static void take(int input, int output, bool fancy);
  // Notes that `flag` was switched on or off.
  static void set(Flag flag, bool on);
  static uint32_t flags();
  // The bytes that undo what `flags` says is on, the colours first.
  static std::string undo(uint32_t flags);
  // Puts the terminal back: writes the bytes that undo what is on, then the
  // attributes of the record. Nothing is on afterwards. Safe in a signal
  // handler; does nothing before `take`.
  static void restore();
  // For a stop of the process: puts the terminal back as `restore` does,
  // keeping what was on and the attributes in force, which `resume` sets
  // again once the process goes on. The scrolling margins are left to their
  // owner, which draws its rows again.
  static void suspend();
  static void resume();
  // Fatal signals (a crash, an abort) restore the terminal first, then take
  // the course they had before.
  static void catchFatalSignals();
  // Drops the record (for tests).
  static void forget();
};

}  // namespace lumeda
