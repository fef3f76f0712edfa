#include "session/Cached.h"

#include "base/Interrupt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <stdexcept>
#include <thread>

namespace lumeda {
namespace {

using namespace std::chrono_literals;

// A fill that waits until the test lets it go.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  int calls = 0;
  void letGo() {
    std::lock_guard g(lock);
    open = true;
    changed.notify_all();
  }
  void pass() {
    std::unique_lock g(lock);
    ++calls;
    changed.notify_all();
    changed.wait_for(g, 10s, [&] { return open; });
  }
};

TEST(Cached, FillsOnceAndKeeps) {
  int calls = 0;
  Cached<int> cache([&] {
    ++calls;
    return std::vector<int>{1, 2};
  });
  EXPECT_EQ(cache.peek(), nullptr);
  EXPECT_EQ(cache.get(), (std::vector<int>{1, 2}));
  EXPECT_EQ(cache.get(), (std::vector<int>{1, 2}));
  EXPECT_EQ(calls, 1);
  ASSERT_NE(cache.peek(), nullptr);
  cache.set({3});
  EXPECT_EQ(*cache.peek(), std::vector<int>{3});
  cache.reset();
  EXPECT_EQ(cache.peek(), nullptr);
  EXPECT_EQ(cache.get(), (std::vector<int>{1, 2}));
  EXPECT_EQ(calls, 2);
}

TEST(Cached, EmptyListsAndFailures) {
  int calls = 0;
  Cached<int> kept([&] {
    ++calls;
    return std::vector<int>{};
  });
  kept.get();
  kept.get();
  EXPECT_EQ(calls, 1);  // an empty answer is an answer

  calls = 0;
  Cached<int> askedAgain([&] {
    ++calls;
    return std::vector<int>{};
  }, false);
  askedAgain.get();
  askedAgain.get();
  EXPECT_EQ(askedAgain.peek(), nullptr);
  EXPECT_EQ(calls, 2);

  bool fail = true;
  Cached<int> failing([&] {
    if (fail) throw std::runtime_error("down");
    return std::vector<int>{7};
  });
  EXPECT_THROW(failing.get(), std::runtime_error);
  EXPECT_EQ(failing.peek(), nullptr);
  fail = false;
  EXPECT_EQ(failing.get(), std::vector<int>{7});
}

TEST(Cached, PrefetchFillsInTheBackgroundOnce) {
  auto gate = std::make_shared<Gate>();
  Cached<int> cache([gate] {
    gate->pass();
    return std::vector<int>{5};
  });
  std::promise<void> ready;
  cache.prefetch([&] { ready.set_value(); });
  cache.prefetch([] { ADD_FAILURE() << "a second fill"; });
  EXPECT_EQ(cache.peek(), nullptr);  // the look never waits
  gate->letGo();
  ASSERT_EQ(ready.get_future().wait_for(10s), std::future_status::ready);
  ASSERT_NE(cache.peek(), nullptr);
  EXPECT_EQ(*cache.peek(), std::vector<int>{5});
  EXPECT_EQ(gate->calls, 1);
  cache.prefetch([] { ADD_FAILURE() << "already filled"; });
}

TEST(Cached, GetWaitsForTheRunningFill) {
  auto gate = std::make_shared<Gate>();
  Cached<int> cache([gate] {
    gate->pass();
    return std::vector<int>{9};
  });
  std::promise<void> ready;
  cache.prefetch([&] { ready.set_value(); });
  auto got = std::async(std::launch::async, [&] { return cache.get(); });
  std::this_thread::sleep_for(50ms);
  gate->letGo();
  EXPECT_EQ(got.get(), std::vector<int>{9});
  ready.get_future().wait_for(10s);
  EXPECT_EQ(gate->calls, 1);
}

TEST(Cached, FillForAListThatWasResetIsDropped) {
  auto gate = std::make_shared<Gate>();
  auto answer = std::make_shared<std::atomic<int>>(1);
  Cached<int> cache([gate, answer] {
    gate->pass();
    return std::vector<int>{answer->load()};
  });
  std::promise<void> landed;
  cache.prefetch([&] { landed.set_value(); });
  {  // until the fill runs
    std::unique_lock g(gate->lock);
    ASSERT_TRUE(gate->changed.wait_for(g, 10s, [&] { return gate->calls == 1; }));
  }
  cache.reset();  // the agent changed while the old skills were on their way
  gate->letGo();
  // The old fill lands and is dropped, so no refresh follows either.
  EXPECT_EQ(landed.get_future().wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(cache.peek(), nullptr);
  answer->store(2);
  EXPECT_EQ(cache.get(), std::vector<int>{2});
}

TEST(Cached, DroppingTheCacheStopsAHangingFill) {
  auto started = std::make_shared<std::promise<void>>();
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  auto begin = std::chrono::steady_clock::now();
  {
    Cached<int> cache([started, stopped] {
      started->set_value();
      // A request that would hang: waits end when the thread is stopped.
      if (!Interrupt::sleep(60s)) stopped->store(true);
      return std::vector<int>{1};
    });
    cache.prefetch([] {});
    ASSERT_EQ(started->get_future().wait_for(10s), std::future_status::ready);
  }
  EXPECT_TRUE(stopped->load());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
}

}  // namespace
}  // namespace lumeda
