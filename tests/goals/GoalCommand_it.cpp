// /goal against the fake server's goals world: showing, starting and
// stopping a goal, the reviewer picked among the workspace's models, and
// the refusals, each with what the server was asked.

#include <gtest/gtest.h>

#include <atomic>

#include "GoalFixture.h"

namespace lumeda::test {
namespace {

using GoalCommand = GoalIt;
using fake::Json;

TEST_F(GoalCommand, BeforeTheChatStartedNothingIsAskedOfTheServer) {
  start();
  EXPECT_EQ(refusal([&] { goals->goal(std::nullopt); }),
            "No goal: this conversation has not started.");
  EXPECT_EQ(refusal([&] { goals->goal(std::string("")); }),
            "No goal: this conversation has not started.");
  EXPECT_EQ(refusal([&] { goals->goal(std::string("STOP")); }), "There is no goal to stop.");
  EXPECT_EQ(refusal([&] { goals->goal(std::string("stop")); }), "There is no goal to stop.");
  for (const char* op : {"ChatGoal", "StopChatGoal", "StartChatGoal", "StartChat"}) {
    SCOPED_TRACE(op);
    EXPECT_TRUE(calls(op).empty());
  }
}

TEST_F(GoalCommand, StartSendsOnlyWhatWasTypedAndFollowsAtOnce) {
  start();
  world->metAt(1);
  goals->goal(std::string("a until b"));
  ASSERT_EQ(calls("StartChatGoal").size(), 1u);
  const auto call = calls("StartChatGoal")[0];
  EXPECT_EQ(call.variables["input"], (Json{{"goal", "a"}, {"condition", "b"}}));
  EXPECT_EQ(call.variables["chatId"], "c101");
  EXPECT_EQ(calls("StartChat").size(), 1u);  // the chat was opened for the goal
  EXPECT_TRUE(saidLine("◆ Goal set: a · until b · at most the server's default iterations"))
      << testing::PrintToString(said());
  EXPECT_EQ(verdicts(), (std::vector<std::string>{"◆ Goal · iteration 1 of ∞ · met"}));
  EXPECT_EQ(world->streams(), 1);
  ASSERT_NE(session->goalState.load(), nullptr);
  EXPECT_EQ(session->goalState.load()->status(), "MET");
  EXPECT_TRUE(calls("Models").empty());  // no reviewer, no models asked for
}

TEST_F(GoalCommand, MaximumAndReviewerGoToTheServerByTheModelsId) {
  start();
  world->metAt(1);
  goals->goal(std::string("tidy up until lint is clean max 3 reviewer 2"));
  ASSERT_EQ(calls("StartChatGoal").size(), 1u);
  EXPECT_EQ(calls("StartChatGoal")[0].variables["input"],
            (Json{{"goal", "tidy up"},
                  {"condition", "lint is clean"},
                  {"maxIterations", 3},
                  {"reviewerModelId", "m2"}}));
  EXPECT_TRUE(saidLine("◆ Goal set: tidy up · until lint is clean · at most 3 iterations · "
                       "judged by Big Model"))
      << testing::PrintToString(said());
  EXPECT_EQ(verdicts(), (std::vector<std::string>{"◆ Goal · iteration 1 of 3 · met"}));
}

TEST_F(GoalCommand, RefusalsStartNothing) {
  start();
  struct Case {
    const char* typed;
    const char* message;
  };
  const Case cases[] = {
      {"a until b reviewer nobody", "No model \"nobody\" in this workspace."},
      {"a until b reviewer 3", "No model \"3\" in this workspace."},
      {"a until b max 101", "max is between 1 and 100."},
      {"just do it", "Say when it is done: /goal <what> until <condition> [max <n>] [reviewer "
                     "<model>]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(refusal([&] { goals->goal(std::string(c.typed)); }), c.message);
  }
  EXPECT_TRUE(calls("StartChatGoal").empty());
  EXPECT_TRUE(calls("StartChat").empty());
  EXPECT_EQ(world->streams(), 0);
}

TEST_F(GoalCommand, AServerWithoutGoalsSaysSo) {
  start();
  world->offerGoals(false);
  EXPECT_EQ(refusal([&] { goals->goal(std::string("a until b")); }),
            "This server does not offer goals yet.");
  EXPECT_EQ(refusal([&] { goals->goal(std::nullopt); }), "This server does not offer goals yet.");
  EXPECT_EQ(refusal([&] { goals->goal(std::string("stop")); }),
            "This server does not offer goals yet.");
  EXPECT_EQ(session->goalState.load(), nullptr);
  EXPECT_EQ(world->streams(), 0);
}

TEST_F(GoalCommand, ShowSaysTheStateWithItsLabelsAndKeepsIt) {
  start();
  main->open();
  goals->goal(std::nullopt);
  EXPECT_EQ(said().back(),
            "No goal on this chat. /goal <what> until <condition> [max <n>] [reviewer <model>]");
  EXPECT_EQ(session->goalState.load(), nullptr);

  world->goal(state(2, 3, "RUNNING", "two tests\n\tstill \x1b[31mred"));
  goals->goal(std::nullopt);
  const std::vector<std::string> lines = said();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"Goal · running · iteration 2/3", "  work at  ship it",
                                      "  until    CI is green",
                                      "  feedback two tests still ␛[31mred"}));
  ASSERT_NE(session->goalState.load(), nullptr);
  EXPECT_EQ(session->goalState.load()->iteration(), 2);
  EXPECT_EQ(world->streams(), 0);  // showing follows nothing

