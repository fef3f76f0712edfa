#pragma once
// What the update check has to tell: a newer release, a withdrawal of the
// running version, or both. There is never one with both fields empty.

#include <optional>
#include <string>

namespace lumeda {

struct UpdateNews {
  std::optional<std::string> newer;      // the newest release, when newer than this one
  std::optional<std::string> withdrawn;  // the reason this version was withdrawn

  bool operator==(const UpdateNews&) const = default;
};

}  // namespace lumeda
