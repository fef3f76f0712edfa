#pragma once
// An output stream on a file descriptor that gathers what is written and
// hands it to the system in large pieces: when its buffer fills and when it
// is flushed, never line by line. The print mode flushes it each time the
// answer's stream waits for input, so a terminal still sees every piece
// promptly.

#include <ostream>
#include <streambuf>
#include <vector>

namespace lumeda {

class GatheredOutput : public std::ostream {
 public:
  static constexpr size_t BUFFER_BYTES = 64 * 1024;

  // The descriptor stays open; it is not closed here.
  explicit GatheredOutput(int descriptor);
  ~GatheredOutput() override;
  GatheredOutput(const GatheredOutput&) = delete;
  GatheredOutput& operator=(const GatheredOutput&) = delete;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(int descriptor);

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    // Writes [data, data + size) whole; false on a failure.
    bool writeAll(const char* data, size_t size);
    bool drain();

    int descriptor_;
    std::vector<char> room_;
  };

  Buffer buffer_;
};

}  // namespace lumeda
