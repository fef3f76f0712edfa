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
