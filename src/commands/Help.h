#pragma once
// /help: every slash command with its argument and summary, the side
// conversation syntax, the keys (the configurable ones by their keys in
// force) and the hints on attaching files and naming skills.

#include <string>
#include <vector>

#include "commands/CommandSession.h"
#include "commands/CommandRow.h"

namespace lumeda {

struct Help {
  // /help.
  static const CommandRow HELP;

  static void help(CommandSession& session);
  // The lines /help says.
  static std::vector<std::string> lines(CommandSession& session);
};

}  // namespace lumeda
