#pragma once
#include <filesystem>
#include <string>

namespace lumeda {

// The running build: the platform it was built for ("windows-x64" or
// "linux-x64") and its executable's real, absolute path.
struct Installed {
  std::string platform;
  std::filesystem::path path;

  bool operator==(const Installed&) const = default;
};

}  // namespace lumeda
