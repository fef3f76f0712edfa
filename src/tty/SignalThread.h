#pragma once
// The signals the Shell handles itself (interrupt, window size, terminate,
// hang-up, quit, a stop from outside) are blocked in every thread and read by one thread of their
// own from a signalfd, which hands each to the handler in force. So a
// signal never lands in the middle of another thread's work, and a handler
// may do anything a thread may.

#include <signal.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace lumeda {

class SignalThread {
 public:
  static constexpr std::string_view NAME = "lumeda-shell-signals";
  using Handler = std::function<void(int signo)>;

  // SIGINT, SIGWINCH, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP.
  static sigset_t handled();
  // Blocks them in the calling thread; threads it starts later inherit the
  // mask, so this comes first, before any thread is started.
  static void block();

  // Starts the thread (the signals must be blocked already); `handler` runs
  // on it for each signal that arrives.
  explicit SignalThread(Handler handler);
  ~SignalThread();
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;

  // Replaces the handler; a signal being handled finishes with the old one.
  void handle(Handler handler);

  // Puts the terminal back and ends the process as the signal's default
  // action does (a signal whose default is to go on ends it with 128 + the
  // signal's number).
  [[noreturn]] static void endBy(int signo);
  // For SIGTSTP: puts the terminal back and stops the process; once it goes
  // on (SIGCONT), sets the terminal as it was before the stop and returns.
  static void stopHere();

 private:
  void run();

  int signals_ = -1;
  int stop_ = -1;
  std::mutex lock_;
  std::shared_ptr<const Handler> handler_;
  std::jthread thread_;
};

}  // namespace lumeda
