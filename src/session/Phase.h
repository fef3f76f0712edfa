#pragma once
// What the main thread is doing, read by other threads to decide whether to
// wake the prompt for an approval or to interrupt a turn.

#include <string_view>

namespace lumeda {

enum class Phase { READING, TURN, OTHER };

constexpr std::string_view phaseName(Phase phase) {
  switch (phase) {
    case Phase::READING: return "READING";
    case Phase::TURN: return "TURN";
    case Phase::OTHER: return "OTHER";
  }
  return "OTHER";
}

}  // namespace lumeda
