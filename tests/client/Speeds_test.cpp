#include "client/Speeds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lumeda {
namespace {

class SpeedsTest : public ::testing::Test {
 protected:
  int64_t now_ = 0;
  Speeds speeds_{[this] { return now_; }};

  void readAt(int64_t ms, int64_t count) {
    now_ = ms;
    speeds_.read(count);
  }
};

TEST_F(SpeedsTest, NewMeterSaysNothing) {
  EXPECT_EQ(speeds_.said(), std::nullopt);
  EXPECT_EQ(speeds_.eval(), std::nullopt);
  EXPECT_EQ(speeds_.decode(), std::nullopt);
}

TEST_F(SpeedsTest, EvalRateFromTheWindowStart) {
  readAt(0, 0);
  readAt(200, 500);  // inside the first 300 ms: no rate yet
  EXPECT_EQ(speeds_.eval(), std::nullopt);
  EXPECT_EQ(speeds_.said(), std::nullopt);
  readAt(1000, 1500);
  EXPECT_EQ(speeds_.eval(), 1500.0);
  EXPECT_EQ(speeds_.said(), "eval 1.5k t/s");
  // The window does not slide: the average runs from its start.
  readAt(2000, 2000);
  EXPECT_EQ(speeds_.eval(), 1000.0);
}

TEST_F(SpeedsTest, CountGoingBackStartsANewWindowAndKeepsTheOldRate) {
  readAt(0, 0);
  readAt(1000, 1500);
  ASSERT_EQ(speeds_.eval(), 1500.0);
  readAt(2000, 100);  // a new prompt
  readAt(2200, 400);
  EXPECT_EQ(speeds_.eval(), 1500.0);
  readAt(2500, 400);  // 300 ms into the new window: (400 - 100) * 1000 / 500
  EXPECT_EQ(speeds_.eval(), 600.0);
}

TEST_F(SpeedsTest, CountEqualToWindowStartLeavesRate) {
  readAt(0, 0);
  readAt(1000, 1500);
  readAt(1100, 50);  // new window at 50
  readAt(1500, 50);  // 400 ms later, nothing read
  EXPECT_EQ(speeds_.eval(), 1500.0);
}

TEST_F(SpeedsTest, DecodeParts) {
  struct Case {
    double rate;
    const char* want;
  };
  const Case cases[] = {
      {42.37, "decode 42.4 t/s"}, {99.95, "decode 100.0 t/s"}, {0.05, "decode 0.1 t/s"},
      {100.0, "decode 100 t/s"},  {153.9, "decode 153 t/s"},   {7.25, "decode 7.3 t/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    speeds_.decoded(c.rate);
    EXPECT_EQ(speeds_.said(), c.want);
  }
}

TEST_F(SpeedsTest, BothPartsEvalFirst) {
  readAt(0, 0);
  readAt(1000, 1500);
  speeds_.decoded(42.37);
  EXPECT_EQ(speeds_.said(), "eval 1.5k t/s · decode 42.4 t/s");
}

TEST_F(SpeedsTest, AfterDecodedTheNextReadingStartsAWindow) {
  readAt(0, 0);
  readAt(1000, 1500);
  speeds_.decoded(10);
  readAt(5000, 2000);  // larger than before, but a new window
  readAt(5100, 3000);  // 100 ms in: no new rate
  EXPECT_EQ(speeds_.eval(), 1500.0);
  readAt(5500, 3000);  // (3000 - 2000) * 1000 / 500
  EXPECT_EQ(speeds_.eval(), 2000.0);
  EXPECT_EQ(speeds_.decode(), 10.0);
}

TEST_F(SpeedsTest, SmallAndHugeRates) {
  readAt(0, 0);
  readAt(1000, 999);
  EXPECT_EQ(speeds_.said(), "eval 999 t/s");
  readAt(0, 0);  // back to zero: new window
  readAt(400, 4'000'000'000'000'000'000);
  EXPECT_EQ(speeds_.said(), "eval 9223372036854.8M t/s");
}

// The status bar reads the text while the stream's thread feeds the meter.
TEST(SpeedsThreadsTest, SaidWhileFed) {
  std::atomic<int64_t> now{0};
  Speeds speeds([&] { return now.load(); });
  std::atomic<bool> done{false};
  std::thread drawer([&] {
    for (int i = 0; i < 1'000'000 && !done; ++i) {
      auto s = speeds.said();
      if (s && s->empty()) ADD_FAILURE() << "empty text";
    }
  });
  for (int i = 0; i < 20000; ++i) {
    now += 50;
    speeds.read(i * 10);
    if (i % 100 == 99) speeds.decoded(i);
  }
  done = true;
  drawer.join();
  EXPECT_TRUE(speeds.said().has_value());
}

}  // namespace
}  // namespace lumeda
