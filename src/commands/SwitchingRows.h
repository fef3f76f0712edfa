#pragma once
// The slash-command rows of the switching and skill commands, each a
// handler of the normalised argument for the dispatch table: /agent,
// /workspace, /resume and /skill. And the history printers the session
// viewer and /subagents are given.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/InteractiveSessions.h"
#include "commands/SwitchSession.h"

namespace lumeda {

class Interactive;

struct SwitchingRows {
  using Handler = std::function<void(const std::optional<std::string>& argument)>;

  // Name and handler of each row, over a session that outlives them.
  static std::vector<std::pair<std::string, Handler>> rows(SwitchSession& session);

  // printHistory, printSession and sessionLine over the real session.
  static InteractiveSessions::Printers printers(Interactive& session);
};

}  // namespace lumeda
