// Goal answers as records, and the refusals that show a server has no goals.

#include "client/GoalApi.h"

#include <gtest/gtest.h>

namespace lumeda {
namespace {

TEST(GoalApiTest, StateOf) {
  struct Row {
    const char* json;
    GoalState expected;
  };
  const Row rows[] = {
      {"{}", GoalState("", "", 0, std::nullopt, "RUNNING", std::nullopt)},
      {R"({"goal":null,"condition":null,"iteration":null,"maxIterations":null,"status":null,
           "lastFeedback":null})",
       GoalState("", "", 0, std::nullopt, "RUNNING", std::nullopt)},
      {R"({"goal":"Green tests","condition":"ctest passes","iteration":3,"maxIterations":10,
           "status":"MET","lastFeedback":"All pass."})",
       GoalState("Green tests", "ctest passes", 3, 10, "MET", "All pass.")},
      {R"({"iteration":"3","maxIterations":"5"})",
       GoalState("", "", 0, std::nullopt, "RUNNING", std::nullopt)},
      {R"({"iteration":2.9,"maxIterations":7.5})",
       GoalState("", "", 2, 7, "RUNNING", std::nullopt)},
      {R"({"iteration":4294967297,"status":"PAUSED"})",
       GoalState("", "", 1, std::nullopt, "PAUSED", std::nullopt)},
      {R"({"goal":42,"lastFeedback":{"a":1}})",
       GoalState("42", "", 0, std::nullopt, "RUNNING", R"({"a":1})")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.json);
    EXPECT_EQ(GoalApi::stateOf(Json::parse(r.json)), r.expected);
  }
  EXPECT_TRUE(GoalApi::stateOf(Json::parse("{}")).running());
}

TEST(GoalApiTest, NotOffered) {
  struct Row {
    std::optional<std::string> message;
    bool expected;
  };
  const Row rows[] = {
      {"Validation error (FieldUndefined@[chatGoal]) : Field 'chatGoal' in type 'Query' is "
       "undefined",
       true},
      {"fieldundefined", true},
      {"FIELDUNDEFINED somewhere", true},
      {"Field 'startChatGoal' in type 'Mutation' is undefined", true},
      {"Field chatGoal in type Query", true},
      {"field stop_goal in type", true},
      {"Unknown type 'ChatGoal'", true},
      {"unknown type chatgoal", true},
      {"Validation error: the goal", true},
      {"VALIDATION ERROR of GOAL", true},
      {"something undefined about goals", true},
      {"Validation error\nGoal", false},
      {"undefined\r\nGoal", false},
      {"Validation error", false},
      {"The goal is already running.", false},
      {"Field 'chat' in type 'Query' is undefined", false},
      {"Field 'chat-Goal' in type", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.message.value_or("<none>"));
    EXPECT_EQ(GoalApi::notOffered(r.message), r.expected);
  }
}

}  // namespace
}  // namespace lumeda
