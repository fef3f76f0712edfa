#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lumeda {

struct Version {
  // The Shell's own version from the built-in version.properties, or
  // "0.0.0-dev" when it cannot be read. Computed once.
  static const std::string& VERSION();
  // The rule applied to a properties text; nullopt stands for a missing file.
  static std::string fromProperties(std::optional<std::string_view> properties);
};

}  // namespace lumeda
