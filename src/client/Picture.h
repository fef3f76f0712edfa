#pragma once
// A picture held in memory: its encoded bytes and MIME type, with the file
// extension of that type and the pixel size read from the bytes the first
// time it is asked for. Several threads may read one picture; the first
// reads of the size are serialised so it is worked out once.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "client/Pictures.h"

namespace lumeda {

class Picture {
 public:
  Picture(std::string bytes, std::string type) : bytes_(std::move(bytes)), type_(std::move(type)) {}

  // Copies and moves carry the size already worked out; each picture has its
  // own lock.
  Picture(const Picture& other);
  Picture(Picture&& other) noexcept;
  Picture& operator=(const Picture& other);
  Picture& operator=(Picture&& other) noexcept;

  const std::string& bytes() const { return bytes_; }
  const std::string& type() const { return type_; }
  std::string extension() const { return Pictures::extensionOf(type_); }
  // (width, height), or nothing when the bytes do not tell it.
  std::optional<Pictures::Size> size() const;

 private:
  struct SizeState {
    bool known = false;
    std::optional<Pictures::Size> size;
  };
  SizeState sizeState() const;

  std::string bytes_;
  std::string type_;
  mutable std::mutex sizeMutex_;  // guards sizeState_
  mutable SizeState sizeState_;
};

}  // namespace lumeda
