#pragma once
// /subagents: the agents that took part in this conversation, the subagents
// the main chat's session asked and the side conversations opened with an
// @agent message; the chosen one's record is printed into the current view.
// Unlike the session list it switches no view and follows nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/SessionsHost.h"

namespace lumeda {

// One row of /subagents.
struct Listed {
  std::string label;   // "asked" for a subagent, "@" for a side conversation
  std::string agent;
  std::string about;   // a subagent's description, a side conversation's chat title
  std::string status;  // "running" or "answered"
  std::string tokens;  // already formatted
  // Prints the row's record; rows are equal only with the same action.
  std::shared_ptr<const std::function<void()>> show;

  bool operator==(const Listed&) const = default;
};

class Subagents {
 public:
  explicit Subagents(std::shared_ptr<SessionsHost> host);

  // Subagents first, then side conversations that have a chat; fails with
  // the family query's refusal.
  std::vector<Listed> listed();
  // The command: a row by its number, or chosen; says its header line and
  // prints its record. "There is no subagent <argument>." for a bad number.
  void subagents(const std::optional<std::string>& argument);
  // How many rows listed() gives, for completion (fails as listed does).
  size_t rows() { return listed().size(); }

  static std::string label(const Listed& row, const Theme& theme);

 private:
  const std::shared_ptr<SessionsHost> host_;
};

}  // namespace lumeda
