#pragma once
// Open questions, following a woken chat, and approvals on demand, on top of
// the demo world:
//
//   Questions (GraphQL)   after a turn, "Which colour?" asked by Coder with
//                         Red, Green (with a description) and Blue, until it
//                         is answered; a multiple-choice and an own-words
//                         variant. Optionally held before it answers.
//   GET /api/chats/<id>/follow?wait=true
//                         the agent's continuation after an answer: paced
//                         events that end the woken turn, a stream held open
//                         until the Shell goes, or a refusal (403).
//   POST /fake/door/run   queues a "run" job at the terminal door with the
//                         posted JSON as its arguments; answers {"id": ...}.
//
// The turn is a short answer that runs no command. The demo's own Questions
// answer none, so no question follows every turn.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "DemoScenario.h"
#include "FakeServer.h"

namespace lumeda::fake {

class QuestionScenario {
 public:
  enum class Kind {
    Single,    // one option is chosen
    Many,      // several options may be chosen
    OwnWords,  // one option or an answer in one's own words
  };
  enum class Follow {
    Paced,    // the continuation, a few events apart, then the turn ends
    Held,     // nothing comes until the Shell closes the stream
    Refused,  // 403 with a reason
  };

  static constexpr const char* QUESTION_ID = "q-colour";
  static constexpr const char* REFUSAL = "You may not follow this chat.";

  // `kind` none: no question is ever open.
  QuestionScenario(DemoScenario& demo, FakeServer& server, std::optional<Kind> kind,
                   Follow follow = Follow::Paced);
  QuestionScenario(const QuestionScenario&) = delete;
  QuestionScenario& operator=(const QuestionScenario&) = delete;

  // Each Questions query waits this long before it answers.
  void holdQuestions(std::chrono::milliseconds hold);
  // Between two events of the continuation.
  void pace(std::chrono::milliseconds pause);

  // The control route POST /fake/door/run for the door of `demo`.
  static void controlDoor(FakeServer& server, TerminalDoor& door);

 private:
  struct State {
    std::mutex mutex;
    bool answered = false;
    std::chrono::milliseconds hold{0};
    std::chrono::milliseconds pace{250};
  };
  std::shared_ptr<State> state_;
};

// A turn for ask mode: a paced answer that, 2 s in, asks the Shell through
// the door to run "echo hello", waits for the answer and ends with it.
void askingTurn(DemoScenario& demo);

}  // namespace lumeda::fake
