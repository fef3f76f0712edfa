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
  // With `reuse`, the transfer runs on the calling thread's own multi handle
  // when no other transfer of the thread holds it, so it goes over a
  // connection an earlier request of the thread left open and leaves its own
  // for the next one. A body read while it is sent cannot be sent a second
  // time over a fresh connection should a kept one turn out closed: such a
  // request passes false.
  explicit ResponseStream(bool reuse = true);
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

  // Called by the reading thread when its transfer is over: the thread's
  // handle is free for its next request. The handle stays valid for wake().
  void finished();

 private:
  struct Kept;
  std::atomic<bool> closed_{false};
  void* multi_;  // CURLM*, kept opaque so this header needs no curl
  std::shared_ptr<Kept> kept_;  // the thread's handle, when it is the one used
  bool holding_ = false;        // this transfer holds the thread's handle
};

}  // namespace lumeda
