#pragma once
// Keeps a terminal's settings safe while the Shell changes them for a read:
// the settings of construction come back when the guard ends, and also when
// the process is ended by a signal meanwhile (the terminal must never be
// left without echo after a password question).

#include <signal.h>
#include <termios.h>

namespace lumeda {

class TtyRestore {
 public:
  // Saves the settings of `fd` when it is a terminal; otherwise does nothing.
  explicit TtyRestore(int fd);
  ~TtyRestore();
  TtyRestore(const TtyRestore&) = delete;
  TtyRestore& operator=(const TtyRestore&) = delete;

  bool active() const { return active_; }
  int fd() const { return fd_; }
  const termios& saved() const { return saved_; }

 private:
  int fd_;
  bool active_ = false;
  termios saved_{};
  struct sigaction old_[4]{};
};

// Echo off on a terminal for the guard's lifetime (line editing and signals
// stay as they are).
class EchoGuard {
 public:
  explicit EchoGuard(int fd);

 private:
  TtyRestore restore_;
};

}  // namespace lumeda
