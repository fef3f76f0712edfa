#include "config/ConfigPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "base/Platform.h"
#include "base/Text.h"


namespace lumeda {

namespace {

const std::string* nonBlank(const ConfigPaths::Env& env, std::string_view name) {
  auto it = env.find(name);
  if (it == env.end() || Text::isBlank(it->second)) return nullptr;
  return &it->second;
}

}  // namespace

std::filesystem::path ConfigPaths::configFile(std::string_view os, const Env& env,
                                              const std::filesystem::path& home) {
  if (const std::string* given = nonBlank(env, "LUMEDA_SHELL_CONFIG")) return *given;
  if (Platform::isWindows(os)) {
    const std::string* appData = nonBlank(env, "APPDATA");
    std::filesystem::path folder = appData ? std::filesystem::path(*appData)
                                           : home / "AppData" / "Roaming";
    return folder / "Lumeda" / "lumeda-shell.json";
  }
  const std::string* xdg = nonBlank(env, "XDG_CONFIG_HOME");
  std::filesystem::path folder = xdg ? std::filesystem::path(*xdg) : home / ".config";
  return folder / "lumeda" / "lumeda-shell.json";
}

std::filesystem::path ConfigPaths::configFile() {
  return configFile(Platform::osName(), environment(), home());
}

ConfigPaths::Env ConfigPaths::environment() { return Platform::environment(); }

std::filesystem::path ConfigPaths::home() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return ".";
}

}  // namespace lumeda
