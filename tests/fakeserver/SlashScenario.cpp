#include "SlashScenario.h"

namespace lumeda::fake {

namespace {

Json workspace() {
  return Json{{"id", "w1"}, {"name", "Home"}, {"commandMarker", "$"}, {"commandMarkerDefault", "/"}};
}

Json skill(const char* key, const char* name, const char* description) {
  return Json{{"key", key},
              {"name", name},
              {"description", description},
              {"enabled", true},
              {"catalogId", "k1"}};
}

Json chat(const std::string& id, const char* title) {
  return Json{{"id", id},
              {"workspaceId", "w1"},
              {"title", title},
              {"agentId", "a1"},
              {"agentName", "Coder"},
              {"lastMessageAt", "2025-01-02T03:04:05Z"},
              {"createdAt", "2025-01-01T00:00:00Z"},
              {"spentInputTokens", 10},
              {"spentOutputTokens", 5},
              {"spentCachedInputTokens", 0},
              {"mode", "DEFAULT"},
              {"llmSessionId", "s-" + id},
              {"reasoningEffort", nullptr}};
}

}  // namespace

SlashScenario::SlashScenario(ApiScenario& api) : api_(api) { install(); }

void SlashScenario::holdSkills(std::chrono::milliseconds delay) {
  skillsDelay_ = delay;
  install();
}

void SlashScenario::failChats(bool on) {
  failChats_ = on;
  install();
}

void SlashScenario::install() {
  api_.answer("Workspaces",
              Answer::data(Json{{"workspaces", {{"content", Json::array({workspace()})}}}}));
  api_.answer("Workspace", Answer::data(Json{{"workspace", workspace()}}));
  // Coder reaches the catalog that holds both skills.
  api_.answer("WorkspaceAgents",
              Answer::data(Json{{"workspaceAgents",
                                 {{"content", Json::array({{{"id", "a1"},
                                                            {"name", "Coder"},
                                                            {"description", "Writes and runs code"},
                                                            {"enabled", true},
                                                            {"skillCatalogs", Json::array({"Team"})},
                                                            {"hiddenSkills", Json::array()}},
                                                           {{"id", "a2"},
                                                            {"name", "Scout"},
                                                            {"description", "Finds things out"},
                                                            {"enabled", true},
                                                            {"skillCatalogs", Json::array({"Team"})},
                                                            {"hiddenSkills", Json::array()}}})}}}}));
  api_.answer("SkillCatalogs", Answer::data(Json{
                                   {"skillCatalogs", Json::array({{{"id", "k1"}, {"name", "Team"}}})}}));
  api_.answer("PluginSkillCatalogs",
              Answer::data(Json{{"pluginSkillCatalogs", Json::array()}}));
  Answer skills = Answer::data(Json{
      {"workspaceSkills",
       {{"content", Json::array({skill("Help", "Help", "A skill named like a command"),
                                 skill("review-notes", "Review notes", "Notes on a review")})}}}});
  skills.delay = skillsDelay_;
  api_.answer("WorkspaceSkills", skills);
  if (failChats_) {
    api_.answer("ChatSessions", Answer::error("The chats are not available.", "INTERNAL"));
  } else {
    Json chats = Json::array();
    int n = 0;
    for (const char* title : CHATS) chats.push_back(chat("c" + std::to_string(++n), title));
    api_.answer("ChatSessions", Answer::data(Json{{"chatSessions", chats}}));
  }
}

}  // namespace lumeda::fake
