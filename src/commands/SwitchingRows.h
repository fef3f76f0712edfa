#pragma once
// The rows of the switching and skill commands: /agent, /workspace,
// /resume and /skill, each over the SwitchSession the chat application lends. And the
// history printers the session viewer and /subagents are given.

#include "commands/CommandRow.h"
#include "commands/InteractiveSessions.h"
#include "commands/SwitchSession.h"

namespace lumeda {

class Interactive;

struct SwitchingRows {
  static const CommandRow AGENT;
  static const CommandRow SKILL;
  static const CommandRow RESUME;
  static const CommandRow WORKSPACE;

  // printHistory, printSession and sessionLine over the real session.
  static InteractiveSessions::Printers printers(Interactive& session);
};

}  // namespace lumeda
