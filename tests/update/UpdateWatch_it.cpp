// The session's start-up news and the hourly check against a fake release
// site: computed once, bounded waits, and a stop that ends them at once.

#include "update/UpdateWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fakeserver/FakeServer.h"
#include "fakeserver/ReleaseSite.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using fake::FakeServer;
using fake::ReleaseSite;
using namespace std::chrono_literals;

struct Watch : ::testing::Test {
  FakeServer server;
  ReleaseSite site{server};
  test::TempDir dir;
  std::shared_ptr<ConfigStore> store = std::make_shared<ConfigStore>(dir / "lumeda-shell.json");

  std::unique_ptr<UpdateWatch> watch(Platform::Env env = {}) {
    std::string url = server.url();
    std::filesystem::path exe = dir / "lumeda";
    return std::make_unique<UpdateWatch>(
        store, [url, exe] { return Updater(url, Installed{"linux-x64", exe}, "1.0.54", {}, false); },
        std::move(env));
  }
  void offerNewer() { site.offer(site.offerOf("1.0.55", "/files/lumeda", "x", "c2ln")); }
  size_t asked() { return server.requests("GET", "/api/clients/shell/latest").size(); }

  // Waits (bounded) for a condition.
  static bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = 10s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (ok()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return ok();
  }
};

TEST_F(Watch, StartingNewsIsComputedOnceForEveryReader) {
  offerNewer();
  auto w = watch();
  std::optional<UpdateNews> a, b;
  std::thread other([&] { b = w->startingNews(); });
  a = w->startingNews();
  other.join();
  EXPECT_EQ(a, (UpdateNews{"1.0.55", std::nullopt}));
  EXPECT_EQ(b, a);
  EXPECT_EQ(w->startingNews(), a);
  EXPECT_EQ(asked(), 1u);
  EXPECT_EQ(store->load().updateLatest, "1.0.55");
}

TEST_F(Watch, ALateSiteGivesNoNewsButIsStillNoted) {
  offerNewer();
  site.late(4s);
  auto w = watch();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(w->startingNews(), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // The check goes on by itself and notes what it found.
  EXPECT_TRUE(eventually([&] { return store->load().updateLatest == "1.0.55"; }));
  EXPECT_EQ(w->startingNews(), std::nullopt);
}

TEST_F(Watch, ChecksOffAskNothing) {
  offerNewer();
  auto w = watch({{"LUMEDA_SHELL_UPDATES", "0"}});
  EXPECT_EQ(w->startingNews(), std::nullopt);
  std::atomic<int> offered{0};
  w->lookForUpdate([&](const std::string&) { ++offered; });
  std::this_thread::sleep_for(300ms);
  w->stop();
  EXPECT_EQ(offered.load(), 0);
  EXPECT_EQ(asked(), 0u);
}

TEST_F(Watch, TheHourlyCheckAsksAgainWhenTheStartFoundNothing) {
  site.fail(500, "down");
  auto w = watch();
  EXPECT_EQ(w->startingNews(), std::nullopt);
  offerNewer();
  std::mutex lock;
  std::vector<std::string> offered;
  w->lookForUpdate([&](const std::string& newer) {
    std::lock_guard g(lock);
    offered.push_back(newer);
  });
  EXPECT_TRUE(eventually([&] {
    std::lock_guard g(lock);
    return !offered.empty();
  }));
  w->stop();
  EXPECT_EQ(offered, std::vector<std::string>{"1.0.55"});
  EXPECT_EQ(asked(), 2u);
}

TEST_F(Watch, WithNewsAtStartTheFirstPassIsNotForced) {
  offerNewer();
  auto w = watch();
  ASSERT_TRUE(w->startingNews());
  std::atomic<int> offered{0};
  w->lookForUpdate([&](const std::string&) { ++offered; });
  EXPECT_TRUE(eventually([&] { return offered.load() == 1; }));
  w->stop();
  // The pass compared the version the start-up noted instead of asking.
  EXPECT_EQ(asked(), 1u);
}

TEST_F(Watch, StopEndsChecksInFlightAtOnce) {
  offerNewer();
  site.late(20s);
  auto w = watch();
  EXPECT_EQ(w->startingNews(), std::nullopt);
  w->lookForUpdate([](const std::string&) {});
  ASSERT_TRUE(eventually([&] { return asked() == 2; }));
  auto start = std::chrono::steady_clock::now();
  w->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // A stopped check learnt nothing and notes nothing.
  EXPECT_EQ(store->load().updateCheckedAt, std::nullopt);
}

}  // namespace
}  // namespace lumeda
