// The parts plugged into a session's seams.

#include <gtest/gtest.h>

#include "session/SessionFixture.h"
#include "turns/SessionApprovals.h"
#include "turns/Turns.h"

namespace lumeda {
namespace {

using SessionApprovalsTest = test::SessionFixture;

TEST_F(SessionApprovalsTest, PlugsTheSeams) {
  auto parts = SessionApprovals::plug(*session);
  Interactive::Hooks& hooks = session->hooks();
  ASSERT_TRUE(hooks.approve && hooks.keepRule && hooks.drainApprovals && hooks.closeApprovals &&
              hooks.followAtPrompt);
  EXPECT_EQ(hooks.report, parts->report);
  // A request answered at the prompt's next pass.
  std::optional<Approval> answer;
  std::thread command([&] {
    answer = hooks.approve(RunRequest{"echo hello", std::nullopt, std::nullopt, false, std::nullopt},
                           Decision{Verdict::ASK, "Asks.", std::nullopt});
  });
  for (int i = 0; i < 2000 && session->approvals.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  terminal->press("a", 1);
  hooks.drainApprovals();
  command.join();
  EXPECT_EQ(answer, Approval::once());
  // Close-down: later requests are declined at once, and the command
  // threads' hooks still work after the session's parts are let go.
  hooks.closeApprovals();
  auto approve = hooks.approve;
  parts.reset();
  EXPECT_EQ(approve(RunRequest{"ls", std::nullopt, std::nullopt, false, std::nullopt},
                    Decision{Verdict::ASK, "Asks.", std::nullopt}),
            Approval::declined());
}

// With the turn driver lent: its turns ask approvals and questions through
// the parts, and a session followed at the prompt runs its key loop, which
// ends once the session has finished (a thread stands in for the viewer).
TEST_F(SessionApprovalsTest, LentToTheTurnDriver) {
  auto parts = SessionApprovals::plug(*session);
  Turns turns(*session);
  parts->lend(turns);
  EXPECT_TRUE(turns.seams().ask && turns.seams().answerQuestions);
  region();
  auto viewed = [](bool working) {
    return std::make_shared<const Subagent>("s-x", "Scout", "Looking", true, 1, 10, 2, std::nullopt,
                                            working);
  };
  session->viewing.store(std::make_shared<const std::string>("s-x"));
  session->viewed.store(viewed(true));
  std::thread viewer([&] {
    for (int i = 0; i < 2000 && !session->promptFollow.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session->viewed.store(viewed(false));
  });
  session->hooks().followAtPrompt();
  viewer.join();
  EXPECT_FALSE(session->promptFollow.load());
  EXPECT_EQ(session->phase.load(), Phase::OTHER);
  EXPECT_FALSE(terminal->isRaw());
}

}  // namespace
}  // namespace lumeda
