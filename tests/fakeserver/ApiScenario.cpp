#include "ApiScenario.h"

#include <string_view>

namespace lumeda::fake {

namespace {

// A document the way the server's schema documents are laid out: the
// operation with its variable definitions, the root field with its
// arguments, and the selection, on one line.
std::string doc(const std::string& operation, const std::string& definitions,
                const std::string& root, const std::string& selection) {
  return operation + "(" + definitions + ") { " + root + " { " + selection + " } }";
}

const std::string CHAT =
    "id workspaceId title agentId agentName lastMessageAt createdAt spentInputTokens "
    "spentOutputTokens spentCachedInputTokens mode llmSessionId reasoningEffort";
const std::string GOAL = "goal condition iteration maxIterations status lastFeedback";

Json chatJson(const std::string& id, const Json& agentId, const Json& title,
              const std::string& mode, const Json& effort) {
  return Json{{"id", id},
              {"workspaceId", "w1"},
              {"title", title},
              {"agentId", agentId},
              {"agentName", agentId.is_null() ? Json(nullptr) : Json("Coder")},
              {"lastMessageAt", "2025-01-02T03:04:05Z"},
              {"createdAt", "2025-01-01T00:00:00Z"},
              {"spentInputTokens", 1200},
              {"spentOutputTokens", 340},
              {"spentCachedInputTokens", 800},
              {"mode", mode},
              {"llmSessionId", "s-" + id},
              {"reasoningEffort", effort}};
}

std::string text(const Json& variables, const char* name) {
  auto it = variables.find(name);
  return it != variables.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

const std::map<std::string, std::string>& ApiScenario::documents() {
  static const std::map<std::string, std::string> docs = {
      {"Workspaces",
       doc("query Workspaces", "$page: Int, $size: Int", "workspaces(page: $page, size: $size)",
           "content { id name commandMarker commandMarkerDefault }")},
      {"Workspace", doc("query Workspace", "$id: ID!", "workspace(id: $id)",
                        "id name commandMarker commandMarkerDefault")},
      {"WorkspaceAgents",
       doc("query WorkspaceAgents", "$workspaceId: ID!, $page: Int!, $size: Int!",
           "workspaceAgents(workspaceId: $workspaceId, page: $page, size: $size)",
           "content { id name description enabled skillCatalogs hiddenSkills }")},
      {"ChatSessions", doc("query ChatSessions", "$workspaceId: ID!",
                           "chatSessions(workspaceId: $workspaceId)", CHAT)},
      {"ChatSession", doc("query ChatSession", "$id: ID!", "chatSession(id: $id)", CHAT)},
      {"StartChat",
       doc("mutation StartChat", "$input: StartChatInput!", "startChat(input: $input)", CHAT)},
      {"ChooseChatAgent", doc("mutation ChooseChatAgent", "$id: ID!, $agentId: ID!",
                              "chooseChatAgent(id: $id, agentId: $agentId)", CHAT)},
      {"ChooseChatPersonalCoder", doc("mutation ChooseChatPersonalCoder", "$id: ID!",
                                      "chooseChatPersonalCoder(id: $id)", CHAT)},
      {"ChatEffort", doc("query ChatEffort", "$id: ID!", "chatSession(id: $id)",
                         "reasoningEffort reasoningEfforts")},
      {"SetChatReasoningEffort", doc("mutation SetChatReasoningEffort", "$id: ID!, $effort: String",
                                     "setChatReasoningEffort(id: $id, effort: $effort)", CHAT)},
      {"SetChatMode", doc("mutation SetChatMode", "$id: ID!, $mode: ChatMode!",
                          "setChatMode(id: $id, mode: $mode)", CHAT)},
      {"ChatMessages", doc("query ChatMessages", "$id: ID!", "chatMessages(id: $id)",
                           "role content thinking thinkingMillis at")},
      {"", "query { personalCoderChat { available reason connected } }"},
      {"Session", doc("query Session", "$id: ID!", "llmSession(id: $id)",
                      "id title active working agentDetails { agent } spent { inputTokens "
                      "outputTokens cost }")},
      {"Events",
       doc("query Events", "$sessionId: ID!, $size: Int, $ascending: Boolean",
           "llmSessionEvents(sessionId: $sessionId, page: 0, size: $size, ascending: $ascending)",
           "content { kind actor content result millis }")},
      {"Questions", doc("query Questions", "$id: ID!", "sessionRequests(sessionId: $id)",
                        "id kind askedBy question chosen multiple allowsText options { id label "
                        "description } items { name description }")},
      {"Answer",
       doc("mutation Answer", "$id: ID!, $option: String, $options: [String!], $text: String",
           "answerRequest(id: $id, option: $option, options: $options, text: $text)", "id")},
      {"WorkspaceSkills",
       doc("query WorkspaceSkills", "$workspaceId: ID!, $page: Int!, $size: Int!",
           "workspaceSkills(workspaceId: $workspaceId, page: $page, size: $size)",
           "content { key name description enabled catalogId }")},
      {"Family",
       "query Family($id: ID!) { llmSessionFamily(id: $id) { id title main depth active working } "
       "}"},
      {"Writing",
       "query Writing($id: ID!) { llmSessionWriting(id: $id) { tool chars since promptTotal "
       "promptCached promptProcessed } }"},
      {"PostDuringTurn",
       "mutation PostDuringTurn($id: ID!, $text: String!) { postChatMessageDuringTurn(id: $id, "
       "text: $text) }"},
      {"PostDuringSession",
       "mutation PostDuringSession($id: ID!, $text: String!) { postSessionMessageDuringTurn(id: "
       "$id, text: $text) }"},
      {"SkillCatalogs",
       "query SkillCatalogs($workspaceId: ID!) { skillCatalogs(workspaceId: $workspaceId) { id "
       "name } }"},
      {"PluginSkillCatalogs",
       "query PluginSkillCatalogs { pluginSkillCatalogs { name plugin skills { name key "
       "description } } }"},
      {"ChatGoal", doc("query ChatGoal", "$chatId: ID!", "chatGoal(chatId: $chatId)", GOAL)},
      {"StartChatGoal", doc("mutation StartChatGoal", "$chatId: ID!, $input: StartChatGoalInput!",
                            "startChatGoal(chatId: $chatId, input: $input)", GOAL)},
      {"StopChatGoal",
       doc("mutation StopChatGoal", "$chatId: ID!", "stopChatGoal(chatId: $chatId)", GOAL)},
      {"Models",
       doc("query Models", "$workspaceId: ID!", "models(workspaceId: $workspaceId)", "id name")},
  };
  return docs;
}

ApiScenario::ApiScenario(FakeServer& server)
    : compatibility_(Answer::json(Json{{"compatible", true}})),
      me_(Answer::json(Json{{"user", {{"id", "u1"}, {"name", "Ada"}}}})),
      interrupt_(Answer::json(Json{{"interrupted", true}})) {
  for (const auto& [operation, document] : documents())
    guard_.graphql(server, operation, [this](const GraphqlCall& call) { return dispatch(call); });
  guard_.on(server, "GET", "/api/client/compatibility", [this](const LoggedRequest&) {
    std::lock_guard lock(mutex_);
    return compatibility_;
  });
  guard_.on(server, "GET", "/api/session", [this](const LoggedRequest&) {
    std::lock_guard lock(mutex_);
    return me_;
  });
  guard_.on(server, "POST", "^/api/chats/[^/]+/interrupt$", [this](const LoggedRequest& request) {
    std::function<void(const std::string&)> callback;
    {
      std::lock_guard lock(mutex_);
      callback = onInterrupt_;
    }
    if (callback) {
      std::string_view chat = request.path;
      chat.remove_prefix(std::string_view("/api/chats/").size());
      callback(std::string(chat.substr(0, chat.find('/'))));
    }
    std::lock_guard lock(mutex_);
    return interrupt_;
  });
  turn(EventScript(EventScript::frame("chunk", R"({"text":"Hello."})") +
                   EventScript::frame("done", R"({"inputTokens":10,"outputTokens":2})")));
  guard_.on(server, "POST", "^/api/chats/[^/]+/stream$", [this](const LoggedRequest& request) {
    FakeServer::Handler handler;
    {
      std::lock_guard lock(mutex_);
      handler = turn_;
    }
    return handler(request);
  });
}

void ApiScenario::answer(const std::string& operation, Answer answer) {
  this->answer(operation, Handler([answer](const GraphqlCall&) { return answer; }));
}

void ApiScenario::answer(const std::string& operation, Handler handler) {
  std::lock_guard lock(mutex_);
  overrides_[operation] = std::move(handler);
}

void ApiScenario::session(const std::string& id, Answer answer) {
  std::lock_guard lock(mutex_);
  sessions_[id] = std::move(answer);
}

void ApiScenario::refuseOpenedIn(bool on) {
  std::lock_guard lock(mutex_);
  refuseOpenedIn_ = on;
}

void ApiScenario::offerGoals(bool on) {
  std::lock_guard lock(mutex_);
  offerGoals_ = on;
}

void ApiScenario::compatibility(Answer answer) {
  std::lock_guard lock(mutex_);
  compatibility_ = std::move(answer);
}

void ApiScenario::me(Answer answer) {
  std::lock_guard lock(mutex_);
  me_ = std::move(answer);
}

void ApiScenario::interrupt(Answer answer) {
  std::lock_guard lock(mutex_);
  interrupt_ = std::move(answer);
}

void ApiScenario::onInterrupt(std::function<void(const std::string&)> callback) {
  std::lock_guard lock(mutex_);
  onInterrupt_ = std::move(callback);
}

void ApiScenario::turn(EventScript script) {
  turn(FakeServer::Handler([script](const LoggedRequest&) { return Answer::sse(script); }));
}

void ApiScenario::turn(FakeServer::Handler handler) {
  std::lock_guard lock(mutex_);
  turn_ = std::move(handler);
}

std::vector<ApiScenario::Call> ApiScenario::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<ApiScenario::Call> ApiScenario::calls(const std::string& operation) const {
  std::vector<Call> out;
  for (auto& c : calls())
    if (c.operation == operation) out.push_back(c);
  return out;
}

std::vector<std::string> ApiScenario::callLines() const {
  std::vector<std::string> out;
  for (const auto& c : calls()) out.push_back(c.operation + " " + c.variables.dump());
  return out;
}

std::vector<std::string> ApiScenario::mismatches() const {
  std::lock_guard lock(mutex_);
  return mismatches_;
}

void ApiScenario::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  mismatches_.clear();
}

Answer ApiScenario::dispatch(const GraphqlCall& call) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{call.operation, call.variables});
    const std::string& expected = documents().at(call.operation);
    if (call.document != expected) {
      mismatches_.push_back(call.operation + ": sent \"" + call.document + "\", expected \"" +
                            expected + "\"");
      return Answer::error("Unexpected document for " + call.operation);
    }
    auto it = overrides_.find(call.operation);
    if (it != overrides_.end()) handler = it->second;
  }
  if (handler) return handler(call);
  return demo(call);
}

