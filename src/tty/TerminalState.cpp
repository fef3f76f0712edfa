#include "tty/TerminalState.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

#include "tty/Escapes.h"

namespace lumeda {

namespace {

// Plain statics read by a signal handler: lock-free atomics, and attributes
// written before `taken` says they may be read.
std::atomic<bool> taken{false};
std::atomic<int> inputFd{-1};
std::atomic<int> outputFd{-1};
std::atomic<bool> hasAttributes{false};
std::atomic<bool> escapes{false};
std::atomic<uint32_t> onNow{0};
termios attributes{};
// What a stop put back, for the way on.
uint32_t suspendedFlags = 0;
bool suspendedAttributes = false;
termios beforeStop{};

// What undoes each flag, in the order written; the colours always go first.
struct Piece {
  uint32_t flag;  // 0: always
  std::string_view bytes;
};
constexpr Piece PIECES[] = {
    {0, Esc::RESET},
    {TerminalState::MARGINS, Esc::WHOLE_SCREEN_IN_PLACE},
    {TerminalState::CURSOR_HIDDEN, Esc::SHOW_CURSOR},
    {TerminalState::BRACKETED_PASTE, Esc::BRACKETED_PASTE_OFF},
    {TerminalState::PAGE, Esc::NORMAL_SCREEN},
};

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

constexpr int FATAL[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction before[sizeof FATAL / sizeof FATAL[0]];

extern "C" void onFatal(int signo) {
  const int saved = errno;
  TerminalState::restore();
  // The earlier action (the default, or a checker's report) runs when the
  // signal comes again, which it does at once for a fault and by raise here.
  for (size_t i = 0; i < sizeof FATAL / sizeof FATAL[0]; ++i)
    if (FATAL[i] == signo) ::sigaction(signo, &before[i], nullptr);
  errno = saved;
  ::raise(signo);
}

}  // namespace

void TerminalState::take(int input, int output, bool fancy) {
  taken.store(false);
  termios now{};
  const bool terminal = input >= 0 && ::isatty(input) == 1 && ::tcgetattr(input, &now) == 0;
  if (terminal) attributes = now;
  hasAttributes.store(terminal);
  inputFd.store(input);
  outputFd.store(output);
  escapes.store(fancy && output >= 0 && ::isatty(output) == 1);
  onNow.store(0);
  taken.store(true);
}

void TerminalState::set(Flag flag, bool on) {
  if (on) {
    onNow.fetch_or(flag);
  } else {
    onNow.fetch_and(~static_cast<uint32_t>(flag));
  }
}

uint32_t TerminalState::flags() { return onNow.load(); }

std::string TerminalState::undo(uint32_t flags) {
  std::string out;
  for (const Piece& piece : PIECES)
    if (piece.flag == 0 || (flags & piece.flag) != 0) out += piece.bytes;
  return out;
}

void TerminalState::restore() {
  if (!taken.load()) return;
  const uint32_t flags = onNow.exchange(0);
  if (escapes.load()) {
    const int fd = outputFd.load();
    for (const Piece& piece : PIECES)
      if (piece.flag == 0 || (flags & piece.flag) != 0) writeAll(fd, piece.bytes);
  }
  if (hasAttributes.load()) ::tcsetattr(inputFd.load(), TCSANOW, &attributes);
}

void TerminalState::suspend() {
  if (!taken.load()) return;
  termios now{};
  suspendedAttributes = hasAttributes.load() && ::tcgetattr(inputFd.load(), &now) == 0;
  if (suspendedAttributes) beforeStop = now;
  suspendedFlags = onNow.load();
  restore();
}

void TerminalState::resume() {
  if (!taken.load()) return;
  if (suspendedAttributes) ::tcsetattr(inputFd.load(), TCSANOW, &beforeStop);
  const uint32_t flags = suspendedFlags & ~static_cast<uint32_t>(MARGINS);
  suspendedFlags = 0;
  suspendedAttributes = false;
  if (escapes.load()) {
    std::string again;
    if (flags & PAGE) again += Esc::ALTERNATE_SCREEN;
    if (flags & BRACKETED_PASTE) again += Esc::BRACKETED_PASTE_ON;
    if (flags & CURSOR_HIDDEN) again += Esc::HIDE_CURSOR;
    writeAll(outputFd.load(), again);
  }
  onNow.fetch_or(flags);
}

void TerminalState::catchFatalSignals() {
  struct sigaction action {};
  action.sa_handler = onFatal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  for (size_t i = 0; i < sizeof FATAL / sizeof FATAL[0]; ++i) {
    struct sigaction current {};
    ::sigaction(FATAL[i], nullptr, &current);
    // Installed once: a second call must not make our handler its own "before".
    if (current.sa_handler == onFatal) continue;
    ::sigaction(FATAL[i], &action, &before[i]);
  }
}

void TerminalState::forget() {
  taken.store(false);
  onNow.store(0);
}

}  // namespace lumeda
