#pragma once
// Finding programs on the program path, without ever taking one from the
// current directory by accident: blank entries of PATH are skipped (execvp
// would read them as "."), and a name is only ever resolved to a regular
// file that the search found.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/Platform.h"

namespace lumeda {

struct ProgramPath {
  // PATH's value; without that exact key, the first key equal to "PATH"
  // ignoring letter case (Windows keeps it as Path); else "".
  static std::string pathOf(const Platform::Env& env);
  // The first directory + program + suffix that is a regular file the
  // Shell may run, in PATH's order (split at ";" on Windows, ":" elsewhere);
  // the path as absolute as the entry allows; nothing when none is. The
  // suffixes: "", then PATHEXT's extensions on Windows (as written and
  // lower-cased; ".exe", ".cmd" without it or elsewhere). On Windows only
  // absolute entries count, since a relative one (".") means the current
  // folder, which may be a repository somebody else filled.
  static std::optional<std::filesystem::path> find(std::string_view program,
                                                   const Platform::Env& env, bool windows);
  // The file to start for a program name: a name with a directory part is
  // taken as it is; a bare name only through `find` (on Windows, where a
  // bare name would be looked for in the current folder first, too).
  static std::optional<std::filesystem::path> resolve(std::string_view program,
                                                      const Platform::Env& env, bool windows);
};

}  // namespace lumeda
