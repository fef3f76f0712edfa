#include "update/Download.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace lumeda {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), path.string());
}

}  // namespace

Download::~Download() {
  if (fd_ >= 0) ::close(fd_);
}

void Download::create() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // A stale file from a killed run, or a link planted where others can
  // write, goes first; unlink never follows a link. A folder refuses.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) fail(path_);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) fail(path_);
}

void Download::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(path_);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

int64_t Download::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(path_);
  return static_cast<int64_t>(st.st_size);
}

void Download::read(size_t chunk, const std::function<void(std::string_view)>& piece) const {
  std::vector<char> buffer(chunk);
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(path_);
    }
    if (n == 0) return;
    piece(std::string_view(buffer.data(), static_cast<size_t>(n)));
    at += n;
  }
}

bool Download::mapped(const std::function<bool(std::string_view)>& use) const {
  size_t length = static_cast<size_t>(size());
  if (length == 0) return use(std::string_view());
  void* data = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (data == MAP_FAILED) fail(path_);
  struct Unmap {
    void* data;
    size_t length;
    ~Unmap() { ::munmap(data, length); }
  } unmap{data, length};
  return use(std::string_view(static_cast<const char*>(data), length));
}

void Download::flush() const {
  if (::fsync(fd_) != 0) fail(path_);
}

bool Download::inPlace() const {
  struct stat mine {}, there {};
  if (::fstat(fd_, &mine) != 0 || ::lstat(path_.c_str(), &there) != 0) return false;
  return mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

}  // namespace lumeda
