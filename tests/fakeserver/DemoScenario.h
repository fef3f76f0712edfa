#pragma once
// The demo world of lumeda-fakeserver: the typed API's workspace "Home" with
// two agents, sign-in by the token "lmd_demo" (or alice/wonderland), the
// terminal door, and an answer that shows what the Shell renders: thinking,
// a tool call, a local command run on the person's computer through the
// door, and markdown with a code block, a table and a link.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // A message that holds `part` (and has no answer of its own above) gets
  // `script` as its answer; the first such part that fits wins.
  void answerContaining(std::string part, EventScript script);
  // How long the tour waits for the command's answer.
  void commandWait(std::chrono::milliseconds wait) { commandWait_ = wait; }
  // From now on a chat's running answer stops when its interrupt request
  // comes, as a real server's does: the tour and the answers given by
  // `answerTo` end within one pause with a "done" event. Off by default,
  // so a turn goes on to its end after the first Ctrl+C.
  void honourInterrupts();

  // The frames of the large answer, as one text (for the benchmark's curl).
  static std::string largeStream(size_t bytes);
  // The frames of `markdown` sent as an answer in pieces of about `pieceBytes`.
  static std::string answerStream(std::string_view markdown, size_t pieceBytes);

 private:
  // One running answer that an interrupt may stop.
  struct Running {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
    // Waits `pause`; false once the answer was stopped.
    bool pause(std::chrono::milliseconds pause);
    void stop();
  };

  // Stops the running answers of a chat.
  void interrupted(const std::string& chatId);
  // The running answer of the chat a stream request names, noted for its interrupt.
  std::shared_ptr<Running> running(const LoggedRequest& request);
  void tour(LiveFeed& feed, const std::string& instance, Running& running);
  // Writes `script` into `feed` piece by piece, stopping at an interrupt.
  static void play(const EventScript& script, LiveFeed& feed, Running& running);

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
  std::vector<std::pair<std::string, EventScript>> partAnswers_;
  bool interruptible_ = false;
  std::multimap<std::string, std::weak_ptr<Running>> running_;  // by chat id
};

}  // namespace lumeda::fake
