#include "tty/Terminfo.h"

// Kept apart: <term.h> defines macros (lines, columns, …) that clash with
// ordinary names.
#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace lumeda {

bool Terminfo::knows(const std::string& type) {
  if (type.empty()) return false;
  TERMINAL* before = cur_term;
  int status = 0;
  // With a status pointer the look-up reports instead of printing or exiting.
  int result = ::setupterm(type.c_str(), STDOUT_FILENO, &status);
  TERMINAL* looked = set_curterm(before);
  if (looked && looked != before) del_curterm(looked);
  return result == OK && status == 1;
}

}  // namespace lumeda
