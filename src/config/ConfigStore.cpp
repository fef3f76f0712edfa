#include "config/ConfigStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/LumedaException.h"
#include "base/Text.h"

namespace lumeda {

namespace {

std::string reason(int err) { return std::strerror(err); }

// Closes the descriptor on every path out of save().
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

[[noreturn]] void cannotRead(const std::filesystem::path& path, const std::string& why) {
  throw LumedaException("Could not read the configuration file " + path.string() + ": " + why +
                        ".");
}

// The parser's words without its "[json.exception.parse_error.101] " tag.
// They quote the bytes it stopped at, which may be any bytes of the file (a
// DEL, a C1 control), so they are made safe to show like other outside text.
std::string parserReason(std::string_view what) {
  if (what.starts_with("[")) {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return Text::safe(what);
}

// A failure to save, meant for the person.
[[noreturn]] void cannotSave(const std::filesystem::path& path, const std::string& why) {
  throw LumedaException("Could not save the configuration file " + path.string() + ": " + why +
                        ".");
}

void writeAll(int fd, std::string_view text, const std::filesystem::path& path) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      cannotSave(path, reason(errno));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The rename is only durable once the folder's entry is on disk; a folder
// that cannot be opened or synced leaves the file saved all the same.
void syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Where the file really is. A configuration that is a symbolic link (a
// dotfile manager's) is saved by replacing the link's target in the target's
// own folder, so the link stays and keeps pointing at the new content.
std::filesystem::path linkTarget(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) return at;
    std::filesystem::path next = std::filesystem::read_symlink(at, ec);
    if (ec) cannotSave(path, ec.message());
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  cannotSave(path, reason(ELOOP));
}

const char* const NOT_REGULAR = "it is not a regular file";

}  // namespace

ConfigStore::ConfigStore(std::filesystem::path path) : path_(std::move(path)) {}

Config ConfigStore::load() const {
  // Not blocking, so that a pipe given as the configuration is refused below
  // instead of waiting for a writer; reads of a regular file never block.
  Fd fd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Config();
    cannotRead(path_, reason(errno));
  }
  // A device such as /dev/zero would be read for ever.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) cannotRead(path_, reason(errno));
  if (!S_ISREG(st.st_mode)) cannotRead(path_, NOT_REGULAR);
  std::string content;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      cannotRead(path_, reason(errno));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  if (Text::isBlank(content)) return Config();
  try {
    return Config::fromJson(Json::parse(content));
  } catch (const JsonParseError& e) {
    throw LumedaException("The configuration file " + path_.string() + " is not valid JSON (" +
                          parserReason(e.what()) + "); correct it or remove it.");
  }
}

void ConfigStore::save(const Config& config) {
  std::lock_guard hold(lock_);
  std::filesystem::path real = linkTarget(path_);
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(real, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    cannotSave(path_, NOT_REGULAR);
  std::filesystem::path folder = real.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) cannotSave(path_, ec.message());
  }
  std::filesystem::path tmp = real;
  tmp += ".tmp";
  // unlink removes a planted link itself, never what it points to, and
  // O_EXCL|O_NOFOLLOW then refuses anything that appears there meanwhile.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) cannotSave(path_, reason(errno));
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) cannotSave(path_, reason(errno));
  try {
    // The token and cookies must never be readable by others, whatever the
    // umask; a file system without POSIX permissions refuses this, which
    // leaves its own defaults.
    (void)::fchmod(fd.get(), 0600);
    writeAll(fd.get(), Json::pretty(config.toJson()) + "\n", path_);
    if (::fsync(fd.get()) != 0) cannotSave(path_, reason(errno));
    if (::close(fd.release()) != 0) cannotSave(path_, reason(errno));
    if (::rename(tmp.c_str(), real.c_str()) != 0) cannotSave(path_, reason(errno));
  } catch (...) {
    // Half-written secrets are not left lying beside the old file.
    ::unlink(tmp.c_str());
    throw;
  }
  syncFolder(folder);
}

Config ConfigStore::update(const std::function<Config(const Config&)>& change) {
  std::lock_guard hold(lock_);
  Config next = change(load());
  save(next);
  return next;
}

}  // namespace lumeda
