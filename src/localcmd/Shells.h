#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeda {

// The argument vector that runs one command line in a shell: the person's
// configured shell, else the platform's default.
struct Shells {
  static std::vector<std::string> argv(const std::string& command,
                                       const std::optional<std::string>& configured);
  static std::vector<std::string> argv(const std::string& command,
                                       const std::optional<std::string>& configured,
                                       std::string_view os,
                                       const std::function<bool()>& bashFound);
  // The program and its arguments for a configured shell, without the command.
  static std::vector<std::string> prefixFor(std::string_view shell);
  static bool bashOnPath();
  // The same test against an explicit PATH value and list separator.
  static bool bashOnPath(std::string_view path, char separator);
};

}  // namespace lumeda
