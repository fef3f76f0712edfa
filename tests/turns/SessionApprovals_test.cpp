// The parts made for a session and joined to its turn driver.

#include <gtest/gtest.h>

#include "session/SessionFixture.h"
#include "turns/SessionApprovals.h"
#include "turns/Turns.h"

namespace lumeda {
namespace {

using SessionApprovalsTest = test::SessionFixture;

TEST_F(SessionApprovalsTest, ARequestIsAnsweredAtThePromptAndDeclinedAfterTheClose) {
  Turns turns(*session);
  auto parts = SessionApprovals::make(*session, turns);
  std::shared_ptr<Approvals> approvals = parts->approvals;
  // A request answered at the prompt's next pass.
  std::optional<Approval> answer;
  std::thread command([&] {
    answer = approvals->approve(
        RunRequest{"echo hello", std::nullopt, std::nullopt, false, std::nullopt},
        Decision{Verdict::ASK, "Asks.", std::nullopt});
  });
  for (int i = 0; i < 2000 && session->approvals.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  terminal->press("a", 1);
  approvals->drainApprovals();
  command.join();
  EXPECT_EQ(answer, Approval::once());
  // Close-down: later requests are declined at once, also from a command
  // thread that still holds the approvals after the session's parts are let go.
  approvals->closeApprovals();
  parts.reset();
  EXPECT_EQ(approvals->approve(RunRequest{"ls", std::nullopt, std::nullopt, false, std::nullopt},
                               Decision{Verdict::ASK, "Asks.", std::nullopt}),
            Approval::declined());
}

// Joined to the turn driver: a session followed at the prompt runs its key
// loop, which ends once the session has finished (a thread stands in for
// the viewer).
TEST_F(SessionApprovalsTest, TheFollowerRunsTheTurnDriversKeyLoop) {
  Turns turns(*session);
  auto parts = SessionApprovals::make(*session, turns);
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
  parts->follow->followAtPrompt();
  viewer.join();
  EXPECT_FALSE(session->promptFollow.load());
  EXPECT_EQ(session->phase.load(), Phase::OTHER);
  EXPECT_FALSE(terminal->isRaw());
}

}  // namespace
}  // namespace lumeda
