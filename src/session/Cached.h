#pragma once
// A list the session fetches once and keeps (skills, workspaces, models),
// swapped whole so that any thread may look at it. `peek` never waits: the
// slash list reads it at every redisplay. `get` fills it when needed and
// may wait for the server. `prefetch` fills it on a background thread and
// says when the list has landed, so a list drawn without it can be drawn again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Background.h"

namespace lumeda {

template <class T>
class Cached {
 public:
  using List = std::vector<T>;
  // Gives the list; what it throws passes to `get`'s caller, and nothing is kept then.
  using Fill = std::function<List()>;

  // With `keepEmpty` false an empty list counts as not yet filled, so it is
  // asked for again at the next `get`.
  // Until given a fill, it fills with nothing.
  Cached() : Cached([] { return List{}; }) {}
  explicit Cached(Fill fill, bool keepEmpty = true)
      : state_(std::make_shared<State>(std::move(fill), keepEmpty)) {}
  Cached(const Cached&) = delete;
  Cached& operator=(const Cached&) = delete;
  // Giving a cache its fill: only before any thread uses it.
  Cached& operator=(Cached&& other) noexcept {
    filler_ = std::move(other.filler_);
    state_ = std::move(other.state_);
    return *this;
  }

  // The list as it stands; null when not filled. Never waits.
  std::shared_ptr<const List> peek() const { return state_->filled(); }

  // The list, filled first when needed; a fill running on another thread is
  // waited for rather than repeated.
  List get() { return *state_->get(); }

  // Starts one background fill when the list is not filled and none runs;
  // `onReady` is called on that thread once the list is there. The fill
  // belongs to the cache: dropping the cache stops it (a request on its way
  // ends at once) and waits for it.
  void prefetch(std::function<void()> onReady) {
    if (state_->filled() || state_->filling.exchange(true)) return;
    std::lock_guard guard(fillerLock_);
    // The previous fill has ended (`filling` was false), so this join is quick.
    filler_ = Background::start(
        "lumeda-shell-fill",
        [state = state_, onReady = std::move(onReady)](std::stop_token) {
          try {
            state->get();
          } catch (...) {
            Background::ignoreFailure(std::current_exception());
          }
          // Said before the fill counts as over, so no second fill starts meanwhile.
          if (state->filled() && onReady) onReady();
          state->filling.store(false);
        },
        Background::ignoreFailure);
  }

  // Replaces the list whole.
  void set(List list) {
    std::lock_guard guard(state_->storeLock);
    state_->value.store(std::make_shared<const List>(std::move(list)));
  }

  // Forgets the list (the agent or workspace changed): the next look fills
  // it again, and a fill still running for the old one is dropped when it lands.
  void reset() {
    std::lock_guard guard(state_->storeLock);
    ++state_->generation;
    state_->value.store(nullptr);
  }

 private:
  struct State {
    State(Fill f, bool keep) : fill(std::move(f)), keepEmpty(keep) {}

    std::shared_ptr<const List> filled() const {
      auto v = value.load();
      return v && (keepEmpty || !v->empty()) ? v : nullptr;
    }

    std::shared_ptr<const List> get() {
      if (auto v = filled()) return v;
      std::lock_guard guard(fillLock);
      if (auto v = filled()) return v;
      uint64_t asked;
      {
        std::lock_guard store(storeLock);
        asked = generation;
      }
      auto fresh = std::make_shared<const List>(fill());
      std::lock_guard store(storeLock);
      if (generation == asked) value.store(fresh);
      return fresh;
    }

    const Fill fill;
    const bool keepEmpty;
    std::mutex fillLock;  // one fill at a time
    std::mutex storeLock;  // a landing fill against a reset
    std::atomic<std::shared_ptr<const List>> value;
    uint64_t generation = 0;  // under storeLock
    std::atomic<bool> filling{false};
  };

  std::shared_ptr<State> state_;
  std::mutex fillerLock_;
  // Last, so stopped and joined first: a fill left running past the session
  // would still be inside the client while the process takes its statics down.
  std::jthread filler_;
};

}  // namespace lumeda
