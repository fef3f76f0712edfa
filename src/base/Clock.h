#pragma once
// The one clock seam: milliseconds from a function, so that timers, rates and
// deadlines can run on a clock a test moves by hand.

#include <chrono>
#include <cstdint>
#include <functional>

namespace lumeda {

using Clock = std::function<int64_t()>;

// Milliseconds of the wall clock (since the epoch): what the person's clock says.
inline int64_t wallMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Milliseconds of a clock that never jumps: for deadlines and time-outs.
inline int64_t steadyMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace lumeda
