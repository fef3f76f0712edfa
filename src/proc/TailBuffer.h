#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace lumeda {

// The last `limit` characters of one output stream, counted in UTF-16 units
// as the agent's side counts them. A pump appends while the runner may read,
// so every operation holds the buffer's lock.
class TailBuffer {
 public:
  explicit TailBuffer(int32_t limit);

  // A piece from the pump: trims only when the held text has grown past twice
  // the limit, so a chatty command is not trimmed on every read. `chars`
  // holds `count` bytes of valid UTF-8.
  void append(const char* chars, size_t count);
  // Trims as soon as the held text exceeds the limit.
  void append(std::string_view text);
  // The last `limit` units received.
  std::string text();
  bool truncated();

 private:
  void add(std::string_view piece);
  void trim();

  std::mutex lock_;
  std::string builder_;
  size_t units_ = 0;
  int32_t limit_;
  bool truncated_ = false;
};

}  // namespace lumeda
