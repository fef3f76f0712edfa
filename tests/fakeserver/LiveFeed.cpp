#include "LiveFeed.h"

namespace lumeda::fake {

void LiveFeed::push(std::string bytes) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(bytes));
  }
  cv_.notify_all();
}

void LiveFeed::finish() {
  {
    std::lock_guard lock(mutex_);
    end_ = Next::Finish;
  }
  cv_.notify_all();
}

void LiveFeed::drop() {
  {
    std::lock_guard lock(mutex_);
    end_ = Next::Drop;
  }
  cv_.notify_all();
}

LiveFeed::Next LiveFeed::next(std::string& out, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, wait, [&] { return !queue_.empty() || end_; });
  if (!queue_.empty()) {
    out = std::move(queue_.front());
    queue_.pop_front();
    return Next::Bytes;
  }
  return end_ ? *end_ : Next::Wait;
}

}  // namespace lumeda::fake
