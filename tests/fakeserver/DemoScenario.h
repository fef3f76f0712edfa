#pragma once
// The demo world of lumeda-fakeserver: the typed API's workspace "Home" with
// two agents, sign-in by the token "lmd_demo" (or alice/wonderland), the
// terminal door, and an answer that shows what the Shell renders: thinking,
// a tool call, a local command run on the person's computer through the
// door, and markdown with a code block, a table and a link.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ApiScenario.h"
#include "FakeServer.h"
#include "LiveFeed.h"
#include "SignInScenario.h"
#include "TerminalDoor.h"

namespace lumeda::fake {

class DemoScenario {
 public:
  // How the answer goes.
  enum class Flow {
    Tour,       // the demo answer, with a local command
    Error,      // a short answer that ends with an error event
    Unanswered, // text, then the stream ends without "answered"
    Large,      // about `largeBytes` of markdown in many small events
  };

  // The harmless command the demo answer asks the Shell to run.
  static constexpr const char* COMMAND = "echo hello from the demo; uname -s";
  static constexpr const char* TOKEN = "lmd_demo";

  DemoScenario(FakeServer& server, Flow flow = Flow::Tour);
  DemoScenario(const DemoScenario&) = delete;
  DemoScenario& operator=(const DemoScenario&) = delete;

  ApiScenario& api() { return api_; }
  SignInScenario& signIn() { return signIn_; }
  TerminalDoor& door() { return door_; }

  // Pause between two frames of the tour (small, so scripts stay quick).
  void pace(std::chrono::milliseconds pause) { pace_ = pause; }
  void largeBytes(size_t bytes) { largeBytes_ = bytes; }
  // The large answer becomes this markdown instead, cut into chunk events of
  // about `pieceBytes` each (never inside a UTF-8 character).
  // The frames are made once, here, so each request costs the server only
  // the writing.
  void largeAnswer(std::string_view markdown, size_t pieceBytes = 64) {
    largeAnswer_ = answerStream(markdown, pieceBytes);
  }
  // A message whose text is exactly `text` gets `script` as its answer,
  // whatever the flow (so one world can hold other scenarios' answers).
  void answerTo(std::string text, EventScript script);
  // How long the tour waits for the command's answer.
  void commandWait(std::chrono::milliseconds wait) { commandWait_ = wait; }

  // The frames of the large answer, as one text (for the benchmark's curl).
  static std::string largeStream(size_t bytes);
  // The frames of `markdown` sent as an answer in pieces of about `pieceBytes`.
  static std::string answerStream(std::string_view markdown, size_t pieceBytes);

 private:
  void tour(LiveFeed& feed, const std::string& instance);

  ApiScenario api_;
  SignInScenario signIn_;
  TerminalDoor door_;
  Flow flow_;
  std::chrono::milliseconds pace_{15};
  std::chrono::milliseconds commandWait_{120'000};
  size_t largeBytes_ = 1 << 20;
  std::optional<std::string> largeAnswer_;  // the frames of the large answer
  std::mutex mutex_;
  std::map<std::string, EventScript> answers_;
};

}  // namespace lumeda::fake
