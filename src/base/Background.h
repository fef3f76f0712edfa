#pragma once
// Background threads: named, bound to a stop token, and with a top level that
// catches everything, so nothing a server or a child process sends can end
// the process through an escaping exception.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace lumeda {

struct ThreadName {
  // Our own name for the calling thread (the OS keeps only 15 characters).
  static void set(std::string name);
  static const std::string& get();
};

struct Background {
  using Work = std::function<void(std::stop_token)>;
  // Told of a failure that reached the thread's top level; must not throw
  // (anything it throws is swallowed).
  using OnFailure = std::function<void(std::exception_ptr)>;

  // Starts `work` on a new named thread. The returned jthread asks the work to
  // stop and joins it when destroyed.
  static std::jthread start(std::string name, Work work, OnFailure onFailure = {});

  // Runs `work` with the same top-level guard on the calling thread.
  static void guard(const Work& work, std::stop_token token, const OnFailure& onFailure);

  // Ignores a failure on purpose; named so such places can be found.
  static void ignoreFailure(std::exception_ptr) noexcept {}
};

// Threads whose work runs on past the call that started it, kept by the one
// object that owns them: when it ends, each is asked to stop and joined.
// Work that must not hold its owner's end up waits on something the stop
// wakes (Interrupt, a poll with a wake-up, the token itself). Threads that
// have finished are collected as new ones start. Never destroyed by one of
// its own threads.
class Threads {
 public:
  Threads() = default;
  ~Threads();
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

  void start(std::string name, Background::Work work, Background::OnFailure onFailure = {});
  // Started and not yet finished.
  size_t running() const;
  // Asks every thread started so far, and every one started from now on, to stop.
  void requestStop();
  // Waits for every thread started so far, and for those they start meanwhile.
  void join();
  // Waits up to `limit` for every thread to finish; true when none runs.
  bool waitFor(std::chrono::milliseconds limit);

 private:
  struct Entry {
    std::shared_ptr<bool> done;
    std::jthread thread;
  };
  void collectFinished(std::list<Entry>& into);

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::list<Entry> entries_;
  size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace lumeda
