#include "tty/Terminfo.h"

// Kept apart: <term.h> defines macros (lines, columns, …) that clash with
// ordinary names.
#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace lumeda {

namespace {

// Looks `type` up and runs `ask` on its entry, leaving the current entry as it was.
template <class F>
bool lookUp(const std::string& type, F ask) {
  if (type.empty()) return false;
  TERMINAL* before = cur_term;
  int status = 0;
  // With a status pointer the look-up reports instead of printing or exiting.
  int result = ::setupterm(type.c_str(), STDOUT_FILENO, &status);
  bool answer = result == OK && status == 1 && ask();
  TERMINAL* looked = set_curterm(before);
  if (looked && looked != before) del_curterm(looked);
  return answer;
}

}  // namespace

bool Terminfo::knows(const std::string& type) {
  return lookUp(type, [] { return true; });
}

bool Terminfo::has(const std::string& type, const char* name) {
  return lookUp(type, [name] {
    char* value = ::tigetstr(const_cast<char*>(name));
    return value != nullptr && value != reinterpret_cast<char*>(-1);
  });
}

}  // namespace lumeda
