#include "clipboard/PictureFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstring>

#include "clipboard/Clipboards.h"

namespace lumeda {

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string reason(int error) {
  std::string r = std::strerror(error);
  if (!r.empty()) r[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(r[0])));
  return r;
}

std::variant<std::string, std::string> readAtMost(const std::string& path, size_t limit) {
  // A FIFO or a device (also behind a link) is never opened: opening one
  // can block, or act on the device.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0)
    return std::variant<std::string, std::string>(std::in_place_index<1>, reason(errno));
  if (!S_ISREG(named.st_mode))
    return std::variant<std::string, std::string>(std::in_place_index<1>, "it is not a regular file");
  // Without blocking all the same: the name may have changed meanwhile.
  Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return std::variant<std::string, std::string>(std::in_place_index<1>, reason(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0)
    return std::variant<std::string, std::string>(std::in_place_index<1>, reason(errno));
  if (!S_ISREG(st.st_mode))
    return std::variant<std::string, std::string>(std::in_place_index<1>, "it is not a regular file");
  std::string bytes;
  char piece[65536];
  while (bytes.size() <= limit) {
    ssize_t n = ::read(file.fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::variant<std::string, std::string>(std::in_place_index<1>, reason(errno));
    if (n == 0) break;
    bytes.append(piece, static_cast<size_t>(n));
  }
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(bytes));
}

}  // namespace

std::variant<std::string, std::string> PictureFiles::read(const std::string& path) {
  auto got = readAtMost(path, Clipboards::MAX_PICTURE);
  if (got.index() == 0 && std::get<0>(got).size() > Clipboards::MAX_PICTURE)
    return std::variant<std::string, std::string>(std::in_place_index<1>, "it is larger than 64 MiB");
  return got;
}

}  // namespace lumeda
