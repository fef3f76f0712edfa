#pragma once
#include <cstdint>
#include <string>

namespace lumeda {

// The outcome of one run as it goes back to the agent.
struct RunResult {
  // -1 when the process had still not ended after being killed.
  int32_t exitCode = 0;
  std::string stdout;
  std::string stderr;
  bool truncated = false;
  double seconds = 0.0;
  bool timedOut = false;

  bool operator==(const RunResult&) const = default;
};

}  // namespace lumeda
