#include "QuestionScenario.h"

#include <thread>

namespace lumeda::fake {

namespace {

std::string frame(std::string_view event, const Json& data) {
  return EventScript::frame(event, data.dump());
}

Json colourQuestion(QuestionScenario::Kind kind) {
  const bool many = kind == QuestionScenario::Kind::Many;
  return Json{{"id", QuestionScenario::QUESTION_ID},
              {"kind", "CHOICE"},
              {"askedBy", "Coder"},
              {"question", many ? "Which colours?" : "Which colour?"},
              {"chosen", nullptr},
              {"multiple", many},
              {"allowsText", kind == QuestionScenario::Kind::OwnWords},
              {"options", Json::array({{{"id", "o1"}, {"label", "Red"}, {"description", nullptr}},
                                       {{"id", "o2"}, {"label", "Green"}, {"description", "like the door"}},
                                       {{"id", "o3"}, {"label", "Blue"}, {"description", nullptr}}})},
              {"items", Json::array({{{"name", "door.txt"}, {"description", nullptr}}})}};
}

}  // namespace

QuestionScenario::QuestionScenario(DemoScenario& demo, FakeServer& server, std::optional<Kind> kind,
                                   Follow follow)
    : state_(std::make_shared<State>()) {
  std::shared_ptr<State> state = state_;
  // A short answer that runs no command, so the question comes at once.
  EventScript turn;
  turn.text = frame("session", {{"id", "s-demo"}}) +
              frame("chunk", {{"text", "I have a question for you.\n"}}) +
              frame("answered", Json::object()) +
              frame("done", {{"inputTokens", 100}, {"outputTokens", 8}});
  demo.api().turn(turn);
  demo.api().answer("Questions", [state, kind](const GraphqlCall&) {
    std::chrono::milliseconds hold;
    bool answered;
    {
      std::lock_guard guard(state->mutex);
      hold = state->hold;
      answered = state->answered;
    }
    Json open = Json::array();
    if (kind && !answered) open.push_back(colourQuestion(*kind));
    Answer answer = Answer::data(Json{{"sessionRequests", open}});
    answer.delay = hold;
    return answer;
  });
  demo.api().answer("Answer", [state](const GraphqlCall& call) {
    if (call.variables.value("id", "") == QUESTION_ID) {
      std::lock_guard guard(state->mutex);
      state->answered = true;
    }
    return Answer::data(Json{{"answerRequest", {{"id", call.variables.value("id", "")}}}});
  });
  server.on("GET", "^/api/chats/[^/]+/follow", [state, follow](const LoggedRequest& request) {
    if (request.param("wait") != std::optional<std::string>("true"))
      return Answer::json(Json{{"message", "Follow with wait=true."}}, 400);
    if (follow == Follow::Refused) return Answer::json(Json{{"message", REFUSAL}}, 403);
    EventScript script;
    if (follow == Follow::Held) {
      script.text = frame("chunk", {{"text", "Thinking it over"}});
      script.end = EventScript::End::Hang;
      return Answer::sse(script);
    }
    std::chrono::milliseconds pause;
    {
      std::lock_guard guard(state->mutex);
      pause = state->pace;
    }
    const std::string parts[] = {
        frame("chunk", {{"text", "Thanks for the answer. "}}),
        frame("chunk", {{"text", "Painting the door now."}}),
        frame("answered", Json::object()),
        frame("titled", {{"title", "Painting the door"}}),
        frame("done", {{"inputTokens", 300}, {"outputTokens", 12}}),
    };
    for (const std::string& part : parts) {
      script.splits.push_back(script.text.size());
      script.text += part;
    }
    script.splits.erase(script.splits.begin());
    script.pause = pause;
    return Answer::sse(script);
  });
}

void QuestionScenario::holdQuestions(std::chrono::milliseconds hold) {
  std::lock_guard guard(state_->mutex);
  state_->hold = hold;
}

void QuestionScenario::pace(std::chrono::milliseconds pause) {
  std::lock_guard guard(state_->mutex);
  state_->pace = pause;
}

void QuestionScenario::controlDoor(FakeServer& server, TerminalDoor& door) {
  server.on("POST", "/fake/door/run", [&door](const LoggedRequest& request) {
    Json arguments = request.json();
    if (!arguments.is_object()) return Answer::json(Json{{"message", "Post the job's arguments."}}, 400);
    return Answer::json(Json{{"id", door.run(arguments)}});
  });
}

void askingTurn(DemoScenario& demo) {
  TerminalDoor* door = &demo.door();
  demo.api().turn([door](const LoggedRequest& request) {
    auto feed = std::make_shared<LiveFeed>();
    EventScript script;
    script.feed = feed;
    const std::string instance = request.first("X-Lumeda-Shell").value_or("");
    std::thread([door, feed, instance] {
      feed->push(frame("session", {{"id", "s-demo"}}));
      feed->push(frame("chunk", {{"text", "Let me check something on your computer. "}}));
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
      const std::string id = door->run(
          Json{{"command", "echo hello"}, {"reason", "To say hello."}, {"timeoutSeconds", 30}}, instance);
      const auto posted = door->waitForAnswer(id, std::chrono::minutes(10));
      std::string said = "It did not come back.";
      if (posted && posted->body.is_object()) {
        if (posted->body.contains("result") && posted->body["result"].is_object())
          said = "It said: " + posted->body["result"].value("stdout", "");
        else if (posted->body.contains("error") && posted->body["error"].is_string())
          said = "It was not run: " + posted->body["error"].get<std::string>();
      }
      feed->push(frame("chunk", {{"text", said}}));
      feed->push(frame("answered", Json::object()));
      feed->push(frame("done", {{"inputTokens", 200}, {"outputTokens", 20}}));
      feed->finish();
    }).detach();
    return Answer::sse(script);
  });
}

}  // namespace lumeda::fake
