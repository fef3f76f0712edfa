#pragma once
// Where the configuration file lives when no --config names one.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace lumeda {

struct ConfigPaths {
  using Env = std::map<std::string, std::string, std::less<>>;

  // LUMEDA_SHELL_CONFIG when set and not blank; else on Windows APPDATA (or
  // home/AppData/Roaming) + "Lumeda"; elsewhere XDG_CONFIG_HOME (or
  // home/.config) + "lumeda"; the file is "lumeda-shell.json".
  static std::filesystem::path configFile(std::string_view os, const Env& env,
                                          const std::filesystem::path& home);
  // The same for the running system, its environment and the user's home.
  static std::filesystem::path configFile();

  // The variables of the running process.
  static Env environment();
  // HOME when set, else the home folder of the user running the process.
  static std::filesystem::path home();
};

}  // namespace lumeda
