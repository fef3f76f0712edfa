#include "render/TextBuffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lumeda {

TextBuffer::~TextBuffer() { release(); }

void TextBuffer::release() {
  if (mapped_)
    ::munmap(data_, capacity_);
  else
    std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

void TextBuffer::reserve(size_t need) {
  if (need <= capacity_) return;
  size_t wanted = capacity_ < 64 ? 64 : capacity_;
  while (wanted < need) {
    if (wanted > SIZE_MAX / 2) throw std::bad_alloc();
    wanted *= 2;
  }
  if (wanted <= MAPPED_FROM) {
    void* grown = std::realloc(data_, wanted);
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
  } else if (mapped_) {
    void* grown = ::mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
  } else {
    void* mapped = ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(mapped, data_, size_);
    std::free(data_);
    data_ = static_cast<char*>(mapped);
    mapped_ = true;
  }
  capacity_ = wanted;
}

void TextBuffer::append(std::string_view text) {
  if (text.empty()) return;
  if (text.size() > SIZE_MAX - size_) throw std::bad_alloc();
  reserve(size_ + text.size());
  std::memcpy(data_ + size_, text.data(), text.size());
  size_ += text.size();
}

void TextBuffer::erasePrefix(size_t n) {
  // Nothing to drop: a long unfinished line is not moved onto itself.
  if (n == 0) return;
  if (n >= size_) {
    size_ = 0;
    return;
  }
  std::memmove(data_, data_ + n, size_ - n);
  size_ -= n;
}

void TextBuffer::clear() {
  if (mapped_)
    release();
  else
    size_ = 0;
}

}  // namespace lumeda
