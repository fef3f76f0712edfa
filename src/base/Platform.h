#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace lumeda {

struct Platform {
  // The running operating system's name as the platform reports it
  // ("Linux", "Windows 10", "Mac OS X").
  static std::string osName();
  // Whether the name, lower-cased without regard to locale, begins with "windows".
  static bool isWindows(std::string_view os);
  static bool isWindows() { return isWindows(osName()); }
  // The process environment, by name; entries without a name are skipped.
  using Env = std::map<std::string, std::string, std::less<>>;
  static Env environment();
};

}  // namespace lumeda
