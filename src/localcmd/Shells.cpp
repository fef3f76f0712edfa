#include "localcmd/Shells.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/Platform.h"
#include "base/Text.h"

namespace lumeda {

std::vector<std::string> Shells::prefixFor(std::string_view shell) {
  std::vector<std::string> pieces = Text::words(shell);
  if (pieces.size() != 1) return pieces;
  const std::string& program = pieces[0];
  std::string name = program;
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  if (auto back = name.rfind('\\'); back != std::string::npos) name = name.substr(back + 1);
  name = Text::lower(name);
  if (name.ends_with(".exe")) name.resize(name.size() - 4);

  if (name == "cmd") return {program, "/d", "/s", "/c"};
  if (name == "powershell" || name == "pwsh") return {program, "-NoProfile", "-Command"};
  if (name == "bash" || name == "zsh" || name == "ksh") return {program, "-lc"};
  return {program, "-c"};
}

std::vector<std::string> Shells::argv(const std::string& command,
                                      const std::optional<std::string>& configured,
                                      std::string_view os,
                                      const std::function<bool()>& bashFound) {
  if (configured && !Text::isBlank(*configured)) {
    std::vector<std::string> out = prefixFor(Text::trim(*configured));
    out.push_back(command);
    return out;
  }
  if (Platform::isWindows(os)) return {"powershell", "-NoProfile", "-Command", command};
  if (bashFound()) return {"bash", "-lc", command};
  return {"sh", "-c", command};
}

std::vector<std::string> Shells::argv(const std::string& command,
                                      const std::optional<std::string>& configured) {
  return argv(command, configured, Platform::osName(), [] { return bashOnPath(); });
}

bool Shells::bashOnPath(std::string_view path, char separator) {
  namespace fs = std::filesystem;
  for (const std::string& dir : Text::split(path, separator)) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / "bash";
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool Shells::bashOnPath() {
  const char* path = std::getenv("PATH");
  return bashOnPath(path ? path : "", Platform::isWindows() ? ';' : ':');
}

}  // namespace lumeda
