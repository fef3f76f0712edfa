#include "GoalsScenario.h"

#include <mutex>
#include <vector>

#include "EventScript.h"
#include "LiveFeed.h"

namespace lumeda::fake {

namespace {

std::string frame(const char* event, const Json& data) {
  return EventScript::frame(event, data.dump());
}

Json workspace(const char* id, const char* name) {
  return Json{{"id", id}, {"name", name}, {"commandMarker", "/"}, {"commandMarkerDefault", "/"}};
}

Json model(const char* id, const char* name) { return Json{{"id", id}, {"name", name}}; }

std::string variable(const GraphqlCall& call, const char* name) {
  const Json& v = call.variables;
  return v.is_object() && v.contains(name) && v[name].is_string() ? v[name].get<std::string>() : "";
}

// The goals' own world: Home and Lab with their models, and a short answer.
void ownWorldOf(ApiScenario& api) {
  api.answer("Workspaces", Answer::data(Json{
                               {"workspaces",
                                {{"content", Json::array({workspace("w1", "Home"),
                                                          workspace("w2", "Lab")})}}}}));
  api.answer("Workspace", [](const GraphqlCall& call) {
    const std::string id = variable(call, "id");
    if (id == "w1") return Answer::data(Json{{"workspace", workspace("w1", "Home")}});
    if (id == "w2") return Answer::data(Json{{"workspace", workspace("w2", "Lab")}});
    return Answer::data(Json{{"workspace", nullptr}});
  });
  api.answer("Models", [](const GraphqlCall& call) {
    if (variable(call, "workspaceId") == "w2")
      return Answer::data(
          Json{{"models", Json::array({model("m7", "Lab Judge"), model("m8", "Lab Big")})}});
    return Answer::data(
        Json{{"models", Json::array({model("m1", "Judge"), model("m2", "Big Model")})}});
  });

  // An ordinary message gets a short answer, so a turn ends quickly.
  api.turn(EventScript(frame("session", Json{{"id", "s-goal"}}) +
                       frame("chunk", Json{{"text", GoalsScenario::ANSWER}}) + frame("answered", Json::object()) +
                       frame("done", Json{{"inputTokens", 40}, {"outputTokens", 3}})));
}

}  // namespace

struct GoalsScenario::State {
  mutable std::mutex mutex;
  Variant variant = Variant::Plain;
  Json goal = nullptr;
  std::optional<int> metAt;
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds pace{20};
  std::chrono::milliseconds hold{0};
  std::chrono::milliseconds stopEnds{0};
  int stall = 0;
  int streams = 0;
  std::vector<std::chrono::steady_clock::time_point> streamTimes;
  int stopRefusals = 0;
  bool offered = true;
  std::vector<std::weak_ptr<LiveFeed>> open;

  bool running() const { return goal.is_object() && goal.value("status", "") == "RUNNING"; }

  // One iteration done: judged met, out of iterations, or still red.
  void advance() {
    int n = goal.value("iteration", 0) + 1;
    goal["iteration"] = n;
    const Json& max = goal["maxIterations"];
    if (metAt && n >= *metAt) {
      goal["status"] = "MET";
      goal["lastFeedback"] = nullptr;
    } else {
      goal["lastFeedback"] = "iteration " + std::to_string(n) + ": tests still red";
      if (max.is_number() && n >= max.get<int>()) goal["status"] = "EXHAUSTED";
    }
  }

