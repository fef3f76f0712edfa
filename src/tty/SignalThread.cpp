#include "tty/SignalThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "base/Background.h"
#include "tty/TerminalState.h"

namespace lumeda {

sigset_t SignalThread::handled() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : {SIGINT, SIGWINCH, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&set, signo);
  return set;
}

void SignalThread::block() {
  sigset_t set = handled();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalThread::SignalThread(Handler handler)
    : handler_(std::make_shared<const Handler>(std::move(handler))) {
  sigset_t set = handled();
  signals_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (signals_ < 0 || stop_ < 0) {
    if (signals_ >= 0) ::close(signals_);
    if (stop_ >= 0) ::close(stop_);
    throw std::runtime_error("The signals cannot be read.");
  }
  thread_ = Background::start(std::string(NAME), [this](std::stop_token) { run(); });
}

SignalThread::~SignalThread() {
  const uint64_t one = 1;
  (void)!::write(stop_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::close(signals_);
  ::close(stop_);
}

void SignalThread::handle(Handler handler) {
  auto next = std::make_shared<const Handler>(std::move(handler));
  std::lock_guard guard(lock_);
  handler_ = std::move(next);
}

void SignalThread::run() {
  while (true) {
    pollfd fds[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    signalfd_siginfo info{};
    while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      std::shared_ptr<const Handler> handler;
      {
        std::lock_guard guard(lock_);
        handler = handler_;
      }
      const int signo = static_cast<int>(info.ssi_signo);
      // A handler's failure must not end the thread that reads the signals.
      Background::guard([&](std::stop_token) { if (*handler) (*handler)(signo); }, {},
                        Background::ignoreFailure);
    }
  }
}

void SignalThread::endBy(int signo) {
  TerminalState::restore();
  ::signal(signo, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signo);
  // Pending in the process, not only this thread: taken here with the mask
  // lifted for this one signal.
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signo);
  ::_exit(128 + signo);
}

void SignalThread::stopHere() {
  TerminalState::suspend();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, SIGTSTP);
  // Delivered to this thread on its way out of raise: the whole process
  // stops there, and raise returns once it goes on.
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(SIGTSTP);
  ::pthread_sigmask(SIG_BLOCK, &one, nullptr);
  TerminalState::resume();
}

}  // namespace lumeda
