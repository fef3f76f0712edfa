#include "tty/ReadlineLibrary.h"

#include "tty/SystemLibrary.h"

namespace lumeda {

namespace {

ReadlineLibrary load() {
  SystemLibrary library("libreadline.so.8", "The line editor's library");
  ReadlineLibrary table{};
#define LUMEDA_READLINE_FIND(name) library.find(table.name, #name);
  LUMEDA_READLINE_FUNCTIONS(LUMEDA_READLINE_FIND)
  LUMEDA_READLINE_VARIABLES(LUMEDA_READLINE_FIND)
#undef LUMEDA_READLINE_FIND
  return table;
}

}  // namespace

const ReadlineLibrary& rl() {
  // A failed load throws out of the initialisation, so the next call tries again.
  static const ReadlineLibrary table = load();
  return table;
}

}  // namespace lumeda
