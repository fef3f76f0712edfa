#include "proc/ProgramPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "base/Text.h"

namespace lumeda {

namespace fs = std::filesystem;

std::string ProgramPath::pathOf(const Platform::Env& env) {
  if (auto it = env.find("PATH"); it != env.end()) return it->second;
  for (const auto& [key, value] : env)
    if (Text::lower(key) == "path") return value;
  return "";
}

namespace {

// Windows looks in the current folder for a relative entry (or a bare name):
// only entries that name a folder from a drive's or a share's root count.
bool windowsAbsolute(std::string_view dir) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (dir.size() >= 3 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':' &&
      sep(dir[2]))
    return true;
  return !dir.empty() && sep(dir[0]);
}

// The suffixes a program may carry: none, then PATHEXT's extensions on
// Windows (as written and lower-cased), else ".exe" and ".cmd".
std::vector<std::string> suffixesOf(const Platform::Env& env, bool windows) {
  std::vector<std::string> suffixes{""};
  std::string ext;
  if (windows) {
    for (const auto& [key, value] : env)
      if (Text::lower(key) == "pathext") ext = value;
  }
  if (Text::isBlank(ext)) ext = ".exe;.cmd";
  for (const std::string& e : Text::split(ext, ';')) {
    std::string trimmed = Text::trim(e);
    if (trimmed.empty()) continue;
    for (const std::string& s : {trimmed, Text::lower(trimmed)})
      if (std::find(suffixes.begin(), suffixes.end(), s) == suffixes.end()) suffixes.push_back(s);
  }
  return suffixes;
}

}  // namespace

std::optional<fs::path> ProgramPath::find(std::string_view program, const Platform::Env& env,
                                          bool windows) {
  if (program.empty() || program.find('/') != std::string_view::npos ||
      (windows && program.find('\\') != std::string_view::npos))
    return std::nullopt;
  const std::vector<std::string> suffixes = suffixesOf(env, windows);
  for (const std::string& dir : Text::split(pathOf(env), windows ? ';' : ':')) {
    if (Text::isBlank(dir)) continue;
    if (windows && !windowsAbsolute(dir)) continue;
    for (const std::string& suffix : suffixes) {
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
