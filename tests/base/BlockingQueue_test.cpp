#include "base/BlockingQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace lumeda {
namespace {

using namespace std::chrono_literals;

TEST(BlockingQueueTest, PutFirstGoesAheadOfWhatWaits) {
  BlockingQueue<std::string> queue;
  queue.put("late");
  queue.putFirst("early");
  EXPECT_EQ(queue.poll(), "early");
  EXPECT_EQ(queue.poll(), "late");
  EXPECT_EQ(queue.poll(), std::nullopt);
}

TEST(BlockingQueueTest, AStoppedTakeGivesNothingAndAPutOneWakesIt) {
  BlockingQueue<std::string> queue;
  std::stop_source stop;
  std::optional<std::string> taken = std::string("not yet");
  std::thread waiting([&] { taken = queue.take(stop.get_token()); });
  std::this_thread::sleep_for(50ms);
  stop.request_stop();
  waiting.join();
  EXPECT_EQ(taken, std::nullopt);

  std::stop_source never;
  std::thread woken([&] { taken = queue.take(never.get_token()); });
  queue.put("heard");
  woken.join();
  EXPECT_EQ(taken, "heard");

  queue.put("left over");
  queue.clear();
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace lumeda
