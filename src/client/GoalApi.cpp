#include "client/GoalApi.h"

#include "base/Background.h"
#include "base/LumedaException.h"
#include "base/Regex.h"

namespace lumeda {

namespace {

constexpr std::string_view CHAT_GOAL =
    "query ChatGoal($chatId: ID!) { chatGoal(chatId: $chatId) { goal condition iteration "
    "maxIterations status lastFeedback } }";
constexpr std::string_view START_CHAT_GOAL =
    "mutation StartChatGoal($chatId: ID!, $input: StartChatGoalInput!) { startChatGoal(chatId: "
    "$chatId, input: $input) { goal condition iteration maxIterations status lastFeedback } }";
constexpr std::string_view STOP_CHAT_GOAL =
    "mutation StopChatGoal($chatId: ID!) { stopChatGoal(chatId: $chatId) { goal condition "
    "iteration maxIterations status lastFeedback } }";
constexpr std::string_view MODELS =
    "query Models($workspaceId: ID!) { models(workspaceId: $workspaceId) { id name } }";

JsonNode chatVars(std::string_view chatId) {
  JsonNode v = Json::obj();
  v["chatId"] = std::string(chatId);
  return v;
}

}  // namespace

bool GoalApi::notOffered(const std::optional<std::string>& message) {
  if (!message) return false;
  // Case-insensitive throughout; "." stops at any kind of line break.
  static const Regex schemaError(
      "(*ANY)(?i)(FieldUndefined|Field '?\\w*Goal'? in type|Unknown type '?ChatGoal|"
      "Validation error.*Goal|undefined.*Goal)");
  try {
    return schemaError.contains(*message);
  } catch (const RegexError&) {
    // Only a match limit ends here; such a message is no schema error we know.
    return false;
  }
}

JsonNode GoalApi::call(std::string_view query, const JsonNode& variables) {
  try {
    return client_.graphql(query, variables);
  } catch (const LumedaException& e) {
    if (notOffered(e.message())) throw LumedaException(std::string(NOT_OFFERED), 0);
    throw;
  }
}

GoalState GoalApi::stateOf(const JsonNode& node) {
  return GoalState(str(node, "goal").value_or(""), str(node, "condition").value_or(""),
                   intOf(node, "iteration").value_or(0), intOf(node, "maxIterations"),
                   str(node, "status").value_or("RUNNING"), str(node, "lastFeedback"));
}

std::optional<GoalState> GoalApi::current(std::string_view chatId) {
  JsonNode data = call(CHAT_GOAL, chatVars(chatId));
  const JsonNode* goal = member(data, "chatGoal");
  if (!goal || !goal->is_object()) return std::nullopt;
  return stateOf(*goal);
}

std::optional<GoalState> GoalApi::start(std::string_view chatId, const GoalRequest& request,
                                        const std::optional<std::string>& reviewerModelId) {
  JsonNode input = Json::obj();
  input["goal"] = request.goal();
  input["condition"] = request.condition();
  if (request.max()) input["maxIterations"] = *request.max();
  if (reviewerModelId) input["reviewerModelId"] = *reviewerModelId;
  JsonNode variables = chatVars(chatId);
  variables["input"] = input;
  JsonNode data = call(START_CHAT_GOAL, variables);
  const JsonNode* goal = member(data, "startChatGoal");
  if (goal && goal->is_object()) return stateOf(*goal);
  return current(chatId);
}

void GoalApi::stop(std::string_view chatId) { call(STOP_CHAT_GOAL, chatVars(chatId)); }

std::vector<Model> GoalApi::models(std::string_view workspaceId) {
  try {
    JsonNode variables = Json::obj();
    variables["workspaceId"] = std::string(workspaceId);
    JsonNode data = client_.graphql(MODELS, variables);
    std::vector<Model> out;
    for (const auto& m : list(data, "models")) {
      auto id = str(m, "id");
      if (!id) throw MalformedAnswer("The server's model has no id.");
      out.emplace_back(*id, str(m, "name").value_or("model"));
    }
    return out;
  } catch (...) {
    // Nothing to choose from is the quiet answer; /goal then works without a judge.
    Background::ignoreFailure(std::current_exception());
    return {};
  }
}

}  // namespace lumeda
