#include "SessionsScenario.h"

#include <memory>
#include <thread>

#include "EventScript.h"
#include "LiveFeed.h"

namespace lumeda::fake {

namespace {

std::string frame(std::string_view event, const Json& data) {
  return EventScript::frame(event, data.dump());
}

std::string text(const Json& variables, const char* name) {
  auto it = variables.find(name);
  return it != variables.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json spent(int64_t in, int64_t out, std::optional<std::string> cost) {
  Json s{{"inputTokens", in}, {"outputTokens", out}};
  s["cost"] = cost ? Json(*cost) : Json(nullptr);
  return s;
}

Json record(const std::string& id, const std::string& agent, const std::string& title, bool active,
            bool working, Json money) {
  return Json{{"id", id},
              {"title", title},
              {"active", active},
              {"working", working},
              {"agentDetails", {{"agent", agent}}},
              {"spent", std::move(money)}};
}

Json member(const std::string& id, const std::string& title, bool main, int depth, bool active,
            bool working) {
  return Json{{"id", id},       {"title", title},   {"main", main},
              {"depth", depth}, {"active", active}, {"working", working}};
}

Json event(const std::string& kind, const Json& actor, const std::string& content,
           const Json& result, const Json& millis) {
  return Json{{"kind", kind}, {"actor", actor}, {"content", content}, {"result", result},
              {"millis", millis}};
}

// Runner's whole log, oldest first.
Json runnerLines() {
  return Json::array({
      event("USER", SessionsScenario::USER, "Please run the test suite.", nullptr, nullptr),
      event("USER", "Coder", "Also look at the flaky test.", nullptr, nullptr),
      event("AGENT", "Runner", "Running **the suite** now:\n\n- unit\n- integration", nullptr,
            nullptr),
      event("TOOL", "read_file", "{\"path\":\"tests/README.md\"}", "How to run the tests.", 40),
      event("TOOL", nullptr, "{\"command\":\"make test\"}", nullptr, nullptr),
      event("NOTE", nullptr, "checkpoint", nullptr, nullptr),
      event("THINKING", "Runner", "The flaky test fails only under load; I should run it alone.",
            nullptr, 2500),
  });
}

Json message(const std::string& role, const std::string& content, const Json& thinking,
             const Json& millis) {
  return Json{{"role", role},
              {"content", content},
              {"thinking", thinking},
              {"thinkingMillis", millis},
              {"at", "2025-01-02T03:04:05Z"}};
}

}  // namespace

SessionsScenario::SessionsScenario(ApiScenario& api, bool down) : api_(api), down_(down) {
  install();
}

void SessionsScenario::holdRunner(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  hold_ = delay;
}

void SessionsScenario::runnerAgent(std::string name) {
  std::lock_guard lock(mutex_);
  runnerAgent_ = std::move(name);
}

int SessionsScenario::eventsAsked() const {
  std::lock_guard lock(mutex_);
  return events_;
}

bool SessionsScenario::runnerWorking() const { return events_ < STOP_AFTER; }

Json SessionsScenario::chat(const std::string& id) const {
  const bool scout = id == "c-scout";
  auto it = answered_.find(id);
  const bool started = it != answered_.end() && it->second;
  Json session = started ? Json(scout ? SCOUT : MAIN) : Json(nullptr);
  return Json{{"id", id},
              {"workspaceId", "w1"},
              {"title", scout ? "Ask Scout" : "Plans"},
              {"agentId", scout ? "a2" : "a1"},
              {"agentName", scout ? "Scout" : "Coder"},
              {"lastMessageAt", "2025-01-02T03:04:05Z"},
              {"createdAt", "2025-01-01T00:00:00Z"},
              {"spentInputTokens", scout ? 300 : 12345},
              {"spentOutputTokens", scout ? 40 : 678},
              {"spentCachedInputTokens", 0},
              {"mode", "DEFAULT"},
              {"llmSessionId", session},
              {"reasoningEffort", nullptr}};
}

Answer SessionsScenario::session(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (failing_) return Answer::error("The sessions are away.");
  Json r = nullptr;
  Answer answer;
  if (id == MAIN) {
    r = record(id, "Coder", "Plans the work", true, false, spent(12345, 678, "$0.05"));
  } else if (id == "s-sub1") {
    r = record(id, "Finder", "Find the config files", false, false, spent(2000, 300, std::nullopt));
  } else if (id == "s-sub2") {
    r = record(id, "Reader", "Read the release notes", false, false, spent(4100, 560, "$0.01"));
  } else if (id == RUNNER) {
    r = record(id, runnerAgent_, "Run the test suite", true, runnerWorking(),
               spent(9000, 1200, std::nullopt));
  } else if (id == SCOUT) {
    r = record(id, "Scout", "Ask Scout", false, false, spent(300, 40, "$0.002"));
  }
  answer = Answer::data(Json{{"llmSession", r}});
  if (id == RUNNER) answer.delay = hold_;
  return answer;
}

void SessionsScenario::install() {
  api_.answer("StartChat", [this](const GraphqlCall& call) {
    const Json& input = call.variables.value("input", Json::object());
    const bool scout = input.value("agentId", Json()) == "a2";
    std::lock_guard lock(mutex_);
    std::string id = scout ? "c-scout" : "c-main";
    chats_[id] = scout ? "a2" : "a1";
    answered_[id] = false;
    return Answer::data(Json{{"startChat", chat(id)}});
  });
  api_.answer("ChatSession", [this](const GraphqlCall& call) {
    std::string id = text(call.variables, "id");
    std::lock_guard lock(mutex_);
    if (!chats_.contains(id)) return Answer::data(Json{{"chatSession", nullptr}});
    return Answer::data(Json{{"chatSession", chat(id)}});
  });
  api_.answer("ChatMessages", [](const GraphqlCall& call) {
    std::string id = text(call.variables, "id");
    if (id == "c-scout")
      return Answer::data(Json{{"chatMessages",
                                Json::array({message("user", "hi", nullptr, nullptr),
                                             message("assistant", "Hello from **Scout**.",
                                                     "Say hello.", 800)})}});
    return Answer::data(
        Json{{"chatMessages", Json::array({message("user", "hello", nullptr, nullptr),
                                           message("assistant", "Three helpers are on it.",
                                                   nullptr, nullptr)})}});
  });
  api_.answer("Session", [this](const GraphqlCall& call) {
    return session(text(call.variables, "id"));
  });
  api_.answer("Family", [this](const GraphqlCall& call) {
    std::string id = text(call.variables, "id");
    std::lock_guard lock(mutex_);
    if (failing_) return Answer::error("The sessions are away.");
    if (id != MAIN)
      return Answer::data(
          Json{{"llmSessionFamily", Json::array({member(id, "", true, 0, true, false)})}});
    return Answer::data(Json{
        {"llmSessionFamily",
         Json::array({member(MAIN, "Plans the work", true, 0, true, false),
                      member("s-sub1", "Find the config files", false, 1, false, false),
                      member("s-sub2", "Read the release notes", false, 1, false, false),
                      member(RUNNER, "Run the test suite", false, 1, true, runnerWorking())})}});
  });
  api_.answer("Events", [this](const GraphqlCall& call) {
    std::string id = text(call.variables, "sessionId");
    const int size = call.variables.value("size", 0);
    std::lock_guard lock(mutex_);
    if (down_) failing_ = true;
    if (failing_) return Answer::error("The sessions are away.");
    Json lines = Json::array();
    if (id == RUNNER) {
      ++events_;
      Json all = runnerLines();
      for (int i = 0; i < std::min({events_, LOG_LINES, size}); ++i) lines.push_back(all[i]);
    } else if (id == "s-sub1") {
      lines.push_back(event("USER", "Coder", "Where is the config?", nullptr, nullptr));
      lines.push_back(event("AGENT", "Finder", "In `~/.config/lumeda`.", nullptr, nullptr));
    } else if (id == "s-sub2") {
      lines.push_back(event("AGENT", "Reader", "The notes say nothing new.", nullptr, nullptr));
    }
    return Answer::data(Json{{"llmSessionEvents", {{"content", lines}}}});
  });
  api_.answer("Writing", [this](const GraphqlCall& call) {
    std::string id = text(call.variables, "id");
    std::lock_guard lock(mutex_);
    if (failing_) return Answer::error("The sessions are away.");
    if (id != RUNNER) return Answer::data(Json{{"llmSessionWriting", nullptr}});
    ++writing_;
    Json w = nullptr;
    if (writing_ == 1) {
      w = Json{{"tool", "read_file"},         {"chars", 0},
               {"since", "2025-01-02T03:04:05Z"}, {"promptTotal", 2000},
               {"promptCached", 1500},          {"promptProcessed", 500}};
    } else if (writing_ == 2) {
      w = Json{{"tool", "run_command"}, {"chars", 40}, {"since", "2025-01-02T03:04:05Z"},
               {"promptTotal", nullptr}, {"promptCached", nullptr}, {"promptProcessed", nullptr}};
    } else if (writing_ == 3) {
      w = Json{{"tool", nullptr},        {"chars", 120},          {"since", nullptr},
               {"promptTotal", nullptr}, {"promptCached", nullptr}, {"promptProcessed", nullptr}};
    }
    return Answer::data(Json{{"llmSessionWriting", w}});
  });

  api_.turn([this](const LoggedRequest& request) {
    // "/api/chats/<id>/stream"
    std::string id = request.path.substr(11, request.path.size() - 11 - 7);
    const bool scout = id == "c-scout";
    const std::string said = request.json().value("text", "");
    {
      std::lock_guard lock(mutex_);
      answered_[id] = true;
    }
    const std::string answer = scout ? "Hello from Scout." : "Three helpers are on it.";
    std::string head = frame("session", {{"id", scout ? SCOUT : MAIN}});
    std::string tail = frame("answered", Json::object()) +
                       frame("done", {{"inputTokens", 300}, {"outputTokens", 40}});
    EventScript script;
    if (said.find("slowly") == std::string::npos) {
      script.text = head + frame("chunk", {{"text", answer}}) + tail;
      return Answer::sse(script);
    }
    auto feed = std::make_shared<LiveFeed>();
    script.text = head;
    script.feed = feed;
    std::thread([feed, answer, tail] {
      for (int i = 1; i <= 8; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        feed->push(frame("chunk", {{"text", "Step " + std::to_string(i) + ".\n\n"}}));
      }
      feed->push(frame("chunk", {{"text", answer}}) + tail);
      feed->finish();
    }).detach();
    return Answer::sse(script);
  });
}

}  // namespace lumeda::fake
