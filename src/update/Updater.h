#pragma once
// The release client: finds the running build, asks the release site for the
// newest release, and installs an offered build in the running one's place
// after checking its size, SHA-256 and Ed25519 signature against the release
// keys built into the executable. Built afresh for every command and every
// pass of a check; it keeps no state between calls.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/Json.h"
#include "base/Platform.h"
#include "config/Config.h"
#include "update/Installed.h"
#include "update/Offer.h"
#include "update/ReleaseKey.h"

namespace lumeda {

class Download;

class Updater {
 public:
  static constexpr std::string_view NOT_INSTALLED =
      "This Lumeda Shell is not an installed build (it runs from classes, or on a platform "
      "nothing is published for), so it cannot update itself.";
  static constexpr std::chrono::milliseconds CHECK_EVERY{3'600'000};
  static constexpr std::chrono::milliseconds CONNECT_TIMEOUT{10'000};
  static constexpr std::chrono::milliseconds CHECK_TIMEOUT{15'000};
  static constexpr std::chrono::milliseconds DOWNLOAD_TIMEOUT{600'000};
  static constexpr size_t CHUNK = 65'536;
  static constexpr int MAX_REDIRECTS = 10;
  // The release site a build asks unless LUMEDA_SHELL_UPDATE_URL names
  // another (a build setting).
  static const std::string& SITE();

  // Told after each chunk written: bytes so far and the size offered.
  using Progress = std::function<void(int64_t written, int64_t size)>;

  // The file operations that replace the executable, so a test can make one
  // fail. Each returns 0 or sets errno and returns -1, like the system's own.
  struct Files {
    std::function<int(int fd, mode_t mode)> chmod;
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> move;
  };

  // The site of LUMEDA_SHELL_UPDATE_URL, the running build, Version, the
  // carried release keys, and whether this is Windows.
  Updater();
  Updater(std::string site, std::optional<Installed> installed, std::string current,
          std::vector<ReleaseKey> keys, bool windows,
          std::optional<std::filesystem::path> caFile = std::nullopt);

  const std::string& site() const { return site_; }
  const std::optional<Installed>& installedBuild() const { return installed_; }
  const std::string& current() const { return current_; }
  const std::vector<ReleaseKey>& keys() const { return keys_; }
  bool windows() const { return windows_; }
  Files files;

  // ---- the release check ----
  static std::string siteUrl(const Platform::Env& env);
  static bool checksOff(const Config& config, const Platform::Env& env);
  static std::optional<Installed> installed(std::string_view os, std::string_view arch);
  static std::optional<Installed> installed();
  // The offer of a parsed answer, or a LumedaException naming what is missing.
  static Offer offerOf(const JsonNode& root);
  // Asks the release site; a LumedaException with a sentence for the person
  // on every failure.
  Offer latest() const;

  // ---- download, verification, replacement ----
  // Returns the executable's path once the offered build has replaced it.
  std::filesystem::path install(const Offer& offer, const Progress& progress = {}) const;
  void fetch(const OfferedFile& file, Download& download, const Progress& progress) const;
  void check(const OfferedFile& file, Download& download) const;
  void putInPlace(Download& download, const std::filesystem::path& target) const;

  static bool verified(std::string_view bytes, std::string_view signature,
                       const std::vector<ReleaseKey>& keys);
  // The keys built into the executable; none when the build carries none.
  static std::vector<ReleaseKey> releaseKeys();
  static std::vector<ReleaseKey> keysFrom(std::string_view pem);

  // Where a Windows update moves the previous executable: "<name>.old" beside it.
  static std::filesystem::path aside(const std::filesystem::path& target);
  // Where the download is written: ".<name>.download" beside the target.
  static std::filesystem::path downloadPath(const std::filesystem::path& target);
  // Removes the aside file of the installed build, if any. Never fails.
  static void tidy(const std::optional<Installed>& installed) noexcept;

 private:
  std::string site_;
  std::optional<Installed> installed_;
  std::string current_;
  std::vector<ReleaseKey> keys_;
  bool windows_;
  std::optional<std::filesystem::path> caFile_;
};

}  // namespace lumeda
