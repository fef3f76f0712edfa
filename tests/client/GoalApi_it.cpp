// Goals against the fake server: documents and variables, the sentence for a
// server without goals, the read after a start that answers no goal, and the
// model list that never fails.

#include <gtest/gtest.h>

#include "base/LumedaException.h"
#include "client/GoalApi.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"

namespace lumeda {
namespace {

using fake::Answer;
using fake::ApiScenario;
using fake::FakeServer;
using FJson = fake::Json;

class GoalApiIt : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(scenario.mismatches(), std::vector<std::string>{}); }

  FakeServer server;
  ApiScenario scenario{server};
  LumedaClient client{server.url()};
  GoalApi goals{client};
};

TEST_F(GoalApiIt, StartReadStopSendTheirDocumentsAndVariables) {
  EXPECT_EQ(goals.current("c1"), std::nullopt);
  auto started =
      goals.start("c1", GoalRequest("Green tests", "ctest passes", 5, "the judge"), "m1");
  EXPECT_EQ(started, GoalState("Green tests", "ctest passes", 0, 5, "RUNNING", std::nullopt));
  EXPECT_EQ(goals.current("c1"), started);
  goals.stop("c1");
  EXPECT_EQ(goals.current("c1")->status(), "STOPPED");
  EXPECT_EQ(
      scenario.callLines(),
      (std::vector<std::string>{
          R"(ChatGoal {"chatId":"c1"})",
          R"(StartChatGoal {"chatId":"c1","input":{"goal":"Green tests","condition":"ctest passes","maxIterations":5,"reviewerModelId":"m1"}})",
          R"(ChatGoal {"chatId":"c1"})", R"(StopChatGoal {"chatId":"c1"})",
          R"(ChatGoal {"chatId":"c1"})"}));
}

TEST_F(GoalApiIt, AStartWithoutMaximumOrJudgeSendsOnlyGoalAndCondition) {
  goals.start("c1", GoalRequest("g", "c", std::nullopt, "named judge"), std::nullopt);
  EXPECT_EQ(scenario.callLines(), std::vector<std::string>{
                        R"(StartChatGoal {"chatId":"c1","input":{"goal":"g","condition":"c"}})"});
}

TEST_F(GoalApiIt, AStartAnsweredWithoutAGoalReadsItAgain) {
  scenario.answer("StartChatGoal", Answer::data(FJson{{"startChatGoal", nullptr}}));
  scenario.answer("ChatGoal", Answer::data(FJson{{"chatGoal", {{"goal", "g"}, {"iteration", 1}}}}));
  EXPECT_EQ(goals.start("c1", GoalRequest("g", "c", std::nullopt, std::nullopt), std::nullopt),
            GoalState("g", "", 1, std::nullopt, "RUNNING", std::nullopt));
  EXPECT_EQ(scenario.callLines(), (std::vector<std::string>{
                        R"(StartChatGoal {"chatId":"c1","input":{"goal":"g","condition":"c"}})",
                        R"(ChatGoal {"chatId":"c1"})"}));

  scenario.answer("ChatGoal", Answer::data(FJson{{"chatGoal", "not an object"}}));
  scenario.answer("StartChatGoal", Answer::data(FJson::object()));
  EXPECT_EQ(goals.start("c1", GoalRequest("g", "c", std::nullopt, std::nullopt), std::nullopt),
            std::nullopt);
}

TEST_F(GoalApiIt, AServerWithoutGoalsSaysSoInOneSentence) {
  scenario.offerGoals(false);
  struct Row {
    const char* name;
    std::function<void()> run;
  };
  const Row rows[] = {
      {"current", [&] { goals.current("c1"); }},
      {"start", [&] { goals.start("c1", GoalRequest("g", "c", 3, std::nullopt), std::nullopt); }},
      {"stop", [&] { goals.stop("c1"); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    try {
      r.run();
      ADD_FAILURE() << "no failure";
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.message(), "This server does not offer goals yet.");
      EXPECT_EQ(e.status(), 0);
      EXPECT_EQ(e.code(), std::nullopt);
    }
  }
}

TEST_F(GoalApiIt, OtherRefusalsKeepTheirMessageStatusAndCode) {
  scenario.answer("ChatGoal", Answer::error("The chat is busy.", "CONFLICT"));
  try {
    goals.current("c1");
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "The chat is busy.");
    EXPECT_EQ(e.status(), 200);
    EXPECT_EQ(e.code(), std::optional<std::string>("CONFLICT"));
  }
  scenario.answer("StopChatGoal", Answer::json(FJson{{"detail", "Goal service down"}}, 503));
  try {
    goals.stop("c1");
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "Goal service down");
    EXPECT_EQ(e.status(), 503);
  }
}

TEST_F(GoalApiIt, ModelsNeverFail) {
  EXPECT_EQ(goals.models("w1"), (std::vector<Model>{Model("m1", "Judge"), Model("m2", "Fast")}));
  EXPECT_EQ(scenario.callLines(), std::vector<std::string>{R"(Models {"workspaceId":"w1"})"});

  struct Row {
    const char* name;
    Answer answer;
    std::vector<Model> expected;
  };
  const Row rows[] = {
      {"missing name",
       Answer::data(
           FJson{{"models", FJson::array({{{"id", "m1"}}, {{"id", "m2"}, {"name", nullptr}}})}}),
       {Model("m1", "model"), Model("m2", "model")}},
      {"one without id",
       Answer::data(
           FJson{{"models", FJson::array({{{"id", "m1"}, {"name", "A"}}, {{"name", "B"}}})}}),
       {}},
      {"absent list", Answer::data(FJson::object()), {}},
      {"refused", Answer::error("Validation error (FieldUndefined@[models])"), {}},
      {"server error", Answer::text("down", "text/plain", 500), {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    scenario.answer("Models", r.answer);
    EXPECT_EQ(goals.models("w1"), r.expected);
  }
  LumedaClient away("http://127.0.0.1:1");
  EXPECT_TRUE(GoalApi(away).models("w1").empty());
}

}  // namespace
}  // namespace lumeda
