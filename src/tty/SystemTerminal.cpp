#include "tty/SystemTerminal.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Text.h"
#include "tty/TerminalState.h"
#include "tty/TtyInput.h"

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
  dumb_ = dumbType(type_);
  // Whatever the Shell changes from here on is put back by close, or on the
  // way out of a signal or a crash.
  TerminalState::take(input(), output(), !dumb_);
  input_ = std::make_unique<TtyInput>(input());
}

SystemTerminal::~SystemTerminal() { close(); }

int SystemTerminal::input() const { return ::fileno(in()); }
int SystemTerminal::output() const { return ::fileno(out()); }

void SystemTerminal::write(std::string_view text) {
  std::FILE* stream = out();
  if (text.find('\n') == std::string_view::npos) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  // A console's output is line-buffered, and the C library may hand several
  // lines to the system one line at a time (it does so with the first write
  // of all, the line feeds that take the screen): text with a line feed goes
  // out whole, after whatever is buffered before it.
  ::flockfile(stream);
  ::fflush_unlocked(stream);
  const int fd = ::fileno(stream);
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.remove_prefix(static_cast<size_t>(n));
  }
  ::funlockfile(stream);
}

void SystemTerminal::flush() { std::fflush(out()); }

Terminal::Size SystemTerminal::size() {
  for (int fd : {output(), input()}) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && (ws.ws_row > 0 || ws.ws_col > 0))
      return Size{ws.ws_row, ws.ws_col};
  }
  return Size{};
}

std::optional<std::string> SystemTerminal::charset() const {
  const char* codeset = ::nl_langinfo(CODESET);
  if (!codeset || !*codeset) return std::nullopt;
  return std::string(codeset);
}

std::optional<termios> SystemTerminal::raw() {
  termios saved{};
  if (::tcgetattr(input(), &saved) != 0) return std::nullopt;
  termios raw = rawFrom(saved);
  // TCSANOW: TCSAFLUSH would drop keys typed before the switch.
  ::tcsetattr(input(), TCSANOW, &raw);
  return saved;
}

void SystemTerminal::restore(const termios& saved) { ::tcsetattr(input(), TCSANOW, &saved); }

TtyInput& SystemTerminal::keys() { return *input_; }

void SystemTerminal::close() {
  if (closed_) return;
  closed_ = true;
  flush();
  TerminalState::restore();
}

}  // namespace lumeda
