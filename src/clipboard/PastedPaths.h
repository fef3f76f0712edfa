#pragma once
// Paths of files that reach the input line as text: one path, several
// separated by blanks, quoted, with escaped blanks, "file://" addresses,
// Windows drive and network paths, or paths starting with "~". Stateless.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeda {

struct PastedPaths {
  using Exists = std::function<bool(const std::string& path)>;

  // The cleaned paths of a line made only of paths of existing files, or
  // nothing. `exists` defaults to isRegularFile.
  static std::optional<std::vector<std::string>> detect(std::string_view line,
                                                        const std::string& home,
                                                        const Exists& exists = nullptr);
  static std::optional<std::vector<std::string>> detect(std::string_view line);
  // The line split into words as a shell would for paths; nothing when a
  // quote is left open.
  static std::optional<std::vector<std::string>> tokens(std::string_view line);
  // The token as a plain path, or nothing when it does not look like one.
  static std::optional<std::string> clean(std::string_view token, const std::string& home);
  // The text without one pair of enclosing quotes (double or single).
  static std::string unquote(std::string_view text);

  // Whether the text names an existing regular file (links followed),
  // relative paths taken from the Shell's directory.
  static bool isRegularFile(const std::string& path);
};

}  // namespace lumeda
