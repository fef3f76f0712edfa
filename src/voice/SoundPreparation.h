#pragma once
// Makes the sound library loadable once per process: a copy beside the
// executable is used as it is; otherwise the copy the executable carries is
// unpacked into "sound/<version>" beside the configuration file (written only
// when missing or different) and opened from there by its full path.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "voice/AudioSystem.h"

namespace lumeda {

// Where the library is looked for, and the copy carried inside.
struct SoundPlace {
  // The running executable; none when the system does not say.
  std::optional<std::filesystem::path> executable;
  // The configuration file whose folder receives "sound/<version>".
  std::function<std::filesystem::path()> configFile;
  // The carried copy; none when this build carries none.
  std::function<std::optional<std::string_view>()> carried;
  std::string version;
  bool windows = false;

  // The running process: its executable, configuration, carried copy and version.
  static SoundPlace ofProcess();
};

class SoundPreparation {
 public:
  // Opens the library found or unpacked; tests load a fake or the build's own.
  using Loader = std::function<std::shared_ptr<AudioSystem>(const std::filesystem::path& file,
                                                            std::string& problem)>;

  SoundPreparation(SoundPlace place, Loader loader);

  // Nothing when the audio system is ready, else the problem; the first
  // outcome holds for the life of this object (a failure is not retried).
  std::optional<std::string> prepare();
  // The loaded audio system once `prepare` succeeded.
  std::shared_ptr<AudioSystem> system();

  // Finds or unpacks the library and gives its file, or the problem text.
  // May throw a file-system failure.
  static std::optional<std::string> prepareNative(const SoundPlace& place,
                                                  std::filesystem::path& file);
  // The library's file name on the platform.
  static std::string libraryName(bool windows);
  // The native library search list with `dir` put first.
  static std::string searchList(const std::string& dir, const std::string& earlier, bool windows);
  // Nothing when a folder or the library may be trusted to hold code of this
  // user alone, else "<path> can be changed by other users".
  static std::optional<std::string> trusted(const std::filesystem::path& path, bool folder);

 private:
  std::mutex lock_;
  SoundPlace place_;
  Loader loader_;
  std::optional<std::string> prepared_;
  std::shared_ptr<AudioSystem> system_;
};

}  // namespace lumeda
