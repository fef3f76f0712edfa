#pragma once
#include <optional>
#include <string>

#include "localcmd/Verdict.h"

namespace lumeda {

// The policy's verdict on one command, with the sentence the approval box
// shows and the rule pattern that decided (none when no rule did).
struct Decision {
  Verdict verdict = Verdict::RUN;
  std::string why;
  std::optional<std::string> rule;

  bool operator==(const Decision&) const = default;
};

}  // namespace lumeda
