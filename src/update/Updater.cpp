#include "update/Updater.h"

#include <sys/utsname.h>

#include "base/Platform.h"
#include "base/Text.h"

namespace lumeda {

namespace {

std::optional<std::filesystem::path> ownExecutable() {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec || !std::filesystem::is_regular_file(real, ec) || ec) return std::nullopt;
  return real;
}

std::string machine() {
  struct utsname u {};
  if (::uname(&u) != 0) return "";
  return u.machine;
}

}  // namespace

std::optional<Installed> Updater::installed(std::string_view os, std::string_view arch) {
  try {
    std::string a = Text::lower(arch);
    if (a != "amd64" && a != "x86_64" && a != "x64") return std::nullopt;
    std::string platform;
    std::string name = Text::lower(os);
    if (Platform::isWindows(os))
      platform = "windows-x64";
    else if (name.starts_with("linux"))
      platform = "linux-x64";
    else
      return std::nullopt;
    std::optional<std::filesystem::path> path = ownExecutable();
    if (!path) return std::nullopt;
    return Installed{platform, *path};
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Installed> Updater::installed() { return installed(Platform::osName(), machine()); }

std::filesystem::path Updater::aside(const std::filesystem::path& target) {
  std::filesystem::path old = target;
  old += ".old";
  return old;
}

void Updater::tidy(const std::optional<Installed>& installed) noexcept {
  if (!installed) return;
  try {
    std::error_code ignored;
    std::filesystem::remove(aside(installed->path), ignored);
  } catch (...) {
    // Tidying must never stand in the way of starting.
  }
}

}  // namespace lumeda
