#pragma once
// Bytes a test hands to an open event stream while it runs, so it decides
// when the server writes (latency measurements, frames after a pause).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace lumeda::fake {

class LiveFeed {
 public:
  void push(std::string bytes);
  // Ends the stream properly after what was pushed.
  void finish();
  // Cuts the connection after what was pushed.
  void drop();
  // Ends the stream properly at `when`, or at an earlier time set before.
  void finishAt(std::chrono::steady_clock::time_point when);

  enum class Next { Bytes, Wait, Finish, Drop };
  // Used by the server: the next piece, waiting at most `wait`.
  Next next(std::string& out, std::chrono::milliseconds wait);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  std::optional<Next> end_;
  std::optional<std::chrono::steady_clock::time_point> finishAt_;
};

}  // namespace lumeda::fake
