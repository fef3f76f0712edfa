// The process-wide terminal record and its restore, and the signal thread,
// on pseudo-terminals. Paths that end the process run in a forked child.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "tty/SignalThread.h"
#include "tty/Terminal.h"
#include "tty/TerminalState.h"

namespace lumeda {
namespace {

struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("no pseudo-terminal");
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  // What was written to the terminal so far (waits a little for it).
  std::string output() const {
    std::string out;
    char buffer[4096];
    pollfd fd{master, POLLIN, 0};
    while (::poll(&fd, 1, 200) > 0) {
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  void makeRaw() const {
    termios t{};
    ::tcgetattr(slave, &t);
    termios raw = Terminal::rawFrom(t);
    ::tcsetattr(slave, TCSANOW, &raw);
  }
  bool canonical() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0 && (t.c_lflag & ISIG) != 0;
  }
};

const std::string ESC = "\x1b";

TEST(TerminalStateTest, UndoesWhatIsOn) {
  struct Case {
    uint32_t flags;
    std::string bytes;
  };
  const Case table[] = {
      {0, ESC + "[0m"},
      {TerminalState::MARGINS, ESC + "[0m" + ESC + "7" + ESC + "[r" + ESC + "8"},
      {TerminalState::CURSOR_HIDDEN | TerminalState::BRACKETED_PASTE,
       ESC + "[0m" + ESC + "[?25h" + ESC + "[?2004l"},
      {TerminalState::PAGE, ESC + "[0m" + ESC + "[?1007l" + ESC + "[?1049l"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(TerminalState::undo(c.flags), c.bytes);
  }
}

TEST(TerminalStateTest, RestoreWritesTheUndoAndPutsTheAttributesBack) {
  Pty pty;
  TerminalState::take(pty.slave, pty.slave, true);
  pty.makeRaw();
  TerminalState::set(TerminalState::MARGINS, true);
  TerminalState::set(TerminalState::PAGE, true);
  TerminalState::set(TerminalState::PAGE, false);
  TerminalState::set(TerminalState::CURSOR_HIDDEN, true);
  EXPECT_EQ(TerminalState::flags(), TerminalState::MARGINS | TerminalState::CURSOR_HIDDEN);
  TerminalState::restore();
  EXPECT_EQ(pty.output(), ESC + "[0m" + ESC + "7" + ESC + "[r" + ESC + "8" + ESC + "[?25h");
  EXPECT_TRUE(pty.canonical());
  EXPECT_EQ(TerminalState::flags(), 0u);
  // Again: nothing is on any more, the colours only.
  TerminalState::restore();
  EXPECT_EQ(pty.output(), ESC + "[0m");
  TerminalState::forget();
}

TEST(TerminalStateTest, AStopGivesTheTerminalBackAndGoingOnTakesItAgain) {
  Pty pty;
  TerminalState::take(pty.slave, pty.slave, true);
  pty.makeRaw();
  TerminalState::set(TerminalState::MARGINS, true);
  TerminalState::set(TerminalState::CURSOR_HIDDEN, true);
  TerminalState::set(TerminalState::BRACKETED_PASTE, true);
  TerminalState::suspend();
  EXPECT_EQ(pty.output(), ESC + "[0m" + ESC + "7" + ESC + "[r" + ESC + "8" + ESC + "[?25h" + ESC +
                              "[?2004l");
  EXPECT_TRUE(pty.canonical());
  EXPECT_EQ(TerminalState::flags(), 0u);
  // Going on: the mode in force before the stop, and what was on, except the
  // margins, which their owner sets again when it draws.
  TerminalState::resume();
  EXPECT_EQ(pty.output(), ESC + "[?2004h" + ESC + "[?25l");
  EXPECT_FALSE(pty.canonical());
  EXPECT_EQ(TerminalState::flags(), TerminalState::CURSOR_HIDDEN | TerminalState::BRACKETED_PASTE);
  // A going on with no stop before it changes nothing.
  TerminalState::resume();
  EXPECT_EQ(pty.output(), "");
  EXPECT_FALSE(pty.canonical());
  TerminalState::forget();
}

TEST(TerminalStateTest, ADumbTerminalGetsItsAttributesBackButNoBytes) {
  Pty pty;
  TerminalState::take(pty.slave, pty.slave, false);
  pty.makeRaw();
  TerminalState::set(TerminalState::MARGINS, true);
  TerminalState::restore();
  EXPECT_EQ(pty.output(), "");
  EXPECT_TRUE(pty.canonical());
  // Before any record, restore does nothing at all.
  TerminalState::forget();
  pty.makeRaw();
  TerminalState::restore();
  EXPECT_FALSE(pty.canonical());
}

// Runs `child` in a forked process and gives its wait status.
template <class F>
int inChild(F child) {
  pid_t pid = ::fork();
  if (pid == 0) {
    child();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(TerminalStateTest, AFatalSignalRestoresAndStillEndsTheProcess) {
  for (int signo : {SIGABRT, SIGILL}) {
    SCOPED_TRACE(signo);
    Pty pty;
    int status = inChild([&] {
      TerminalState::take(pty.slave, pty.slave, true);
      pty.makeRaw();
      TerminalState::set(TerminalState::PAGE, true);
      TerminalState::catchFatalSignals();
      TerminalState::catchFatalSignals();  // twice: still one restore, then the end
      ::raise(signo);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signo);
    EXPECT_EQ(pty.output(), ESC + "[0m" + ESC + "[?1007l" + ESC + "[?1049l");
    EXPECT_TRUE(pty.canonical());
  }
}

TEST(SignalThreadTest, HandsEachSignalToItsThreadAndEndsByTheDefaultAction) {
  Pty pty;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  int status = inChild([&] {
    ::close(pipeFds[0]);
    SignalThread::block();
    TerminalState::take(pty.slave, pty.slave, true);
    pty.makeRaw();
    TerminalState::set(TerminalState::MARGINS, true);
    const int out = pipeFds[1];
    SignalThread signals([out](int signo) {
      char c = signo == SIGWINCH ? 'W' : signo == SIGINT ? 'I' : '?';
      (void)!::write(out, &c, 1);
      if (signo == SIGINT) throw std::runtime_error("a handler's failure");
    });
    // Apart, so they come in this order (pending ones come lowest number first).
    ::kill(::getpid(), SIGWINCH);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(::getpid(), SIGINT);
    // The first handler's failure left the thread reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(::getpid(), SIGWINCH);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    signals.handle([](int signo) { SignalThread::endBy(signo); });
    ::kill(::getpid(), SIGTERM);
    // Bounded: the signal ends the process long before.
    std::this_thread::sleep_for(std::chrono::seconds(10));
  });
  ::close(pipeFds[1]);
  std::string seen;
  char c;
  while (::read(pipeFds[0], &c, 1) == 1) seen += c;
  ::close(pipeFds[0]);
  EXPECT_EQ(seen, "WIW");
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(pty.output(), ESC + "[0m" + ESC + "7" + ESC + "[r" + ESC + "8");
  EXPECT_TRUE(pty.canonical());
}

TEST(SignalThreadTest, StopsAndJoinsWhenDestroyed) {
  sigset_t before;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
  SignalThread::block();
  { SignalThread signals([](int) {}); }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace lumeda
