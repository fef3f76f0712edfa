#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace lumeda {

// One command as an agent asks for it. The directory and time limit are kept
// as asked; the runner resolves the directory and applies the bounds.
struct RunRequest {
  std::string command;
  std::optional<std::string> cwd;
  std::optional<int32_t> timeoutSeconds;
  bool dangerous = false;
  std::optional<std::string> reason;

  bool operator==(const RunRequest&) const = default;
};

}  // namespace lumeda