  world->goal(state(4, std::nullopt, "EXHAUSTED"));
  goals->goal(std::nullopt);
  EXPECT_EQ(said().back(), "  until    CI is green");  // no feedback, no feedback row
  EXPECT_TRUE(saidLine("Goal · exhausted · iteration 4/∞"));
}

TEST_F(GoalCommand, StopAsksTheServerAndKeepsWhatIsLeft) {
  start();
  main->open();
  world->goal(state(1, 5, "RUNNING"));
  goals->goal(std::string("Stop"));
  EXPECT_EQ(calls("StopChatGoal").size(), 1u);
  EXPECT_EQ(said().back(), "Goal stopped.");
  ASSERT_NE(session->goalState.load(), nullptr);
  EXPECT_EQ(session->goalState.load()->status(), "STOPPED");

  world->goal(nullptr);
  goals->goal(std::string("stop"));
  EXPECT_EQ(session->goalState.load(), nullptr);
}

TEST_F(GoalCommand, AFailedModelListIsAskedAgainAndAnotherWorkspaceHasItsOwn) {
  start();
  world->metAt(1);
  std::atomic<int> refusals{1};
  api.answer("Models", [&](const fake::GraphqlCall& call) {
    if (refusals.fetch_sub(1) > 0) return fake::Answer::error("Models are resting.");
    if (call.variables.value("workspaceId", "") == "w2")
      return fake::Answer::data(Json{{"models", Json::array({{{"id", "m7"}, {"name", "Lab Judge"}},
                                                             {{"id", "m8"}, {"name", "Lab Big"}}})}});
    return fake::Answer::data(Json{{"models", Json::array({{{"id", "m1"}, {"name", "Judge"}},
                                                           {{"id", "m2"}, {"name", "Big Model"}}})}});
  });
  EXPECT_EQ(refusal([&] { goals->goal(std::string("a until b reviewer 2")); }),
            "No model \"2\" in this workspace.");
  goals->goal(std::string("a until b reviewer 2"));
  goals->goal(std::string("c until d reviewer judge"));

  inWorkspace("w2", "Lab");
  goals->goal(std::string("e until f reviewer 1"));
  goals->goal(std::string("g until h reviewer big"));

  std::vector<std::string> sent;
  for (const auto& call : calls("StartChatGoal"))
    sent.push_back(call.variables["input"].value("reviewerModelId", ""));
  EXPECT_EQ(sent, (std::vector<std::string>{"m2", "m1", "m7", "m8"}));
  std::vector<std::string> asked;
  for (const auto& call : calls("Models")) asked.push_back(call.variables.value("workspaceId", ""));
  EXPECT_EQ(asked, (std::vector<std::string>{"w1", "w1", "w2"}));
}

}  // namespace
}  // namespace lumeda::test
