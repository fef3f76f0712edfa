#pragma once
// The server's terminal door as the fake server speaks it: a queue of jobs
// per Shell instance, a long poll that is held open until a job is queued,
// the hold ends or the server stops, and the answers the Shell posts back,
// recorded for the test.
//
//   GET  /api/terminal/next?wait=<s>&client=Shell&version=<v>&instance=<id>
//        200 with the job {"id", "action", "arguments"}, or 204 when the hold ends
//   POST /api/terminal/answers/<id>   {"result": {...}} or {"error": "..."}
//        200 while the agent waits, 410 once it has stopped waiting
//
// The routes hold shared state, so the door object may go before the server.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeServer.h"

namespace lumeda::fake {

class TerminalDoor {
 public:
  // One poll as it arrived.
  struct Poll {
    std::string instance;
    std::string wait;
    std::string client;
    std::string version;
    LoggedRequest request;
  };
  // One answer as the Shell posted it.
  struct Posted {
    std::string id;  // from the path, decoded
    Json body;       // the posted JSON (discarded when it was not JSON)
    LoggedRequest request;
  };

  explicit TerminalDoor(FakeServer& server);
  // Wakes held polls, which answer 204.
  ~TerminalDoor();
  TerminalDoor(const TerminalDoor&) = delete;
  TerminalDoor& operator=(const TerminalDoor&) = delete;

  // Queues a job for one instance, or for whichever instance polls next when
  // `instance` is empty. The job is sent exactly as given.
  void push(Json job, std::string instance = "");
  // Queues a "run" job with a fresh id and gives the id.
  std::string run(Json arguments, std::string instance = "");

  // Answers every poll at once with this status and an empty body (none:
  // the door works). 404 is a server without the door, 401 a refused sign-in.
  void refuse(std::optional<int> status);
  // The longest a poll is held, whatever it asks for (default: as asked).
  void holdAtMost(std::optional<std::chrono::milliseconds> hold);
  // The status answered to posted answers (200; 410 when the agent gave up).
  void answerStatus(int status);

  std::vector<Poll> polls() const;
  std::vector<Posted> answers() const;
  // The answer posted for one job, waiting for it at most `timeout`.
  std::optional<Posted> waitForAnswer(const std::string& id, std::chrono::milliseconds timeout) const;
  bool waitForPolls(size_t count, std::chrono::milliseconds timeout) const;
  // Polls being held open right now.
  size_t held() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace lumeda::fake
