#pragma once
// Goals: a standing task of one chat that the server works at over several
// iterations until a judge model finds its condition met. Reads, starts and
// stops a chat's goal and lists the models that can judge one. A server
// without goals answers with schema errors; those become one sentence.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "client/GoalRequest.h"
#include "client/GoalState.h"
#include "client/LumedaClient.h"
#include "client/Model.h"

namespace lumeda {

class GoalApi {
 public:
  static constexpr std::string_view NOT_OFFERED = "This server does not offer goals yet.";

  // The client lives at least as long as the GoalApi.
  explicit GoalApi(LumedaClient& client) : client_(client) {}

  LumedaClient& client() const { return client_; }

  // The chat's goal, or nothing when it has none.
  std::optional<GoalState> current(std::string_view chatId);
  // The goal as started; read again when the answer holds none.
  std::optional<GoalState> start(std::string_view chatId, const GoalRequest& request,
                                 const std::optional<std::string>& reviewerModelId);
  void stop(std::string_view chatId);
  // Never fails: any failure, or any entry without an id, gives an empty list.
  std::vector<Model> models(std::string_view workspaceId);

  static GoalState stateOf(const JsonNode& node);
  // Whether a refusal's message shows that the server has no goals at all.
  static bool notOffered(const std::optional<std::string>& message);
  // The GraphQL call with the refusals of a server without goals mapped.
  JsonNode call(std::string_view query, const JsonNode& variables);

 private:
  LumedaClient& client_;
};

}  // namespace lumeda
