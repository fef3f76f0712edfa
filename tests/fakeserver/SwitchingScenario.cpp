#include "SwitchingScenario.h"

#include <cstdio>

namespace lumeda::fake {

namespace {

Json workspace(const char* id, const char* name, const char* marker) {
  Json m = marker ? Json(marker) : Json(nullptr);
  return Json{{"id", id}, {"name", name}, {"commandMarker", m}, {"commandMarkerDefault", m}};
}

const Json& workspaces() {
  static const Json all = Json::array({workspace("w-home", "Home", "/"),
                                       workspace("w-lab", "Lab", nullptr),
                                       workspace("w-team", "Team Space", "/"),
                                       workspace("w-empty", "Empty", nullptr)});
  return all;
}

Json agent(const char* id, const char* name, const Json& description, bool enabled,
           const char* catalog) {
  return Json{{"id", id},
              {"name", name},
              {"description", description},
              {"enabled", enabled},
              {"skillCatalogs", catalog ? Json::array({catalog}) : Json::array()},
              {"hiddenSkills", Json::array()}};
}

Json agentsOf(const std::string& workspaceId) {
  if (workspaceId == "w-home")
    return Json::array({agent("a-coder", "Coder", "Writes code", true, "coding"),
                        agent("a-scout", "Scout", nullptr, true, "scouting"),
                        agent("a-writer", "Writer", "Writes prose", false, "coding")});
  if (workspaceId == "w-lab")
    return Json::array({agent("a-tester", "Tester", "Runs the tests", true, nullptr)});
  if (workspaceId == "w-team")
    return Json::array({agent("a-helper", "Helper", "Helps", true, nullptr)});
  if (workspaceId == "w-empty")
    return Json::array({agent("a-sleeper", "Sleeper", nullptr, false, nullptr)});
  return Json::array();
}

std::string nameOf(const std::string& agentId) {
  for (const char* ws : {"w-home", "w-lab", "w-team", "w-empty"})
    for (const Json& a : agentsOf(ws))
      if (a["id"] == agentId) return a["name"].get<std::string>();
  return "";
}

Json chat(const std::string& id, const std::string& workspaceId, const std::string& title,
          const Json& agentId, const Json& at, const std::string& mode) {
  Json agentName = agentId.is_string() ? Json(nameOf(agentId.get<std::string>())) : Json(nullptr);
  return Json{{"id", id},
              {"workspaceId", workspaceId},
              {"title", title},
              {"agentId", agentId},
              {"agentName", agentName},
              {"lastMessageAt", at},
              {"createdAt", "2024-12-01T00:00:00Z"},
              {"spentInputTokens", 1000},
              {"spentOutputTokens", 200},
              {"spentCachedInputTokens", 100},
              {"mode", mode},
              {"llmSessionId", "s-" + id},
              {"reasoningEffort", "low"}};
}

std::string text(const Json& variables, const char* name) {
  auto it = variables.find(name);
  return it != variables.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json skill(const char* key, const char* name, const Json& description, const char* catalog) {
  return Json{{"key", key},
              {"name", name},
              {"description", description},
              {"enabled", true},
              {"catalogId", catalog}};
}

}  // namespace

Json SwitchingScenario::homeChats() {
  Json chats = Json::array();
  for (int n = 1; n <= 29; ++n) {
    char at[32];
    if (n == 29)
      std::snprintf(at, sizeof at, "2025-01-02T03:04:05Z");
    else
      std::snprintf(at, sizeof at, "2024-12-%02dT10:%02d:00Z", n == 6 ? 5 : n, n == 6 ? 5 : n);
    // Every seventh chat was with Scout, Chat 13 with no agent; Chat 20 planned.
    Json agentId = n == 13 ? Json(nullptr) : Json(n % 7 == 0 ? "a-scout" : "a-coder");
    chats.push_back(chat("c" + std::to_string(n), "w-home",
                         n == 28 ? std::string(ESC_TITLE) : "Chat " + std::to_string(n), agentId,
                         at, n == 20 ? "PLAN" : "DEFAULT"));
    if (n == 3) chats.push_back(chat("c-undated-a", "w-home", "Undated A", "a-coder", nullptr, "DEFAULT"));
    if (n == 10) chats.push_back(chat("c-undated-b", "w-home", "Undated B", "a-coder", nullptr, "DEFAULT"));
  }
  return chats;
}

Json SwitchingScenario::history() {
  auto message = [](const char* role, const char* content, const Json& thinking,
                    const Json& millis) {
    return Json{{"role", role},
                {"content", content},
                {"thinking", thinking},
                {"thinkingMillis", millis},
                {"at", "2025-01-02T03:04:00Z"}};
  };
  return Json::array({
      message("user", "Fix the build\nplease", nullptr, nullptr),
      message("ASSISTANT", "The build is **fixed**.", "Look at the log first.", 2500),
      message("assistant", "Nothing to think about.", "   \n ", nullptr),
      message("thought", "A thought of its own.", nullptr, 1200),
      message("tool", "  {}  ", nullptr, nullptr),
      message("tool", "   ", nullptr, nullptr),
      message("tool", "ran make\n\n  and it printed a very long line that goes on and on and on "
                      "past the edge of any terminal that is narrower than this sentence is long",
              nullptr, nullptr),
      message("system", "The chat was moved \x1b[2J here.", nullptr, nullptr),
      message("assistant", "A list:\n\n- one\n- two\n\n", "Last thoughts.", nullptr),
      message("user", "Thanks", nullptr, nullptr),
  });
}

SwitchingScenario::SwitchingScenario(ApiScenario& api, bool broken) : api_(api), broken_(broken) {
  install();
}

void SwitchingScenario::refuseSkills(bool on) { refuseSkills_.store(on); }

void SwitchingScenario::install() {
  api_.answer("Workspaces",
              Answer::data(Json{{"workspaces", {{"content", workspaces()}}}}));
  api_.answer("Workspace", [](const GraphqlCall& call) {
    const std::string id = text(call.variables, "id");
    for (const Json& w : workspaces())
      if (w["id"] == id) return Answer::data(Json{{"workspace", w}});
    return Answer::data(Json{{"workspace", nullptr}});
  });
  api_.answer("WorkspaceAgents", [broken = broken_](const GraphqlCall& call) {
    const std::string id = text(call.variables, "workspaceId");
    if (broken && id == "w-lab") return Answer::error(REFUSED, "FORBIDDEN");
    return Answer::data(Json{{"workspaceAgents", {{"content", agentsOf(id)}}}});
  });
  api_.answer("ChatSessions", [](const GraphqlCall& call) {
    const std::string id = text(call.variables, "workspaceId");
    Json chats = Json::array();
    if (id == "w-home") chats = homeChats();
    if (id == "w-lab")
      chats.push_back(chat("c-lab", "w-lab", "Lab notes", "a-tester", "2025-01-01T08:00:00Z",
                           "DEFAULT"));
    return Answer::data(Json{{"chatSessions", chats}});
  });
  api_.answer("ChatMessages", Answer::data(Json{{"chatMessages", history()}}));
  api_.answer("StartChat", [](const GraphqlCall& call) {
    static std::atomic<int> started{0};
    const Json& input = call.variables.at("input");
    const std::string workspaceId = text(input, "workspaceId");
    Json agentId = input.contains("agentId") ? input["agentId"] : Json(nullptr);
    return Answer::data(Json{{"startChat", chat("c-new" + std::to_string(++started), workspaceId,
                                                "New chat", agentId, nullptr, "DEFAULT")}});
  });
  api_.answer("ChooseChatAgent", [broken = broken_](const GraphqlCall& call) {
    if (broken) return Answer::error(REFUSED, "FORBIDDEN");
    return Answer::data(Json{{"chooseChatAgent", chat(text(call.variables, "id"), "w-home",
                                                      "New chat", call.variables["agentId"],
                                                      nullptr, "DEFAULT")}});
  });
  // A short answer that echoes what was sent.
  api_.turn([](const LoggedRequest& request) {
    Json body = request.json();
    std::string said = body.is_object() && body.contains("text") && body["text"].is_string()
                           ? body["text"].get<std::string>()
                           : "";
    return Answer::sse(EventScript(
        EventScript::frame("chunk", Json{{"text", "You said: " + said}}.dump()) +
        EventScript::frame("answered", "{}") +
        EventScript::frame("done", R"({"inputTokens":10,"outputTokens":4})")));
  });
  api_.answer("", Answer::data(Json{{"personalCoderChat",
                                     {{"available", true}, {"reason", nullptr}, {"connected", false}}}}));
  api_.answer("SkillCatalogs",
              Answer::data(Json{{"skillCatalogs", Json::array({{{"id", "k-coding"}, {"name", "coding"}},
                                                               {{"id", "k-scouting"}, {"name", "scouting"}}})}}));
  api_.answer("PluginSkillCatalogs", Answer::data(Json{{"pluginSkillCatalogs", Json::array()}}));
  api_.answer("WorkspaceSkills", [this](const GraphqlCall&) {
    if (refuseSkills_.load()) return Answer::error(REFUSED, "FORBIDDEN");
    return Answer::data(Json{
        {"workspaceSkills",
         {{"content", Json::array({skill("review", "Review", "Reviews a change", "k-coding"),
                                   skill("plan", "Plan", "Plans the work\nstep by step", "k-coding"),
                                   skill("summarise", "Summarise", nullptr, "k-coding"),
                                   skill("explore", "Explore", "Looks around", "k-scouting")})}}}});
  });
}

}  // namespace lumeda::fake
