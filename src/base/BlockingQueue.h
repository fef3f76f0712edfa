#pragma once
// An unbounded first-in-first-out queue that any thread may use: putting
// never blocks, taking waits for an item or takes one only when there is one.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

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
  // Ahead of everything waiting: an item that belongs before the others.
  void putFirst(T item) {
    {
      std::lock_guard guard(lock_);
      items_.push_front(std::move(item));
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
  // The head, waiting until there is one or a stop is asked (nothing then).
  std::optional<T> take(std::stop_token token) {
    std::unique_lock guard(lock_);
    if (!ready_.wait(guard, token, [this] { return !items_.empty(); })) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  // Everything waiting is thrown away.
  void clear() {
    std::lock_guard guard(lock_);
    items_.clear();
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
  std::condition_variable_any ready_;
  std::deque<T> items_;
};

}  // namespace lumeda
