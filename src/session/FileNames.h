#pragma once
// The file names completion offers for a typed path: the entries of the
// directory the path's directory part names, each written with that part
// as the person typed it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumeda {

struct FileNames {
  // A leading "~" stands for `home`; a relative path starts at `cwd`. Each
  // entry in the file system's order, hidden ones too, with "/" after a
  // directory (links followed). Any failure gives nothing.
  static std::vector<std::string> list(std::string_view prefix, const std::filesystem::path& cwd,
                                       const std::filesystem::path& home);
};

}  // namespace lumeda
