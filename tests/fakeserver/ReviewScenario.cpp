#include "ReviewScenario.h"

namespace lumeda::fake {

namespace {

Json workspace(const char* id, const char* name, const char* marker) {
  Json m = marker ? Json(marker) : Json(nullptr);
  return Json{{"id", id}, {"name", name}, {"commandMarker", m}, {"commandMarkerDefault", m}};
}

Json skill(const char* key) {
  return Json{{"key", key}, {"name", key}, {"description", nullptr}, {"enabled", true},
              {"catalogId", "k1"}};
}

// An answer in a few chunks, ended properly.
std::string stream(const std::string& text) {
  std::string out = EventScript::frame("session", Json{{"id", "s-review"}}.dump());
  for (size_t at = 0; at < text.size(); at += 40) {
    out += EventScript::frame("chunk", Json{{"text", text.substr(at, 40)}}.dump());
  }
  return out + EventScript::frame("answered", "{}") +
         EventScript::frame("done", R"({"inputTokens":900,"outputTokens":60})");
}

}  // namespace

const char* const ReviewScenario::ANSWER =
    "I read the change and ran the tests.\n\n"
    "```findings\nnone\n```\n\n"
    "Looking again, there is more:\n\n"
    "```findings\n"
    "high | src/a.c:10 | Off by one\n"
    "medium | src/b.c | The handle \x1b[31mleaks\n"
    "check the cache\n"
    "```\n";
const char* const ReviewScenario::PLAIN_ANSWER = "The change looks fine to me.\n";
const char* const ReviewScenario::FIX_ANSWER = "I fixed the off-by-one and the leak.\n";
const char* const ReviewScenario::FIX_START = "Now apply the fixes for the findings you reported";

ReviewScenario::ReviewScenario(FakeServer& server, bool plain)
    : api_(server), signIn_(server) {
  SignInScenario::demo(signIn_);
  api_.answer("Workspaces",
              Answer::data(Json{{"workspaces",
                                 {{"content", Json::array({workspace("w1", "Home", "/"),
                                                           workspace("w2", "Lab", nullptr)})}}}}));
  api_.answer("Workspace", [](const GraphqlCall& call) {
    const Json& vars = call.variables;
    std::string id = vars.is_object() && vars.contains("id") && vars["id"].is_string()
                         ? vars["id"].get<std::string>()
                         : "";
    if (id == "w1") return Answer::data(Json{{"workspace", workspace("w1", "Home", "/")}});
    if (id == "w2") return Answer::data(Json{{"workspace", workspace("w2", "Lab", nullptr)}});
    return Answer::data(Json{{"workspace", nullptr}});
  });
  api_.answer("WorkspaceSkills",
              Answer::data(Json{{"workspaceSkills",
                                 {{"content", Json::array({skill("plan"), skill("review-pr"),
                                                           skill("code-review")})}}}}));
  // No open questions after a turn: the review's findings follow at once.
  api_.answer("Questions", Answer::data(Json{{"sessionRequests", Json::array()}}));
  api_.turn([plain](const LoggedRequest& request) {
    Json body = request.json();
    std::string text = body.is_object() && body.contains("text") && body["text"].is_string()
                           ? body["text"].get<std::string>()
                           : "";
    if (text.rfind(FIX_START, 0) == 0) return Answer::sse(EventScript(stream(FIX_ANSWER)));
    return Answer::sse(EventScript(stream(plain ? PLAIN_ANSWER : ANSWER)));
  });
}

}  // namespace lumeda::fake
