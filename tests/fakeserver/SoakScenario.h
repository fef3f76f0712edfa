#pragma once
// The soak's world: the demo world (token lmd_demo, workspace Home, agents
// Coder and Scout) whose answers follow what the message asks for. A message
// "turn <n> lines <k>" is answered with thinking, two tool calls and a
// markdown answer of a heading, <k> list lines, a table and the last line
// "End of answer <n>."; with the word "command" in it the agent also runs
// "echo soak command <n> | tr a-z A-Z" on the person's computer through the
// terminal door, and the answer quotes what it printed.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DemoScenario.h"
#include "FakeServer.h"
#include "LiveFeed.h"

namespace lumeda::fake {

class SoakScenario {
 public:
  explicit SoakScenario(FakeServer& server);
  // Stops the server, then waits for the answers still being written.
  ~SoakScenario();
  SoakScenario(const SoakScenario&) = delete;
  SoakScenario& operator=(const SoakScenario&) = delete;

  DemoScenario& demo() { return demo_; }

  // What a message asks for.
  struct Asked {
    int64_t turn = 0;
    int64_t lines = 20;
    bool command = false;
  };
  static Asked asked(const std::string& text);
  // The frames of one answer; `commandOutput` is quoted when the turn ran one.
  static std::string before(const Asked& asked);
  static std::string after(const Asked& asked, const std::string* commandOutput);

 private:
  void withCommand(const Asked& asked, const std::shared_ptr<LiveFeed>& feed,
                   const std::string& instance);

  FakeServer& server_;
  DemoScenario demo_;
  std::mutex mutex_;
  // The answer of the last turn that ran a command, written while the door
  // brings the command's output (one at a time: a turn waits for its answer).
  std::thread writer_;
};

}  // namespace lumeda::fake
