#include "client/Picture.h"

namespace lumeda {

Picture::Picture(const Picture& other)
    : bytes_(other.bytes_), type_(other.type_), sizeState_(other.sizeState()) {}

Picture::Picture(Picture&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      type_(std::move(other.type_)),
      sizeState_(other.sizeState()) {}

Picture& Picture::operator=(const Picture& other) {
  if (this == &other) return *this;
  SizeState state = other.sizeState();
  bytes_ = other.bytes_;
  type_ = other.type_;
  std::lock_guard lock(sizeMutex_);
  sizeState_ = state;
  return *this;
}

Picture& Picture::operator=(Picture&& other) noexcept {
  if (this == &other) return *this;
  SizeState state = other.sizeState();
  bytes_ = std::move(other.bytes_);
  type_ = std::move(other.type_);
  std::lock_guard lock(sizeMutex_);
  sizeState_ = state;
  return *this;
}

Picture::SizeState Picture::sizeState() const {
  std::lock_guard lock(sizeMutex_);
  return sizeState_;
}

std::optional<Pictures::Size> Picture::size() const {
  std::lock_guard lock(sizeMutex_);
  if (!sizeState_.known) {
    sizeState_.size = Pictures::dimensions(bytes_);
    sizeState_.known = true;
  }
  return sizeState_.size;
}

}  // namespace lumeda
