#include "base/Interrupt.h"

#include <condition_variable>
#include <mutex>

namespace lumeda {

namespace {
thread_local std::stop_token tCurrent;
}

std::stop_token Interrupt::current() { return tCurrent; }

Interrupt::Scope::Scope(std::stop_token token) : previous_(tCurrent) { tCurrent = std::move(token); }

Interrupt::Scope::~Scope() { tCurrent = previous_; }

Interrupt::Also::Also(std::stop_token also)
    : fromCurrent_(current(), Forward{both_}),
      fromAlso_(std::move(also), Forward{both_}),
      scope_(both_.get_token()) {}

bool Interrupt::sleep(std::chrono::milliseconds d) {
  std::stop_token token = current();
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate never holds, so the wait ends by time-out or by the stop;
  // its result cannot tell the two apart, the token can.
  cv.wait_for(lock, token, d, [] { return false; });
  return !token.stop_requested();
}

}  // namespace lumeda
