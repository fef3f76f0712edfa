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

void LiveFeed::finishAt(std::chrono::steady_clock::time_point when) {
  {
    std::lock_guard lock(mutex_);
    if (!finishAt_ || when < *finishAt_) finishAt_ = when;
  }
  cv_.notify_all();
}

LiveFeed::Next LiveFeed::next(std::string& out, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  auto until = std::chrono::steady_clock::now() + wait;
  if (finishAt_ && *finishAt_ < until) until = *finishAt_;
  cv_.wait_until(lock, until, [&] { return !queue_.empty() || end_; });
  if (!end_ && queue_.empty() && finishAt_ && std::chrono::steady_clock::now() >= *finishAt_)
    end_ = Next::Finish;
  if (!queue_.empty()) {
    out = std::move(queue_.front());
    queue_.pop_front();
    return Next::Bytes;
  }
  return end_ ? *end_ : Next::Wait;
}

}  // namespace lumeda::fake
