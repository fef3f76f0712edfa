#include "cli/GatheredOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumeda {

GatheredOutput::Buffer::Buffer(int descriptor) : descriptor_(descriptor), room_(BUFFER_BYTES) {
  setp(room_.data(), room_.data() + room_.size());
}

bool GatheredOutput::Buffer::writeAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(descriptor_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool GatheredOutput::Buffer::drain() {
  size_t size = static_cast<size_t>(pptr() - pbase());
  bool written = writeAll(pbase(), size);
  setp(room_.data(), room_.data() + room_.size());
  return written;
}

GatheredOutput::Buffer::int_type GatheredOutput::Buffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize GatheredOutput::Buffer::xsputn(const char* s, std::streamsize n) {
  auto size = static_cast<size_t>(n);
  if (size > static_cast<size_t>(epptr() - pptr())) {
    if (!drain()) return 0;
    // Larger than the whole buffer: written as it is.
    if (size > room_.size()) return writeAll(s, size) ? n : 0;
  }
  std::memcpy(pptr(), s, size);
  pbump(static_cast<int>(size));
  return n;
}

int GatheredOutput::Buffer::sync() { return drain() ? 0 : -1; }

GatheredOutput::GatheredOutput(int descriptor) : std::ostream(nullptr), buffer_(descriptor) {
  rdbuf(&buffer_);
}

GatheredOutput::~GatheredOutput() { flush(); }

}  // namespace lumeda
