#pragma once
// C++ has no thread interruption, so a thread's work carries a stop token
// bound to the thread for as long as the work runs. Blocking waits (HTTP
// calls, sleeps, polls) look at it and end with "Stopped." when it is set.

#include <chrono>
#include <stop_token>

namespace lumeda {

class Interrupt {
 public:
  // The token bound to the calling thread; a token that never stops when none is bound.
  static std::stop_token current();
  static bool requested() { return current().stop_requested(); }

  // Binds a token to the calling thread until the scope ends.
  class Scope {
   public:
    explicit Scope(std::stop_token token);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::stop_token previous_;
  };

  // Binds, until the scope ends, a token that stops when the one bound now
  // does or when `also` does: work that its own thread's owner and another
  // party may each need to stop.
  class Also {
   public:
    explicit Also(std::stop_token also);
    Also(const Also&) = delete;
    Also& operator=(const Also&) = delete;

   private:
    struct Forward {
      std::stop_source to;
      void operator()() { to.request_stop(); }
    };
    std::stop_source both_;
    std::stop_callback<Forward> fromCurrent_;
    std::stop_callback<Forward> fromAlso_;
    Scope scope_;
  };

  // Sleeps for `d` or until the calling thread's token is stopped; true when
  // the whole time passed, false when stopped.
  static bool sleep(std::chrono::milliseconds d);
};

}  // namespace lumeda
