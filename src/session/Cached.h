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

  // The list as it stands; null when not filled. Never waits.
  std::shared_ptr<const List> peek() const { return state_->filled(); }

  // The list, filled first when needed; a fill running on another thread is
  // waited for rather than repeated.
  List get() { return *state_->get(); }

  // Starts one background fill when the list is not filled and none runs;
  // `onReady` is called on that thread once the list is there.
  void prefetch(std::function<void()> onReady) {
    if (state_->filled() || state_->filling.exchange(true)) return;
    // The last fill has ended (it cleared `filling`), so this join is short.
    if (filler_.joinable()) filler_.join();
    filler_ = Background::start(
        "lumeda-shell-fill",
        [state = state_, onReady = std::move(onReady)](std::stop_token) {
          try {
            state->get();
          } catch (...) {
            Background::ignoreFailure(std::current_exception());
          }
          state->filling.store(false);
          if (state->filled() && onReady) onReady();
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
  // Joined when the cache goes: a fill left running past the session would
  // still be inside the client while the process takes its statics down.
  std::jthread filler_;
};

}  // namespace lumeda
