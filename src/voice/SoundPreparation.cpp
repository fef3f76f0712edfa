#include "voice/SoundPreparation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/Background.h"
#include "base/Version.h"
#include "config/ConfigPaths.h"
#include "voice/Sound.h"

// The copy of the sound library that the executable carries, placed there by
// the build; absent (null) in executables that carry none.
extern "C" {
extern const char lumeda_sound_carried_begin[] __attribute__((weak));
extern const char lumeda_sound_carried_end[] __attribute__((weak));
}

namespace lumeda {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> ownExecutable() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

std::optional<std::string> readWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

bool isRegular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec)) && !ec;
}

// Makes each missing folder of `dir` readable by its owner alone.
void makeFolders(const fs::path& dir) {
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      throw fs::filesystem_error("cannot create " + partial.string(), partial,
                                 std::error_code(errno, std::generic_category()));
    }
  }
}

// Writes beside the target and renames over it, so a reader never sees half a library.
void replaceWith(const fs::path& dir, const std::string& name, std::string_view bytes) {
  std::string pattern = (dir / (name + "XXXXXX.part")).string();
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int fd = ::mkstemps(temp.data(), 5);
  if (fd < 0) {
    throw fs::filesystem_error("cannot write in " + dir.string(), dir,
                               std::error_code(errno, std::generic_category()));
  }
  fs::path part(temp.data());
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      std::error_code ignored;
      fs::remove(part, ignored);
      throw fs::filesystem_error("cannot write " + part.string(), part,
                                 std::error_code(err, std::generic_category()));
    }
    at += static_cast<size_t>(n);
  }
  ::close(fd);
  std::error_code ec;
  fs::rename(part, dir / name, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    throw fs::filesystem_error("cannot replace " + (dir / name).string(), part, ec);
  }
}

std::string kindOf(const std::exception& e) { return Sound::kindOf(e); }

}  // namespace

SoundPlace SoundPlace::ofProcess() {
  SoundPlace place;
  place.executable = ownExecutable();
  place.configFile = [] { return ConfigPaths::configFile(); };
  place.carried = []() -> std::optional<std::string_view> {
    if (!lumeda_sound_carried_begin || !lumeda_sound_carried_end) return std::nullopt;
    return std::string_view(lumeda_sound_carried_begin,
                            static_cast<size_t>(lumeda_sound_carried_end - lumeda_sound_carried_begin));
  };
  place.version = Version::VERSION();
  place.windows = Platform::isWindows();
  return place;
}

SoundPreparation::SoundPreparation(SoundPlace place, Loader loader)
    : place_(std::move(place)), loader_(std::move(loader)) {}

std::optional<std::string> SoundPreparation::prepare() {
  std::lock_guard guard(lock_);
  if (prepared_) {
    if (prepared_->empty()) return std::nullopt;
    return prepared_;
  }
  std::string problem;
  try {
    fs::path file;
    if (auto p = prepareNative(place_, file)) {
      problem = *p;
    } else {
      system_ = loader_(file, problem);
      if (!system_ && problem.empty()) problem = "the sound library could not be loaded";
    }
  } catch (const std::exception& e) {
    problem = *e.what() ? e.what() : kindOf(e);
  }
  prepared_ = problem;
  if (problem.empty()) return std::nullopt;
  return problem;
}

std::shared_ptr<AudioSystem> SoundPreparation::system() {
  std::lock_guard guard(lock_);
  return system_;
}

std::optional<std::string> SoundPreparation::prepareNative(const SoundPlace& place, fs::path& file) {
  const std::string name = libraryName(place.windows);
  if (place.executable) {
    fs::path beside = fs::absolute(*place.executable).parent_path() / name;
    // A copy beside the executable came with it and is used as it is.
    if (isRegular(beside)) {
      file = beside;
      return std::nullopt;
    }
  }
  std::optional<std::string_view> carried = place.carried ? place.carried() : std::nullopt;
  if (!carried) return "this build of the Shell carries no sound library (" + name + ")";

  const fs::path sound = place.configFile().parent_path() / "sound";
  const fs::path dir = sound / place.version;
  makeFolders(dir);
  if (!place.windows) {
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ignored);
  }
  // Code is loaded from here: a folder someone else can write to could hand
  // the Shell a library of theirs.
  if (auto problem = trusted(sound, true)) return problem;
  if (auto problem = trusted(dir, true)) return problem;

  file = dir / name;
  std::optional<std::string> present = isRegular(file) ? readWhole(file) : std::nullopt;
  if (!present || *present != *carried) replaceWith(dir, name, *carried);
  return trusted(file, false);
}

std::string SoundPreparation::libraryName(bool windows) {
  return windows ? "lumeda-sound.dll" : "liblumeda-sound.so";
}

std::string SoundPreparation::searchList(const std::string& dir, const std::string& earlier,
                                         bool windows) {
  if (earlier.empty()) return dir;
  return dir + (windows ? ";" : ":") + earlier;
}

std::optional<std::string> SoundPreparation::trusted(const fs::path& path, bool folder) {
  struct stat st {};
  bool ok = ::lstat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid() &&
            (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
            (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
  if (ok) return std::nullopt;
  return path.string() + " can be changed by other users";
}

}  // namespace lumeda
