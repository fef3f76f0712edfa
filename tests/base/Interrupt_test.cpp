#include "base/Interrupt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "base/Background.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;

TEST(InterruptTest, SleepWithoutTokenRunsItsTime) {
  EXPECT_FALSE(Interrupt::requested());
  EXPECT_TRUE(Interrupt::sleep(5ms));
}

TEST(InterruptTest, SleepEndsEarlyWhenStopped) {
  std::stop_source source;
  std::promise<bool> result;
  auto started = std::chrono::steady_clock::now();
  std::jthread sleeper([&] {
    Interrupt::Scope scope(source.get_token());
    result.set_value(Interrupt::sleep(30s));
  });
  std::this_thread::sleep_for(20ms);
  source.request_stop();
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(future.get());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(InterruptTest, AlreadyStoppedTokenAndScopeRestores) {
  std::stop_source source;
  source.request_stop();
  {
    Interrupt::Scope scope(source.get_token());
    EXPECT_TRUE(Interrupt::requested());
    EXPECT_FALSE(Interrupt::sleep(10s));
  }
  EXPECT_FALSE(Interrupt::requested());
}

TEST(BackgroundTest, NamedThreadAndFailureCaught) {
  std::promise<std::string> name;
  std::promise<std::string> failure;
  {
    std::jthread t = Background::start(
        "lumeda-shell-device",
        [&](std::stop_token) {
          name.set_value(ThreadName::get());
          throw std::runtime_error("boom");
        },
        [&](std::exception_ptr e) {
          try {
            std::rethrow_exception(e);
          } catch (const std::exception& ex) {
            failure.set_value(ex.what());
          }
        });
  }
  EXPECT_EQ(name.get_future().get(), "lumeda-shell-device");
  EXPECT_EQ(failure.get_future().get(), "boom");
}

// Work that both its thread's owner and another party may stop: either one
// ends the wait, and the thread's own token is bound again afterwards.
TEST(InterruptTest, AlsoStopsOnEitherToken) {
  for (bool byOwner : {true, false}) {
    SCOPED_TRACE(byOwner ? "the thread's owner" : "the other party");
    std::stop_source owner, other;
    std::promise<bool> slept;
    std::promise<bool> ownAfter;
    std::jthread t([&] {
      Interrupt::Scope scope(owner.get_token());
      {
        Interrupt::Also both(other.get_token());
        slept.set_value(Interrupt::sleep(30s));
      }
      ownAfter.set_value(Interrupt::requested());
    });
    std::this_thread::sleep_for(20ms);
    (byOwner ? owner : other).request_stop();
    auto result = slept.get_future();
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(result.get());
    EXPECT_EQ(ownAfter.get_future().get(), byOwner);
  }
  Interrupt::Also alone{std::stop_token()};
  EXPECT_TRUE(Interrupt::sleep(5ms));
}

TEST(BackgroundTest, StopReachesTheWork) {
  std::promise<bool> slept;
  {
    std::jthread t = Background::start("lumeda-test-stop", [&](std::stop_token) {
      slept.set_value(Interrupt::sleep(30s));
    });
    std::this_thread::sleep_for(10ms);
  }  // the jthread asks for the stop and joins
  EXPECT_FALSE(slept.get_future().get());
}

}  // namespace
}  // namespace lumeda
