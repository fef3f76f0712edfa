#pragma once
// Goals on a chat: the goal routes and the chat's follow stream
// (GET /api/chats/<id>/follow?wait=true). While the goal runs, each follow
// stream sends a "following" frame, a thinking block and a chunk, then ends;
// the goal's iteration grows by one per stream with the feedback
// "iteration N: tests still red", and the goal is met at the iteration set
// by `metAt` (out of iterations at its maximum otherwise). StopChatGoal
// sets "STOPPED" and ends an open follow stream (at once, or after the
// time set by `stopEnds`). Models: "Judge"
// (m1) and "Big Model" (m2) in Home (w1); Lab (w2) has "Lab Judge" (m7)
// and "Lab Big" (m8).
//
// Variants: the follow never says "following"; the first follow answers
// 500 with FOLLOW_FAILURE; the first StopChatGoal is refused with
// STOP_REFUSAL; every ChatGoal after the first follow stream is refused
// with READ_REFUSAL.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApiScenario.h"
#include "FakeServer.h"

namespace lumeda::fake {

class GoalsScenario {
 public:
  enum class Variant { Plain, NoFollowing, FollowFails, StopRefusedOnce, ReadRefused };

  static constexpr const char* FOLLOW_FAILURE = "The chat cannot be followed right now.";
  static constexpr const char* STOP_REFUSAL = "The goal is between iterations; try again.";
  static constexpr const char* READ_REFUSAL = "The goal cannot be read.";
  // The answer of an ordinary message in this world.
  static constexpr const char* ANSWER = "Noted.";

  // With `ownWorld` the scenario also sets the workspaces, the models and a
  // short answer of its own; without it, it adds only the goals and the
  // follow stream to the world `api` already answers.
  GoalsScenario(ApiScenario& api, FakeServer& server, Variant variant = Variant::Plain,
                bool ownWorld = true);
  GoalsScenario(const GoalsScenario&) = delete;
  GoalsScenario& operator=(const GoalsScenario&) = delete;

  // The iteration at which the goal is met; none: never.
  void metAt(std::optional<int> iteration);
  // Before a follow stream answers; between its frames; after its last
  // frame, until the stream ends (a stop ends it sooner).
  void timing(std::chrono::milliseconds delay, std::chrono::milliseconds pace,
              std::chrono::milliseconds hold);
  // How long an open follow stream goes on after a stop.
  void stopEnds(std::chrono::milliseconds after);
  // The next `rounds` follow streams leave the goal as it is.
  void stall(int rounds);
  // The chat's goal as the server keeps it, replaced whole (null: none).
  void goal(Json state);
  Json goal() const;
  // Off: the goal operations answer as a server without goals does.
  void offerGoals(bool on);
  // Follow streams answered so far, and when each request came.
  int streams() const;
  std::vector<std::chrono::steady_clock::time_point> streamTimes() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace lumeda::fake
