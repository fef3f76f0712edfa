#pragma once
// An unbounded first-in-first-out queue that any thread may use: putting
// never blocks, taking waits for an item or takes one only when there is one.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace lumeda {

template <class T>
class BlockingQueue {
 public:
  void put(T item) {
    {
      std::lock_guard guard(lock_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }
  // The head, waiting until there is one.
  T take() {
    std::unique_lock guard(lock_);
    ready_.wait(guard, [this] { return !items_.empty(); });
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  // The head when there is one, without waiting.
  std::optional<T> poll() {
    std::lock_guard guard(lock_);
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  bool empty() const {
    std::lock_guard guard(lock_);
    return items_.empty();
  }
  size_t size() const {
    std::lock_guard guard(lock_);
    return items_.size();
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable ready_;
  std::deque<T> items_;
};

}  // namespace lumeda
