#pragma once
// The session's goals: /goal shows, starts and stops the goal that the
// server works at on the main chat, and the follower watches a running goal
// round after round like a turn, with the iteration in the live region, a
// verdict line after each iteration, and Esc or Ctrl+C to stop it. After an
// ordinary turn in the main chat `checkGoal` looks whether a goal moved on
// and follows it while it runs.
//
// Threads: everything here runs on the main thread but the two threads of a
// round, the ticker and the key watcher, which the round joins before it
// ends (so no watcher is left to take a key meant for the next prompt).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace lumeda {

class Interactive;
class LiveRegion;
class Turns;

class InteractiveGoals {
 public:
  // Key reads of the watcher wait at most this long, so a round's end is
  // seen soon.
  static constexpr int64_t KEY_MILLIS = 100;
  static constexpr int64_t TICK_MILLIS = 100;
  static constexpr int32_t FOOTER_TICKS = 10;
  // A stop asked for by key is given this long to be answered when the
  // round ends meanwhile: the server ends the stream because of it, and its
  // answer decides what the region says.
  static constexpr int64_t STOP_GRACE_MILLIS = 2000;
  // A stream that brought no "following" event is opened again at most this often.
  static constexpr int64_t REOPEN_MILLIS = 1000;

  // The one row under a goal round's live region: the keys its watcher reads.
  static constexpr std::string_view STOP_HINT = "Esc or Ctrl+C stops the goal";

  static constexpr std::string_view SYNTAX =
      "/goal <what> until <condition> [max <n>] [reviewer <model>]";

  // The session and its turns outlive this object.
  InteractiveGoals(Interactive& session, Turns& turns);
  InteractiveGoals(const InteractiveGoals&) = delete;
  InteractiveGoals& operator=(const InteractiveGoals&) = delete;

  // /goal: no argument shows the goal, "stop" stops it, anything else
  // starts one and follows it. Refusals are LumedaExceptions; bad words
  // after /goal are std::invalid_argument.
  void goal(const std::optional<std::string>& argument);
  // After a turn in the main chat: a running goal that moved says its
  // verdict, and is followed while it runs. Never fails on the server's
  // account.
  void checkGoal();
  // Follows the goal on the chat while the kept state says it runs.
  void follow(const std::string& chatId);

 private:
  class Output;

  void show();
  void stop();
  void start(const std::string& argument);
  // One round: the chat's work followed until the server ends the stream;
  // true when the stream said it was following running work.
  bool round(const std::string& chatId, Output& output);
  // The key watcher of a round: Ctrl+C or Esc asks the server to stop the goal.
  void watchKeys(std::stop_token token, const std::string& chatId,
                 const std::shared_ptr<LiveRegion>& region, std::atomic<bool>& asking);

  Interactive& session_;
  Turns& turns_;
};

}  // namespace lumeda
