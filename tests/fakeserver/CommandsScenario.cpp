#include "CommandsScenario.h"

#include <memory>
#include <mutex>
#include <thread>

#include "LiveFeed.h"

namespace lumeda::fake {

namespace {

std::string frame(std::string_view event, const Json& data) {
  return EventScript::frame(event, data.dump());
}

Json chat(const std::string& id, const Json& mode, const Json& effort) {
  return Json{{"id", id},
              {"workspaceId", "w1"},
              {"title", "Links"},
              {"agentId", "a1"},
              {"agentName", "Coder"},
              {"lastMessageAt", nullptr},
              {"createdAt", "2025-01-01T00:00:00Z"},
              {"spentInputTokens", 0},
              {"spentOutputTokens", 0},
              {"spentCachedInputTokens", 0},
              {"mode", mode},
              {"llmSessionId", "s-commands"},
              {"reasoningEffort", effort}};
}

std::string text(const Json& variables, const char* key) {
  return variables.is_object() && variables.contains(key) && variables[key].is_string()
             ? variables[key].get<std::string>()
             : "";
}

}  // namespace

const char* const CommandsScenario::XHIGH_REFUSED =
    "The model cannot think \x1b[1mthat\x1b[0m hard.";
const char* const CommandsScenario::MODE_REFUSED = "This chat's mode is locked by its workspace.";

CommandsScenario::CommandsScenario(FakeServer& server) : demo_(server) {
  ApiScenario& api = demo_.api();
  api.answer("ChatEffort", [](const GraphqlCall&) {
    return Answer::data(Json{{"chatSession",
                              {{"reasoningEffort", nullptr},
                               {"reasoningEfforts",
                                Json::array({"low", "medium", "high", "xhigh"})}}}});
  });
  api.answer("SetChatReasoningEffort", [](const GraphqlCall& call) {
    const Json& v = call.variables;
    if (text(v, "effort") == "xhigh") return Answer::error(XHIGH_REFUSED);
    Json effort = v.is_object() && v.contains("effort") ? v["effort"] : Json();
    return Answer::data(Json{{"setChatReasoningEffort", chat(text(v, "id"), "DEFAULT", effort)}});
  });

  // Mode switches are taken until POST /fake/refuse-modes; from then on
  // every one is refused. The flag is shared, so a request still being
  // answered never reaches a scenario that is gone.
  auto refuse = refuseModes_;
  server.on("POST", "/fake/refuse-modes", [refuse](const LoggedRequest&) {
    refuse->store(true);
    return Answer::json(Json::object());
  });
  api.answer("SetChatMode", [refuse](const GraphqlCall& call) {
    if (refuse->load()) return Answer::error(MODE_REFUSED);
    const Json& v = call.variables;
    return Answer::data(Json{{"setChatMode", chat(text(v, "id"), text(v, "mode"), nullptr)}});
  });

  // An answer to a message with the word "hold" stops before its last
  // line until POST /fake/release-answer (30 s at most), so commands can be
  // typed while it runs whatever the machine's load.
  auto held = held_;
  server.on("POST", "/fake/release-answer", [held](const LoggedRequest&) {
    {
      std::lock_guard lock(held->mutex);
      held->released = true;
    }
    held->changed.notify_all();
    return Answer::json(Json::object());
  });

  api.turn([this, held](const LoggedRequest& request) {
    auto feed = std::make_shared<LiveFeed>();
    EventScript script;
    script.feed = feed;
    const Json body = request.json();
    const bool hold = body.is_object() && body.contains("text") && body["text"].is_string() &&
                      body["text"].get<std::string>().find("hold") != std::string::npos;
    const std::chrono::milliseconds pause = pace_;
    std::thread([feed, pause, hold, held] {
      auto say = [&](std::string_view event, const Json& data) {
        feed->push(frame(event, data));
        std::this_thread::sleep_for(pause);
      };
      say("session", {{"id", "s-commands"}});
      for (const char* piece : {"The person wants links. ", "Some good, some not."})
        say("thinking", {{"text", piece}});
      say("thought", {{"text", ""}, {"millis", 900}});
      say("call", {{"at", 1}, {"tool", "search_docs"}, {"arguments", {{"query", "links"}}}});
      say("called", {{"at", 1}, {"result", "3 pages found"}, {"failed", false}});
      for (const char* piece :
           {"Here are the links you asked for.\n\n", "- The [docs](https://example.test/docs)\n",
            "- A bare one: https://example.test/a\n", "- The same again: https://example.test/a\n",
            "- A script: [run](javascript:alert)\n", "- A file here: [x](/files/x)\n"})
        say("chunk", {{"text", piece}});
      if (hold) {
        std::unique_lock lock(held->mutex);
        held->changed.wait_for(lock, std::chrono::seconds(30), [&] { return held->released; });
        held->released = false;
      }
      say("chunk", {{"text", "\nThat is all.\n"}});
      say("answered", Json::object());
      say("done", {{"inputTokens", 800}, {"outputTokens", 90}, {"cachedInputTokens", 0}});
      feed->finish();
    }).detach();
    return Answer::sse(script);
  });
}

}  // namespace lumeda::fake
