#pragma once
// Threads reach an object whose place its owner decides (a member, a frame)
// through a weak_ptr, as they would one owned by a shared_ptr: each visit
// locks it and holds the object for as long as it keeps the lock. `close`
// makes every later lock fail and waits until the visits in flight have let
// go, so the owner may take the object down afterwards. A visit must not
// wait for the owner's thread while it holds the lock.

#include <future>
#include <memory>

namespace lumeda {

template <class T>
class Reach {
 public:
  explicit Reach(T& object) {
    auto released = std::make_shared<std::promise<void>>();
    gone_ = released->get_future();
    // The last holder lets go here, on whichever thread that is.
    strong_ = std::shared_ptr<T>(&object, [released](T*) { released->set_value(); });
    weak_ = strong_;
  }
  ~Reach() { close(); }
  Reach(const Reach&) = delete;
  Reach& operator=(const Reach&) = delete;

  std::weak_ptr<T> weak() const { return weak_; }

  void close() {
    if (!strong_) return;
    strong_.reset();
    gone_.wait();
  }

 private:
  std::future<void> gone_;
  std::shared_ptr<T> strong_;
  std::weak_ptr<T> weak_;
};

}  // namespace lumeda
