#pragma once
// The open body of an event-stream answer, handed to the caller of
// LumedaClient::stream. Another thread may close it at any time; the reading
// thread then ends within milliseconds, not at the next byte from the server.

#include <atomic>
#include <memory>

namespace lumeda {

// How a stream ended, so a caller can warn about a cut answer instead of
// showing it as complete.
enum class StreamEnd {
  Ended,   // the server finished the answer
  Closed,  // the Shell closed the stream (ResponseStream::close)
  Broken,  // the connection failed mid-answer
};

class ResponseStream {
 public:
  ResponseStream();
  ~ResponseStream();
  ResponseStream(const ResponseStream&) = delete;
  ResponseStream& operator=(const ResponseStream&) = delete;

  // Safe from any thread, any number of times, also after the stream ended.
  void close();
  bool closed() const { return closed_.load(); }

  // Wakes the reading thread's wait (for example after its stop token fired).
  void wake();

  // The transfer's multi handle; used only by the reading thread.
  void* handle() const { return multi_; }

 private:
  std::atomic<bool> closed_{false};
  void* multi_;  // CURLM*, kept opaque so this header needs no curl
};

}  // namespace lumeda
