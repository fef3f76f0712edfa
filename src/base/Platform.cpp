#include "base/Platform.h"

#include <sys/utsname.h>

#include "base/Text.h"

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

bool Platform::isWindows(std::string_view os) { return Text::lower(os).starts_with("windows"); }

}  // namespace lumeda
