// Threads kept by their owner, and an object reached from threads through a
// weak reference: nothing runs on, or reaches its object, past the owner.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "base/Background.h"
#include "base/Interrupt.h"
#include "base/Reach.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;

TEST(ThreadsTest, TheOwnersEndStopsAndJoinsEveryThread) {
  std::atomic<int> ended{0};
  {
    Threads threads;
    for (int i = 0; i < 3; ++i) {
      threads.start("lumeda-test-own", [&](std::stop_token) {
        // Waits on what the stop wakes: far longer than the test runs.
        Interrupt::sleep(60s);
        ++ended;
      });
    }
    EXPECT_EQ(threads.running(), 3u);
    EXPECT_FALSE(threads.waitFor(20ms));
  }
  EXPECT_EQ(ended.load(), 3);
  EXPECT_EQ(test::threadsNamed("lumeda-test-own"), 0u);
}

TEST(ThreadsTest, FinishedThreadsAreCollectedAndFailuresStayInside) {
  Threads threads;
  std::promise<std::string> failure;
  threads.start(
      "lumeda-test-fail", [](std::stop_token) { throw std::runtime_error("boom"); },
      [&](std::exception_ptr e) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          failure.set_value(x.what());
        }
      });
  EXPECT_EQ(failure.get_future().get(), "boom");
  ASSERT_TRUE(threads.waitFor(20s));
  EXPECT_EQ(threads.running(), 0u);
  // Starting again collects the finished one: no thread of that name is left.
  std::promise<void> second;
  threads.start("lumeda-test-next", [&](std::stop_token) { second.set_value(); });
  second.get_future().get();
  threads.join();
  EXPECT_EQ(test::threadsNamed("lumeda-test-fail"), 0u);
  EXPECT_EQ(test::threadsNamed("lumeda-test-next"), 0u);
}

// A thread started by one of the owner's own threads while the owner ends
// is stopped and joined too.
TEST(ThreadsTest, WorkStartedWhileEndingIsStoppedAndJoined) {
  std::atomic<bool> innerSlept{true};
  {
    Threads threads;
    threads.start("lumeda-test-outer", [&](std::stop_token token) {
      Interrupt::sleep(60s);
      if (!token.stop_requested()) return;
      threads.start("lumeda-test-inner",
                    [&](std::stop_token) { innerSlept = Interrupt::sleep(60s); });
    });
  }
  EXPECT_FALSE(innerSlept.load());
  EXPECT_EQ(test::threadsNamed("lumeda-test-inner"), 0u);
}

struct Counter {
  std::atomic<int> visits{0};
};

TEST(ReachTest, CloseWaitsForVisitsInFlightAndLaterOnesFindNothing) {
  auto object = std::make_unique<Counter>();
  auto reach = std::make_unique<Reach<Counter>>(*object);
  std::weak_ptr<Counter> weak = reach->weak();
  std::promise<void> inside;
  std::promise<void> leave;
  std::atomic<bool> touchedAfterLeave{false};
  std::jthread visitor([&] {
    std::shared_ptr<Counter> held = weak.lock();
    ASSERT_TRUE(held);
    inside.set_value();
    leave.get_future().wait();
    // Still the visitor's to use: close has not returned.
    ++held->visits;
    touchedAfterLeave = true;
  });
  inside.get_future().wait();
  auto closed = std::async(std::launch::async, [&] { reach->close(); });
  EXPECT_EQ(closed.wait_for(100ms), std::future_status::timeout);
  leave.set_value();
  ASSERT_EQ(closed.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(touchedAfterLeave.load());
  EXPECT_EQ(object->visits.load(), 1);
  visitor.join();
  // The object may go now: no visit reaches it any more.
  object.reset();
  EXPECT_FALSE(weak.lock());
  EXPECT_FALSE(reach->weak().lock());
}

}  // namespace
}  // namespace lumeda
