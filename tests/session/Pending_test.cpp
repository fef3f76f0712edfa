// A command waiting for the person's approval on a thread that is asked to
// stop (the Shell's end) does not wait for ever: it is declined.

#include "session/Pending.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "base/Background.h"

namespace lumeda {
namespace {

TEST(PendingTest, AStoppedWaitIsDeclinedAndAnAnswerStillCounts) {
  for (bool answered : {false, true}) {
    SCOPED_TRACE(answered ? "answered" : "stopped");
    auto pending = std::make_shared<const Pending>(
        RunRequest{"ls", std::nullopt, std::nullopt, false, std::nullopt},
        Decision{Verdict::ASK, "asks", std::nullopt});
    std::optional<Approval> got;
    std::promise<void> waiting;
    {
      Threads owner;
      owner.start("lumeda-test-wait", [&](std::stop_token) {
        waiting.set_value();
        got = pending->wait();
      });
      waiting.get_future().wait();
      if (answered) {
        pending->complete(Approval::once());
        ASSERT_TRUE(owner.waitFor(std::chrono::seconds(20)));
      }
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, answered ? Approval::once() : Approval::declined());
  }
}

}  // namespace
}  // namespace lumeda