  void endStreams() {
    for (auto& weak : open)
      if (auto feed = weak.lock()) feed->finishAt(std::chrono::steady_clock::now() + stopEnds);
    open.clear();
  }
};

GoalsScenario::GoalsScenario(ApiScenario& api, FakeServer& server, Variant variant, bool ownWorld)
    : state_(std::make_shared<State>()) {
  std::shared_ptr<State> state = state_;
  state->variant = variant;
  if (variant == Variant::StopRefusedOnce) state->stopRefusals = 1;
  if (ownWorld) ownWorldOf(api);

  auto goalOp = [state](const char* field, auto act) {
    return [state, field, act](const GraphqlCall& call) {
      std::lock_guard guard(state->mutex);
      if (!state->offered) return Answer::error(ApiScenario::GOALS_UNDEFINED, "ValidationError");
      if (std::optional<Answer> refusal = act(*state, call)) return *refusal;
      return Answer::data(Json{{field, state->goal}});
    };
  };
  api.answer("ChatGoal", goalOp("chatGoal", [](State& s, const GraphqlCall&) -> std::optional<Answer> {
               if (s.variant == Variant::ReadRefused && s.streams >= 1)
                 return Answer::error(READ_REFUSAL);
               return std::nullopt;
             }));
  api.answer("StartChatGoal",
             goalOp("startChatGoal", [](State& s, const GraphqlCall& call) -> std::optional<Answer> {
               const Json& input = call.variables["input"];
               s.goal = Json{{"goal", input.value("goal", "")},
                             {"condition", input.value("condition", "")},
                             {"iteration", 0},
                             {"maxIterations", input.contains("maxIterations")
                                                   ? input["maxIterations"]
                                                   : Json(nullptr)},
                             {"status", "RUNNING"},
                             {"lastFeedback", nullptr}};
               return std::nullopt;
             }));
  api.answer("StopChatGoal",
             goalOp("stopChatGoal", [](State& s, const GraphqlCall&) -> std::optional<Answer> {
               if (s.stopRefusals > 0) {
                 --s.stopRefusals;
                 return Answer::error(STOP_REFUSAL);
               }
               if (s.goal.is_object()) s.goal["status"] = "STOPPED";
               s.endStreams();
               return std::nullopt;
             }));

  server.on("GET", "^/api/chats/[^/]+/follow", [state](const LoggedRequest& request) {
    if (request.param("wait") != std::optional<std::string>("true"))
      return Answer::json(Json{{"message", "Follow with wait=true."}}, 400);
    std::lock_guard guard(state->mutex);
    const int n = ++state->streams;
    state->streamTimes.push_back(std::chrono::steady_clock::now());
    if (state->variant == Variant::FollowFails && n == 1)
      return Answer::json(Json{{"message", FOLLOW_FAILURE}}, 500);
    EventScript script;
    if (!state->running()) return Answer::sse(script);  // nothing runs: ends at once

    const int iteration = state->goal.value("iteration", 0) + 1;
    std::vector<std::string> parts;
    if (state->variant != Variant::NoFollowing) parts.push_back(frame("following", Json::object()));
    parts.push_back(frame("thinking", Json{{"text", "Which test fails first?"}}));
    parts.push_back(frame("thought", Json{{"text", "Which test fails first?"}, {"millis", 900}}));
    parts.push_back(frame("chunk", Json{{"text", "Working on iteration " +
                                                     std::to_string(iteration) + ".\n"}}));
    for (const std::string& part : parts) {
      if (!script.text.empty()) script.splits.push_back(script.text.size());
      script.text += part;
    }
    script.pause = state->pace;
    auto feed = std::make_shared<LiveFeed>();
    feed->finishAt(std::chrono::steady_clock::now() + state->delay +
                   state->pace * static_cast<int>(parts.size()) + state->hold);
    script.feed = feed;
    state->open.push_back(feed);

    if (state->stall > 0)
      --state->stall;
    else
      state->advance();
    Answer answer = Answer::sse(script);
    answer.delay = state->delay;
    return answer;
  });
}

void GoalsScenario::metAt(std::optional<int> iteration) {
  std::lock_guard guard(state_->mutex);
  state_->metAt = iteration;
}

void GoalsScenario::timing(std::chrono::milliseconds delay, std::chrono::milliseconds pace,
                           std::chrono::milliseconds hold) {
  std::lock_guard guard(state_->mutex);
  state_->delay = delay;
  state_->pace = pace;
  state_->hold = hold;
}

void GoalsScenario::stopEnds(std::chrono::milliseconds after) {
  std::lock_guard guard(state_->mutex);
  state_->stopEnds = after;
}

void GoalsScenario::stall(int rounds) {
  std::lock_guard guard(state_->mutex);
  state_->stall = rounds;
}

void GoalsScenario::goal(Json state) {
  std::lock_guard guard(state_->mutex);
  state_->goal = std::move(state);
}

Json GoalsScenario::goal() const {
  std::lock_guard guard(state_->mutex);
  return state_->goal;
}

void GoalsScenario::offerGoals(bool on) {
  std::lock_guard guard(state_->mutex);
  state_->offered = on;
}

int GoalsScenario::streams() const {
  std::lock_guard guard(state_->mutex);
  return state_->streams;
}

}  // namespace lumeda::fake

namespace lumeda::fake {

std::vector<std::chrono::steady_clock::time_point> GoalsScenario::streamTimes() const {
  std::lock_guard guard(state_->mutex);
  return state_->streamTimes;
}

}  // namespace lumeda::fake
