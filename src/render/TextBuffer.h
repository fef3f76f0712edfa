#pragma once
// A growable text for answers of any length. A std::string doubles by
// copying into fresh memory, so a megabyte of answer touches about three
// megabytes of new pages on the way and holds two at once while it copies;
// here a large text grows in place (the kernel moves its pages, nothing is
// copied) and each page is touched once. Not thread-safe.

#include <cstddef>
#include <string_view>

namespace lumeda {

class TextBuffer {
 public:
  TextBuffer() = default;
  ~TextBuffer();
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  void append(std::string_view text);
  // Drops the first `n` bytes (all of them when `n` is larger).
  void erasePrefix(size_t n);
  // Empties the text; a large allocation is given back.
  void clear();

  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  // Up to this size the text lives on the heap; above it in its own mapping.
  static constexpr size_t MAPPED_FROM = 64 * 1024;
  void reserve(size_t need);
  void release();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace lumeda
