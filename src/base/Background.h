#pragma once
// Background threads: named, bound to a stop token, and with a top level that
// catches everything, so nothing a server or a child process sends can end
// the process through an escaping exception.

#include <exception>
#include <functional>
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
  // stop and joins it when destroyed; detach it for work that must not hold
  // the process at exit.
  static std::jthread start(std::string name, Work work, OnFailure onFailure = {});

  // Runs `work` with the same top-level guard on the calling thread.
  static void guard(const Work& work, std::stop_token token, const OnFailure& onFailure);

  // Ignores a failure on purpose; named so such places can be found.
  static void ignoreFailure(std::exception_ptr) noexcept {}
};

}  // namespace lumeda
