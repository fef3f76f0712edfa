#pragma once
// The release client. For now: finding the running build, and tidying what
// an earlier update left beside it.

#include <filesystem>
#include <optional>
#include <string_view>

#include "update/Installed.h"

namespace lumeda {

class Updater {
 public:
  // The running build for an operating system's name and a processor
  // architecture's name; nothing on platforms no build is published for, or
  // when the executable cannot be found.
  static std::optional<Installed> installed(std::string_view os, std::string_view arch);
  static std::optional<Installed> installed();

  // Where a Windows update moves the previous executable: "<name>.old" beside it.
  static std::filesystem::path aside(const std::filesystem::path& target);

  // Removes the aside file of the installed build, if any. Never fails.
  static void tidy(const std::optional<Installed>& installed) noexcept;
};

}  // namespace lumeda
