#include "tty/Terminfo.h"

// Kept apart: <term.h> defines macros (lines, columns, …) that clash with
// ordinary names.
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include "tty/SystemLibrary.h"

namespace lumeda {

namespace {

// The terminfo library, opened at the first look-up: only a session at a
// terminal asks. Types come from its own header.
struct TerminfoLibrary {
  decltype(&::setupterm) setupterm;
  decltype(&::tigetstr) tigetstr;
  decltype(&::set_curterm) set_curterm;
  decltype(&::del_curterm) del_curterm;
  decltype(&::cur_term) cur_term;
};

const TerminfoLibrary& terminfo() {
  static const TerminfoLibrary table = [] {
    SystemLibrary library("libtinfo.so.6", "The terminal capability library");
    TerminfoLibrary t{};
    library.find(t.setupterm, "setupterm");
    library.find(t.tigetstr, "tigetstr");
    library.find(t.set_curterm, "set_curterm");
    library.find(t.del_curterm, "del_curterm");
    library.find(t.cur_term, "cur_term");
    return t;
  }();
  return table;
}

// Looks `type` up and runs `ask` on its entry, leaving the current entry as it was.
template <class F>
bool lookUp(const std::string& type, F ask) {
  if (type.empty()) return false;
  const TerminfoLibrary& ti = terminfo();
  TERMINAL* before = *ti.cur_term;
  int status = 0;
  // With a status pointer the look-up reports instead of printing or exiting.
  int result = ti.setupterm(type.c_str(), STDOUT_FILENO, &status);
  bool answer = result == OK && status == 1 && ask(ti);
  TERMINAL* looked = ti.set_curterm(before);
  if (looked && looked != before) ti.del_curterm(looked);
  return answer;
}

}  // namespace

bool Terminfo::knows(const std::string& type) {
  return lookUp(type, [](const TerminfoLibrary&) { return true; });
}

bool Terminfo::has(const std::string& type, const char* name) {
  return lookUp(type, [name](const TerminfoLibrary& ti) {
    char* value = ti.tigetstr(const_cast<char*>(name));
    return value != nullptr && value != reinterpret_cast<char*>(-1);
  });
}

}  // namespace lumeda
