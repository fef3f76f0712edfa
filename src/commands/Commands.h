#pragma once
// The session's slash commands: this folder's command objects over the live
// session, the parts the rows work on, the dispatch over the command table,
// and the effort levels the commands give completion. Making it hands the
// command table down to the session. The chat application lends the parts
// the layers below make through `parts()`. Lives as long as the session.

#include <functional>
#include <memory>
#include <string>

#include "commands/CommandParts.h"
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
  CommandParts& parts() { return parts_; }
  LiveSession& live() { return live_; }
  ModeSwitch& modes() { return modes_; }
  EffortThinking& effort() { return effort_; }

  // The session's `command`: runs a parsed slash command.
  void command(const Slash& slash) const { dispatch_.command(slash); }

  // Plugs the effort levels of completion.
  void plugHooks();

 private:
  Interactive& session_;
  LiveSession live_;
  ModeSwitch modes_;
  LinkCommands links_;
  EffortThinking effort_;
  ThemeCommand theme_;
  ShortcutsCommand shortcuts_;
  CommandParts parts_;
  Dispatch dispatch_;
};

}  // namespace lumeda
