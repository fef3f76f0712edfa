#include "proc/ProgramPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "base/Text.h"

namespace lumeda {

namespace fs = std::filesystem;

std::string ProgramPath::pathOf(const Platform::Env& env) {
  if (auto it = env.find("PATH"); it != env.end()) return it->second;
  for (const auto& [key, value] : env)
    if (Text::lower(key) == "path") return value;
  return "";
}

std::optional<fs::path> ProgramPath::find(std::string_view program, const Platform::Env& env,
                                          bool windows) {
  if (program.empty() || program.find('/') != std::string_view::npos ||
      (windows && program.find('\\') != std::string_view::npos))
    return std::nullopt;
  for (const std::string& dir : Text::split(pathOf(env), windows ? ';' : ':')) {
    if (Text::isBlank(dir)) continue;
    for (const char* suffix : {"", ".exe", ".cmd"}) {
      std::error_code ec;
      fs::path candidate = fs::path(dir) / (std::string(program) + suffix);
      // A directory named like the program passes the execute check.
      struct stat st {};
      if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (!windows && ::access(candidate.c_str(), X_OK) != 0) continue;
      fs::path whole = fs::absolute(candidate, ec);
      return ec ? candidate : whole;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> ProgramPath::resolve(std::string_view program, const Platform::Env& env,
                                             bool windows) {
  if (program.find('/') != std::string_view::npos ||
      (windows && program.find('\\') != std::string_view::npos))
    return fs::path(program);
  return find(program, env, windows);
}

}  // namespace lumeda
