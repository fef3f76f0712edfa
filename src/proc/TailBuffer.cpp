#include "proc/TailBuffer.h"

#include <algorithm>

#include "base/Text.h"

namespace lumeda {

TailBuffer::TailBuffer(int32_t limit) : limit_(std::max<int32_t>(limit, 0)) {}

void TailBuffer::add(std::string_view piece) {
  builder_.append(piece);
  units_ += Text::utf16Length(piece);
}

void TailBuffer::append(const char* chars, size_t count) {
  std::lock_guard guard(lock_);
  add(std::string_view(chars, count));
  if (units_ > 2 * static_cast<size_t>(limit_)) trim();
}

void TailBuffer::append(std::string_view text) {
  std::lock_guard guard(lock_);
  add(text);
  if (units_ > static_cast<size_t>(limit_)) trim();
}

std::string TailBuffer::text() {
  std::lock_guard guard(lock_);
  trim();
  return builder_;
}

bool TailBuffer::truncated() {
  std::lock_guard guard(lock_);
  return truncated_;
}

void TailBuffer::trim() {
  if (units_ <= static_cast<size_t>(limit_)) return;
  // Never cut a character in two: when the limit falls inside a surrogate
  // pair the whole character goes and one unit fewer is kept.
  builder_ = Text::utf16Suffix(builder_, static_cast<size_t>(limit_));
  units_ = Text::utf16Length(builder_);
  truncated_ = true;
}

}  // namespace lumeda
