#pragma once
// The session's slash commands: the dispatch table with this folder's own
// rows plugged, over the live session, and the session hooks the commands
// answer (Shift+Tab's mode switch, the mode in the status row, the effort
// levels of completion). Other layers plug their rows into `dispatch()`.
// Lives as long as the session; whoever plugs the hooks keeps it that long.

#include <functional>
#include <memory>
#include <string>

#include "commands/Dispatch.h"
#include "commands/EffortThinking.h"
#include "commands/LinkCommands.h"
#include "commands/LiveSession.h"
#include "commands/ModeSwitch.h"
#include "commands/ShortcutsCommand.h"
#include "commands/ThemeCommand.h"

namespace lumeda {

class Interactive;

class Commands {
 public:
  // `detailsHint`: the hint under a running turn, from the turn driver.
  explicit Commands(Interactive& session, std::function<std::string()> detailsHint = {});
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

  Dispatch& dispatch() { return dispatch_; }
  LiveSession& live() { return live_; }
  ModeSwitch& modes() { return modes_; }
  EffortThinking& effort() { return effort_; }

  // The session's `command`: runs a parsed slash command.
  void command(const Slash& slash) const { dispatch_.command(slash); }

  // Plugs `cycleMode`, `modeLabel` and the effort levels of completion.
  void plugHooks();
  // This folder's rows, over any session (the live one, or a test's).
  static void plugRows(Dispatch& dispatch, CommandSession& session, ModeSwitch& modes,
                       LinkCommands& links, EffortThinking& effort, ThemeCommand& theme,
                       ShortcutsCommand& shortcuts);

 private:
  Interactive& session_;
  LiveSession live_;
  ModeSwitch modes_;
  LinkCommands links_;
  EffortThinking effort_;
  ThemeCommand theme_;
  ShortcutsCommand shortcuts_;
  Dispatch dispatch_;
};

}  // namespace lumeda
