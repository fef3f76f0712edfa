#pragma once
// The two pure pieces the goal command and its follower share: reading what
// the person typed after /goal, and the one-line verdict after an iteration.

#include <string>
#include <string_view>

#include "client/GoalRequest.h"
#include "client/GoalState.h"

namespace lumeda {

class Theme;

struct Goals {
  // Reads "<what> until <condition> [max <n>] [reviewer <model>]". Fails with
  // std::invalid_argument whose message is the sentence to show the person.
  static GoalRequest parse(std::string_view text);

  // "◆ Goal · iteration 2 of 5 · not met yet - <feedback>", painted by role.
  static std::string verdictLine(const GoalState& state, const Theme& theme);
};

}  // namespace lumeda
