// Following a running goal round after round: the verdicts, the pause
// between streams without "following", the failures of a round, the check
// after a turn, and the live region's rows.

#include <gtest/gtest.h>

#include <chrono>

#include "GoalFixture.h"

namespace lumeda::test {
namespace {

using GoalFollow = GoalIt;
using namespace std::chrono_literals;

TEST_F(GoalFollow, ThreeRoundsSayTheirVerdictsThenTheFollowEnds) {
  start();
  world->metAt(3);
  goals->goal(std::string("fix the build until tests pass max 3"));
  EXPECT_EQ(verdicts(),
            (std::vector<std::string>{
                "◆ Goal · iteration 1 of 3 · not met yet - iteration 1: tests still red",
                "◆ Goal · iteration 2 of 3 · not met yet - iteration 2: tests still red",
                "◆ Goal · iteration 3 of 3 · met"}));
  EXPECT_EQ(world->streams(), 3);
  // Each round's work is shown like a turn's answer.
  EXPECT_TRUE(saidLine("Working on iteration 2.")) << testing::PrintToString(said());
  EXPECT_EQ(session->phase.load(), Phase::OTHER);
  EXPECT_FALSE(terminal->isRaw());
  EXPECT_FALSE(region->active());
}

TEST_F(GoalFollow, ARoundThatChangesNothingSaysNoVerdict) {
  start();
  world->metAt(2);
  world->stall(1);
  goals->goal(std::string("a until b max 5"));
  EXPECT_EQ(world->streams(), 3);
  EXPECT_EQ(verdicts(),
            (std::vector<std::string>{
                "◆ Goal · iteration 1 of 5 · not met yet - iteration 1: tests still red",
                "◆ Goal · iteration 2 of 5 · met"}));
}

TEST_F(GoalFollow, OutOfIterationsEndsTheFollow) {
  start();
  goals->goal(std::string("a until b max 2"));
  EXPECT_EQ(verdicts().back(),
            "◆ Goal · iteration 2 of 2 · out of iterations - iteration 2: tests still red");
  EXPECT_EQ(world->streams(), 2);
}

TEST_F(GoalFollow, WithoutFollowingTheStreamIsOpenedAgainAfterASecond) {
  start(Variant::NoFollowing);
  world->metAt(3);
  goals->goal(std::string("a until b"));
  const auto times = world->streamTimes();
  ASSERT_EQ(times.size(), 3u);
  for (size_t i = 1; i < times.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(times[i] - times[i - 1], 1000ms);
  }
}

TEST_F(GoalFollow, WithFollowingTheNextRoundStartsAtOnce) {
  start();
  world->metAt(5);
  const auto began = std::chrono::steady_clock::now();
  goals->goal(std::string("a until b"));
  // Four pauses of a second would take four seconds; the rounds themselves
  // take a fraction of that, even on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 4000ms);
  EXPECT_EQ(world->streams(), 5);
}

TEST_F(GoalFollow, AFailedStreamSaysWhyAndTheFollowGoesOn) {
  start(Variant::FollowFails);
  world->metAt(1);
  goals->goal(std::string("a until b"));
  EXPECT_TRUE(saidLine("✗ The chat cannot be followed right now."))
      << testing::PrintToString(said());
  EXPECT_EQ(world->streams(), 2);
  EXPECT_EQ(verdicts(), (std::vector<std::string>{"◆ Goal · iteration 1 of ∞ · met"}));
}

TEST_F(GoalFollow, AnUnreadableGoalAfterARoundEndsTheFollowAndForgetsIt) {
  start(Variant::ReadRefused);
  goals->goal(std::string("a until b max 3"));
  EXPECT_EQ(world->streams(), 1);
  EXPECT_TRUE(verdicts().empty());
  EXPECT_EQ(session->goalState.load(), nullptr);
  EXPECT_EQ(session->phase.load(), Phase::OTHER);
}

TEST_F(GoalFollow, TheRegionShowsTheIterationBeingWorkedAt) {
  start();
  world->metAt(1);
  world->timing(300ms, 200ms, 0ms);
  goals->goal(std::string("a until b max 3"));
  // The state's iteration is 0 while the first iteration is worked at.
  EXPECT_TRUE(shows("Goal · iteration 1 of 3 · working"));
  EXPECT_TRUE(shows("Goal · iteration 1 of 3 · thinking"));
  EXPECT_FALSE(shows("Goal · iteration 0"));
}

TEST_F(GoalFollow, CheckAfterATurnFollowsAGoalThatMoved) {
  start();
  main->open();
  world->metAt(2);
  session->goalState.store(std::make_shared<const GoalState>("ship it", "CI is green", 0, 3,
                                                            "RUNNING", std::nullopt));
  world->goal(state(1, 3, "RUNNING", "one down"));
  goals->checkGoal();
  EXPECT_EQ(verdicts(), (std::vector<std::string>{
                            "◆ Goal · iteration 1 of 3 · not met yet - one down",
                            "◆ Goal · iteration 2 of 3 · met"}));
  EXPECT_EQ(world->streams(), 1);
}

TEST_F(GoalFollow, CheckAsksNothingWithoutARunningGoal) {
  start();
  main->open();
  goals->checkGoal();  // nothing kept
  session->goalState.store(
      std::make_shared<const GoalState>("g", "c", 2, 3, "MET", std::nullopt));
  goals->checkGoal();  // kept, but over
  EXPECT_TRUE(calls("ChatGoal").empty());

  // A running goal on a conversation without a chat asks nothing either.
  session->goalState.store(
      std::make_shared<const GoalState>("g", "c", 2, 3, "RUNNING", std::nullopt));
  inWorkspace("w1", "Home");
  goals->checkGoal();
  EXPECT_TRUE(calls("ChatGoal").empty());
  EXPECT_EQ(world->streams(), 0);
}

TEST_F(GoalFollow, CheckStaysQuietWhenTheServerFailsAndKeepsTheState) {
  start();
  main->open();
  auto kept = std::make_shared<const GoalState>("g", "c", 2, 3, "RUNNING", std::nullopt);
  session->goalState.store(kept);
  world->offerGoals(false);
  const size_t before = said().size();
  goals->checkGoal();
  EXPECT_EQ(calls("ChatGoal").size(), 1u);
  EXPECT_EQ(session->goalState.load(), kept);
  EXPECT_EQ(said().size(), before);

  // An unchanged running goal says nothing and is followed.
  world->offerGoals(true);
  world->goal(state(2, 3, "RUNNING"));
  world->metAt(3);
  goals->checkGoal();
  EXPECT_EQ(verdicts(), (std::vector<std::string>{"◆ Goal · iteration 3 of 3 · met"}));
}

TEST_F(GoalFollow, ATurnInTheMainChatChecksTheGoal) {
  start();
  turns->seams().checkGoal = [this] { goals->checkGoal(); };
  world->metAt(1);
  session->goalState.store(
      std::make_shared<const GoalState>("g", "c", 0, 2, "RUNNING", std::nullopt));
  world->goal(state(0, 2, "RUNNING"));
  turns->turn("hello");
  EXPECT_TRUE(saidLine("Noted.")) << testing::PrintToString(said());
  EXPECT_EQ(world->streams(), 1);
  EXPECT_EQ(verdicts(), (std::vector<std::string>{"◆ Goal · iteration 1 of 2 · met"}));
}

}  // namespace
}  // namespace lumeda::test
