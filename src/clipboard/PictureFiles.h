#pragma once
// Reading a picture file named on the clipboard or in a paste: only a
// regular file, never a FIFO or a device (a FIFO named x.png must not hang
// the Shell), and at most the size the Shell takes from a clipboard.

#include <string>
#include <variant>

namespace lumeda {

struct PictureFiles {
  // The file's bytes, or the reason it could not be read (a sentence part:
  // "it is not a regular file", "it is larger than 64 MiB", or the system's).
  static std::variant<std::string, std::string> read(const std::string& path);
};

}  // namespace lumeda
