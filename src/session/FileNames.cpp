#include "session/FileNames.h"

#include <system_error>

namespace lumeda {

std::vector<std::string> FileNames::list(std::string_view prefix,
                                         const std::filesystem::path& cwd,
                                         const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  std::string expanded(prefix);
  if (expanded.starts_with('~')) expanded = home.string() + expanded.substr(1);
  const size_t i = expanded.find_last_of("/\\");
  const size_t typedEnd = prefix.find_last_of("/\\");
  const fs::path dir = i == std::string::npos ? cwd : cwd / expanded.substr(0, i + 1);
  const std::string shown =
      typedEnd == std::string_view::npos ? "" : std::string(prefix.substr(0, typedEnd + 1));
  std::vector<std::string> out;
  try {
    std::error_code failed;
    fs::directory_iterator entries(dir, failed);
    if (failed) return {};
    for (; entries != fs::directory_iterator(); entries.increment(failed)) {
      if (failed) return {};
      std::error_code unknown;
      const bool directory = entries->is_directory(unknown);
      out.push_back(shown + entries->path().filename().string() + (directory ? "/" : ""));
    }
    if (failed) return {};
  } catch (const std::exception&) {
    return {};  // a malformed path: nothing to offer
  }
  return out;
}

}  // namespace lumeda
