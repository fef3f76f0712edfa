#include "tty/SystemTerminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "base/Text.h"

namespace lumeda {

namespace {

bool codesetIsUtf8() {
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

bool SystemTerminal::useUtf8() {
  if (std::setlocale(LC_CTYPE, "") && codesetIsUtf8()) return true;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
    if (std::setlocale(LC_CTYPE, name) && codesetIsUtf8()) return true;
  return false;
}

SystemTerminal::SystemTerminal(std::optional<std::string> forcedType) {
  useUtf8();
  const bool console = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  const char* term = std::getenv("TERM");
  if (!console) {
    type_ = "dumb";
  } else if (forcedType) {
    type_ = *forcedType;
  } else if (term && !Text::isBlank(term)) {
    type_ = term;
  } else {
    type_ = "dumb";
  }
  dumb_ = type_ == "dumb" || type_ == "dumb-color";
}

SystemTerminal::~SystemTerminal() { close(); }

int SystemTerminal::input() const { return ::fileno(in()); }
int SystemTerminal::output() const { return ::fileno(out()); }

void SystemTerminal::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out());
}

void SystemTerminal::flush() { std::fflush(out()); }

void SystemTerminal::close() {
  if (closed_) return;
  closed_ = true;
  flush();
}

}  // namespace lumeda
