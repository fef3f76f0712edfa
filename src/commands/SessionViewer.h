#pragma once
// Following a viewed session: `follow` switches the screen to one session of
// the chat's family and starts a follower thread that polls the server every
// pause, prints the log lines that came since under the session's view key,
// keeps the session's latest record in `viewed`, and says in the live
// region's focus line what the session is doing.
//
// Only the newest follower goes on: each `follow` raises a generation number
// and an older follower stops at its next look. The lines printed for each
// session are counted here for the whole run, so reopening a session prints
// only what came after.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/SessionLine.h"
#include "commands/SessionsHost.h"

namespace lumeda {

class SessionViewer {
 public:
  // Pause between two polls, and log lines asked for in each.
  static constexpr int64_t FOLLOW_MILLIS = 1500;
  static constexpr int32_t FOLLOW_LINES = 1000;
  static constexpr const char* THREAD = "lumeda-follow-session";

  explicit SessionViewer(std::shared_ptr<SessionsHost> host, int64_t pauseMillis = FOLLOW_MILLIS);
  SessionViewer(const SessionViewer&) = delete;
  SessionViewer& operator=(const SessionViewer&) = delete;
  // Stops and waits for every follower.
  ~SessionViewer();

  // Switches the view to the row's session and starts its follower; returns at once.
  void follow(const Found& found);
  // Sets the live region's focus line from the session's writing state and
  // its last log line (`count` lines fetched).
  void followedPhase(const std::string& sessionId, const std::optional<SessionLine>& last,
                     int32_t count);
  // Stops every follower and waits for them: the session's close-down.
  void close();

  // The lines printed for a session so far (-1: a side conversation's
  // history is printed); none before its first opening.
  std::optional<int64_t> shown(const std::string& sessionId) const;

 private:
  // What the followers share with the viewer; it outlives every follower.
  struct State {
    std::shared_ptr<SessionsHost> host;
    int64_t pauseMillis;
    std::atomic<uint64_t> generation{0};
    // Held while a follower prints and records what it printed, so two
    // followers of one session never print the same line.
    mutable std::mutex printLock;
    std::map<std::string, int64_t> shownLines;

    bool current(const std::string& id, uint64_t generation) const;
  };
  struct Runner {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  static void run(const std::shared_ptr<State>& state, std::stop_token token, Subagent session,
                  std::optional<std::string> chat, uint64_t generation);
  static void poll(State& state, Markdown& markdown, const Subagent& session,
                   const std::optional<std::string>& chat, uint64_t generation);
  static void phase(State& state, const std::string& id, const std::optional<SessionLine>& last,
                    int32_t count);

  const std::shared_ptr<State> state_;
  std::mutex runnersLock_;
  std::vector<Runner> runners_;
  bool closed_ = false;
};

}  // namespace lumeda
