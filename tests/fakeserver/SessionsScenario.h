#pragma once
// The sessions of a chat, for the session list, the session viewer and
// /subagents, in the demo world (token lmd_demo, workspace Home, agents
// Coder and Scout). The main chat's first message starts the session
// "s-main", which then has three subagents: Finder and Reader idle, Runner
// active and working. Runner's log grows by one line per `Events` query
// (the signed-in user's message, another actor's, the agent's markdown, a
// finished and a running tool, a note, and a thought), and Runner stops
// working once the whole log was given three times more. Its `Writing`
// walks through the focus line's rules: reading the prompt, preparing a
// tool, writing the answer, then nothing. "@Scout <text>" opens the side
// conversation "c-scout" (session "s-scout") with a short history; a text
// holding "slowly" keeps Scout's answer back for eight seconds.
//
// Down: from the first `Events` query on, every session query fails.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "ApiScenario.h"
#include "FakeServer.h"

namespace lumeda::fake {

class SessionsScenario {
 public:
  // The signed-in person the log's first line is by.
  static constexpr const char* USER = "alice";
  static constexpr const char* MAIN = "s-main";
  static constexpr const char* RUNNER = "s-sub3";
  static constexpr const char* SCOUT = "s-scout";
  static constexpr int LOG_LINES = 7;
  // Events queries after which Runner stops working.
  static constexpr int STOP_AFTER = LOG_LINES + 3;

  SessionsScenario(ApiScenario& api, bool down = false);
  SessionsScenario(const SessionsScenario&) = delete;
  SessionsScenario& operator=(const SessionsScenario&) = delete;

  // Every `Session` answer about Runner waits this long before it starts.
  void holdRunner(std::chrono::milliseconds delay);
  // Runner's agent name (tests of outside text give it control bytes).
  void runnerAgent(std::string name);
  // Runner's log as given so far: the number of its Events queries.
  int eventsAsked() const;

 private:
  void install();
  Answer session(const std::string& id);
  Json runnerLog();
  bool runnerWorking() const;
  Json chat(const std::string& id) const;

  ApiScenario& api_;
  const bool down_;
  mutable std::mutex mutex_;
  bool failing_ = false;
  int events_ = 0;
  int writing_ = 0;
  std::chrono::milliseconds hold_{0};
  std::string runnerAgent_ = "Runner";
  // Chats started so far, by id, with their agent's id.
  std::map<std::string, std::string> chats_;
  std::map<std::string, bool> answered_;
};

}  // namespace lumeda::fake