Answer ApiScenario::demo(const GraphqlCall& call) {
  const std::string& op = call.operation;
  const Json& v = call.variables;
  std::lock_guard lock(mutex_);

  if (op == "ChatGoal" || op == "StartChatGoal" || op == "StopChatGoal") {
    if (!offerGoals_) return Answer::error(GOALS_UNDEFINED, "ValidationError");
    if (op == "StartChatGoal") {
      const Json& input = v.at("input");
      goal_ = Json{{"goal", input.value("goal", "")},
                   {"condition", input.value("condition", "")},
                   {"iteration", 0},
                   {"maxIterations",
                    input.contains("maxIterations") ? input["maxIterations"] : Json(nullptr)},
                   {"status", "RUNNING"},
                   {"lastFeedback", nullptr}};
      return Answer::data(Json{{"startChatGoal", *goal_}});
    }
    if (op == "StopChatGoal") {
      if (goal_) (*goal_)["status"] = "STOPPED";
      return Answer::data(Json{{"stopChatGoal", goal_ ? *goal_ : Json(nullptr)}});
    }
    return Answer::data(Json{{"chatGoal", goal_ ? *goal_ : Json(nullptr)}});
  }
  if (op == "Models")
    return Answer::data(Json{{"models", Json::array({{{"id", "m1"}, {"name", "Judge"}},
                                                     {{"id", "m2"}, {"name", "Fast"}}})}});

  if (op == "Workspaces")
    return Answer::data(Json{{"workspaces",
                              {{"content", Json::array({{{"id", "w1"},
                                                         {"name", "Home"},
                                                         {"commandMarker", "/"},
                                                         {"commandMarkerDefault", "/"}}})}}}});
  if (op == "Workspace") {
    if (text(v, "id") != "w1") return Answer::data(Json{{"workspace", nullptr}});
    return Answer::data(Json{
        {"workspace",
         {{"id", "w1"}, {"name", "Home"}, {"commandMarker", "/"}, {"commandMarkerDefault", "/"}}}});
  }
  if (op == "WorkspaceAgents")
    return Answer::data(Json{{"workspaceAgents",
                              {{"content", Json::array({{{"id", "a1"},
                                                         {"name", "Coder"},
                                                         {"description", "Writes code"},
                                                         {"enabled", true},
                                                         {"skillCatalogs", Json::array({"team"})},
                                                         {"hiddenSkills", Json::array()}},
                                                        {{"id", "a2"},
                                                         {"name", "Writer"},
                                                         {"description", nullptr},
                                                         {"enabled", false},
                                                         {"skillCatalogs", Json::array()},
                                                         {"hiddenSkills", Json::array()}}})}}}});
  if (op == "ChatSessions")
    return Answer::data(
        Json{{"chatSessions", Json::array({chatJson("c1", "a1", "Plans", "DEFAULT", nullptr)})}});
  if (op == "ChatSession") {
    std::string id = text(v, "id");
    if (id != "c1") return Answer::data(Json{{"chatSession", nullptr}});
    return Answer::data(Json{{"chatSession", chatJson("c1", "a1", "Plans", "DEFAULT", nullptr)}});
  }
  if (op == "StartChat") {
    const Json& input = v.at("input");
    if (refuseOpenedIn_ && input.contains("openedIn")) return Answer::error(OPENED_IN_UNKNOWN);
    std::string id = "c" + std::to_string(100 + ++chatsStarted_);
    Json agent = input.contains("agentId") ? input["agentId"] : Json(nullptr);
    return Answer::data(Json{{"startChat", chatJson(id, agent, nullptr, "DEFAULT", nullptr)}});
  }
  if (op == "ChooseChatAgent")
    return Answer::data(Json{{"chooseChatAgent", chatJson(text(v, "id"), v.value("agentId", Json()),
                                                          "Plans", "DEFAULT", nullptr)}});
  if (op == "ChooseChatPersonalCoder")
    return Answer::data(Json{{"chooseChatPersonalCoder",
                              chatJson(text(v, "id"), nullptr, "Plans", "DEFAULT", nullptr)}});
  if (op == "ChatEffort")
    return Answer::data(Json{{"chatSession",
                              {{"reasoningEffort", "medium"},
                               {"reasoningEfforts", Json::array({"low", "medium", "high"})}}}});
  if (op == "SetChatReasoningEffort")
    return Answer::data(
        Json{{"setChatReasoningEffort",
              chatJson(text(v, "id"), "a1", "Plans", "DEFAULT", v.value("effort", Json()))}});
  if (op == "SetChatMode")
    return Answer::data(
        Json{{"setChatMode", chatJson(text(v, "id"), "a1", "Plans", text(v, "mode"), nullptr)}});
  if (op == "ChatMessages")
    return Answer::data(Json{{"chatMessages", Json::array({{{"role", "USER"},
                                                            {"content", "Hello"},
                                                            {"thinking", nullptr},
                                                            {"thinkingMillis", nullptr},
                                                            {"at", "2025-01-02T03:04:00Z"}},
                                                           {{"role", "ASSISTANT"},
                                                            {"content", "Hi."},
                                                            {"thinking", "Greet back."},
                                                            {"thinkingMillis", 1500},
                                                            {"at", "2025-01-02T03:04:05Z"}}})}});
  if (op == "")
    return Answer::data(Json{
        {"personalCoderChat", {{"available", true}, {"reason", nullptr}, {"connected", false}}}});

  if (op == "Session") {
    std::string id = text(v, "id");
    auto it = sessions_.find(id);
    if (it != sessions_.end()) return it->second;
    return Answer::data(
        Json{{"llmSession",
              {{"id", id},
               {"title", "Session " + id},
               {"active", true},
               {"working", false},
               {"agentDetails", {{"agent", "coder"}}},
               {"spent", {{"inputTokens", 100}, {"outputTokens", 20}, {"cost", "0.01"}}}}}});
  }
  if (op == "Family")
    return Answer::data(Json{{"llmSessionFamily", Json::array({{{"id", text(v, "id")},
                                                                {"title", "Main"},
                                                                {"main", true},
                                                                {"depth", 0},
                                                                {"active", true},
                                                                {"working", true}},
                                                               {{"id", "s-sub1"},
                                                                {"title", "Look things up"},
                                                                {"main", false},
                                                                {"depth", 1},
                                                                {"active", true},
                                                                {"working", false}}})}});
  if (op == "Events")
    return Answer::data(
        Json{{"llmSessionEvents",
              {{"content", Json::array({{{"kind", "MESSAGE"}, {"actor", "user"}, {"content", "Go"}},
                                        {{"kind", "TOOL_CALL"},
                                         {"actor", "coder"},
                                         {"content", "ls"},
                                         {"result", "a.txt"},
                                         {"millis", 40}}})}}}});
  if (op == "Writing")
    return Answer::data(Json{{"llmSessionWriting",
                              {{"tool", nullptr},
                               {"chars", 120},
                               {"since", "2025-01-02T03:04:05Z"},
                               {"promptTotal", 5000},
                               {"promptCached", 4000},
                               {"promptProcessed", 4500}}}});
  if (op == "Questions")
    return Answer::data(Json{
        {"sessionRequests",
         Json::array({{{"id", "q1"},
                       {"kind", "CHOICE"},
                       {"askedBy", "coder"},
                       {"question", "Which branch?"},
                       {"chosen", nullptr},
                       {"multiple", false},
                       {"allowsText", true},
                       {"options",
                        Json::array({{{"id", "o1"}, {"label", "main"}, {"description", nullptr}},
                                     {{"id", "o2"}, {"label", "dev"}, {"description", "newer"}}})},
                       {"items", Json::array()}}})}});
  if (op == "Answer") return Answer::data(Json{{"answerRequest", {{"id", text(v, "id")}}}});
  if (op == "PostDuringTurn") return Answer::data(Json{{"postChatMessageDuringTurn", true}});
  if (op == "PostDuringSession") return Answer::data(Json{{"postSessionMessageDuringTurn", true}});
  if (op == "SkillCatalogs")
    return Answer::data(
        Json{{"skillCatalogs", Json::array({{{"id", "k1"}, {"name", "team"}},
                                            {{"id", "k2"}, {"name", "lumeda_skills"}}})}});
  if (op == "WorkspaceSkills")
    return Answer::data(Json{{"workspaceSkills",
                              {{"content", Json::array({{{"key", "review"},
                                                         {"name", "Review"},
                                                         {"description", "Reviews a diff"},
                                                         {"enabled", true},
                                                         {"catalogId", "k1"}},
                                                        {{"key", "plan"},
                                                         {"name", "Plan"},
                                                         {"description", nullptr},
                                                         {"enabled", true},
                                                         {"catalogId", "k2"}}})}}}});
  if (op == "PluginSkillCatalogs")
    return Answer::data(
        Json{{"pluginSkillCatalogs",
              Json::array({{{"name", "lumeda_skills"},
                            {"plugin", "core"},
                            {"skills", Json::array({{{"name", "Summarise"},
                                                     {"key", "summarise"},
                                                     {"description", "Short summary"}}})}}})}});
  return Answer::error("No demo answer for " + op);
}

}  // namespace lumeda::fake
