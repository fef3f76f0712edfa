#pragma once
// The session list, the session viewer and /subagents made for one
// interactive session, and plugged into its sessions key and its /subagents
// completion. The session's close-down calls `close`, which stops the
// followers before the session goes.

#include <memory>
#include <optional>
#include <string>

#include "commands/InteractiveSessions.h"
#include "commands/SessionList.h"
#include "commands/SessionViewer.h"
#include "commands/Subagents.h"
#include "commands/CommandRow.h"

namespace lumeda {

class Interactive;

struct SessionsCommands {
  // /subagents and /sessions.
  static const CommandRow SUBAGENTS;
  static const CommandRow SESSIONS;

  std::shared_ptr<InteractiveSessions> host;
  std::shared_ptr<SessionViewer> viewer;
  std::shared_ptr<SessionList> list;
  std::shared_ptr<Subagents> subagents;

  // With the chat history's own printers (SwitchingRows::printers).
  static std::shared_ptr<SessionsCommands> make(Interactive& session);
  static std::shared_ptr<SessionsCommands> make(Interactive& session,
                                                InteractiveSessions::Printers printers);
  // The sessions key and the count /subagents completion offers.
  void plug(Interactive& session);
  // /sessions (any argument ignored) and /subagents [n].
  void sessionsCommand(const std::optional<std::string>& argument);
  void subagentsCommand(const std::optional<std::string>& argument);
  // Stops every follower and waits for it.
  void close();
};

}  // namespace lumeda
