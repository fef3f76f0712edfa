// Stopping a followed goal by key: Esc, Ctrl+C and an arrow key, a refused
// stop tried again, and the key watcher gone before the follow returns.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "GoalFixture.h"

namespace lumeda::test {
namespace {

using GoalKeys = GoalIt;
using namespace std::chrono_literals;

TEST_F(GoalKeys, EscCtrlCAndAnArrowStopTheGoal) {
  struct Case {
    const char* name;
    const char* bytes;
  };
  const Case cases[] = {{"Esc", "\x1b"}, {"Ctrl+C", "\x03"}, {"Up", "\x1b[A"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    api.clear();
    terminal = std::make_shared<PipeTerminal>();
    start();
    world->timing(0ms, 20ms, 60'000ms);  // the round lasts until stopped
    std::thread follow = goalAside("a until b max 3");
    ASSERT_TRUE(eventually([&] { return world->streams() == 1 && shows("thinking"); }));
    terminal->keyIn(c.bytes);
    follow.join();
    EXPECT_EQ(api.calls("StopChatGoal").size(), 1u);
    EXPECT_TRUE(shows("■ Goal stopped"));
    EXPECT_EQ(verdicts().back(),
              "◆ Goal · iteration 1 of 3 · stopped - iteration 1: tests still red");
    EXPECT_EQ(world->streams(), 1);
    EXPECT_FALSE(terminal->isRaw());
    // Nothing of the key is left for the next prompt.
    EXPECT_EQ(terminal->keys().read(200), TtyInput::EXPIRED);
  }
}

TEST_F(GoalKeys, ARefusedStopSaysSoAndTheNextKeyAsksAgain) {
  start(Variant::StopRefusedOnce);
  world->timing(0ms, 20ms, 60'000ms);
  std::thread follow = goalAside("a until b max 3");
  ASSERT_TRUE(eventually([&] { return world->streams() == 1 && shows("thinking"); }));
  terminal->keyIn("\x1b");
  const bool refusedShown = eventually([&] {
    return shows("■ Could not stop the goal: The goal is between iterations; try again.");
  });
  EXPECT_EQ(api.calls("StopChatGoal").size(), 1u);
  EXPECT_EQ(world->streams(), 1);  // the round goes on
  terminal->keyIn("\x03");
  follow.join();
  EXPECT_TRUE(refusedShown);
  EXPECT_EQ(api.calls("StopChatGoal").size(), 2u);
  EXPECT_TRUE(shows("■ Goal stopped"));
  EXPECT_EQ(verdicts().back(), "◆ Goal · iteration 1 of 3 · stopped - iteration 1: tests still red");
}

// A number for the calling thread, never given to another (a thread's id
// may come back once the thread is joined).
int threadSerial() {
  static std::atomic<int> next{0};
  thread_local const int serial = ++next;
  return serial;
}

// Keys through a pipe whose every wait is noted with the thread that waits.
class NotedKeys : public PipeTerminal {
 public:
  NotedKeys() {
    if (::pipe(fds_) != 0) throw std::runtime_error("no pipe");
    input_ = std::make_unique<TtyInput>(fds_[0], steadyMillis, [this](pollfd* fds, nfds_t n, int ms) {
      {
        std::lock_guard guard(lock_);
        readers_.push_back(threadSerial());
      }
      return ::poll(fds, n, ms);
    });
  }
  ~NotedKeys() override {
    input_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  TtyInput& keys() override { return *input_; }
  std::vector<int> readers() const {
    std::lock_guard guard(lock_);
    return readers_;
  }

 private:
  int fds_[2] = {-1, -1};
  std::unique_ptr<TtyInput> input_;
  mutable std::mutex lock_;
  std::vector<int> readers_;
};

TEST_F(GoalKeys, EachRoundsWatcherIsGoneBeforeTheNextReaderComes) {
  auto keys = std::make_shared<NotedKeys>();
  start(Variant::Plain, keys);
  world->metAt(3);
  world->timing(0ms, 150ms, 300ms);  // rounds long enough for several key reads
  goals->goal(std::string("a until b max 3"));
  const size_t atReturn = keys->readers().size();
  ASSERT_EQ(world->streams(), 3);

  // The prompt would read next: only this thread waits for keys now.
  EXPECT_EQ(keys->keys().read(300), TtyInput::EXPIRED);
  std::vector<int> readers = keys->readers();
  for (size_t i = atReturn; i < readers.size(); ++i)
    EXPECT_EQ(readers[i], threadSerial()) << "a reader still waited after the follow";

  // One watcher per round, and none of them waited again once another had.
  std::vector<int> order;
  for (size_t i = 0; i < atReturn; ++i)
    if (order.empty() || order.back() != readers[i]) order.push_back(readers[i]);
  EXPECT_EQ(order.size(), 3u) << atReturn << " waits";
  EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), order.size());
}

}  // namespace
}  // namespace lumeda::test
