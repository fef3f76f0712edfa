#pragma once
// /effort shows or sets the reasoning effort of the main conversation's
// chat (and gives completion its levels); /thinking sets how finished
// thinking is shown in later turns, or opens the last turn in full.

#include <optional>
#include <string>
#include <vector>

#include "commands/CommandSession.h"
#include "commands/CommandRow.h"

namespace lumeda {

class EffortThinking {
 public:
  // /thinking and /effort.
  static const CommandRow THINKING;
  static const CommandRow EFFORT;

  // The thinking views, in the order they are listed.
  static const std::vector<std::string>& VIEWS();

  explicit EffortThinking(CommandSession& session);

  // /effort [level|default]
  void effort(const std::optional<std::string>& argument);
  // The levels completion offers for /effort: the open chat's, else the four
  // levels most models take.
  std::vector<std::string> efforts();
  // /thinking [collapsed|expanded|hidden]
  void thinking(const std::optional<std::string>& argument);
  // The last turn's thoughts and tool calls in full.
  void showThinking();

 private:
  // The open chat's levels (a failure gives none); nothing without a chat.
  std::optional<std::vector<std::string>> levels();

  CommandSession& session_;
};

}  // namespace lumeda
