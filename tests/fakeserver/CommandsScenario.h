#pragma once
// The world of the slash commands that read the last answer and the chat's
// settings: the demo world (token lmd_demo, workspace Home, agents Coder and
// Scout) whose answer takes about 3 s: it thinks, calls a tool, and shows a
// titled link, a bare address twice, a script address and a server path.
// The chat's model takes the efforts low, medium, high and xhigh; setting
// xhigh is refused with a message that holds an ESC byte. The answer to a
// message with the word "hold" waits before its last line until POST
// /fake/release-answer; after POST /fake/refuse-modes every mode switch is
// refused.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "DemoScenario.h"
#include "FakeServer.h"

namespace lumeda::fake {

class CommandsScenario {
 public:
  // The refusal of the effort xhigh, as the server words it.
  static const char* const XHIGH_REFUSED;
  // The refusal of a mode switch once /fake/refuse-modes was posted.
  static const char* const MODE_REFUSED;

  explicit CommandsScenario(FakeServer& server);
  CommandsScenario(const CommandsScenario&) = delete;
  CommandsScenario& operator=(const CommandsScenario&) = delete;

  ApiScenario& api() { return demo_.api(); }
  // The pause between two frames of the answer (the answer has 20 of them).
  void pace(std::chrono::milliseconds pause) { pace_ = pause; }

 private:
  DemoScenario demo_;
  std::chrono::milliseconds pace_{150};
  std::shared_ptr<std::atomic<bool>> refuseModes_ = std::make_shared<std::atomic<bool>>(false);
  // Shared with the answers' threads, which may outlive the scenario.
  struct Held {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
  };
  std::shared_ptr<Held> held_ = std::make_shared<Held>();
};

}  // namespace lumeda::fake
