#include "base/Platform.h"

#include <sys/utsname.h>

#include "base/Text.h"

extern char** environ;

namespace lumeda {

std::string Platform::osName() {
#ifdef _WIN32
  return "Windows";
#else
  struct utsname u {};
  if (uname(&u) != 0) return "Linux";
  std::string name = u.sysname;
  if (name == "Darwin") return "Mac OS X";
  return name;
#endif
}

Platform::Env Platform::environment() {
  Env env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

bool Platform::isWindows(std::string_view os) { return Text::lower(os).starts_with("windows"); }

}  // namespace lumeda
