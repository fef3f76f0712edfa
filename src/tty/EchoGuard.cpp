#include "tty/EchoGuard.h"

#include <unistd.h>

#include <atomic>

namespace lumeda {

namespace {

constexpr int kSignals[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the signal handler puts back; set while a guard is active.
std::atomic<bool> pending{false};
int pendingFd = -1;
termios pendingSettings{};

extern "C" void restoreAndDie(int sig) {
  if (pending.load()) {
    ::tcsetattr(pendingFd, TCSANOW, &pendingSettings);
    // The cursor stood after a prompt whose answer was not echoed.
    (void)!::write(pendingFd, "\n", 1);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

TtyRestore::TtyRestore(int fd) : fd_(fd) {
  if (::isatty(fd) != 1 || ::tcgetattr(fd, &saved_) != 0) return;
  active_ = true;
  pendingFd = fd;
  pendingSettings = saved_;
  pending.store(true);
  struct sigaction action {};
  action.sa_handler = restoreAndDie;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &action, &old_[i]);
}

TtyRestore::~TtyRestore() {
  if (!active_) return;
  ::tcsetattr(fd_, TCSANOW, &saved_);
  pending.store(false);
  for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
}

EchoGuard::EchoGuard(int fd) : restore_(fd) {
  if (!restore_.active()) return;
  termios quiet = restore_.saved();
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
  ::tcsetattr(fd, TCSANOW, &quiet);
}

}  // namespace lumeda
