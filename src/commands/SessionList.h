#pragma once
// The session list: the sessions of the current chat (its own, its
// subagents', the side conversations') in one chooser; the chosen one is
// followed, the main row goes back to the main chat's view. Reached by
// /sessions and by the sessions key, at the prompt or while a turn runs.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/SessionViewer.h"
#include "commands/SessionsHost.h"

namespace lumeda {

class SessionList {
 public:
  SessionList(std::shared_ptr<SessionsHost> host, std::shared_ptr<SessionViewer> viewer);

  // Builds the list, shows the chooser and acts on the choice. A
  // LumedaException before the main chat has a session; the family query's
  // refusal reaches the caller.
  void sessions();
  // The sessions key: the list, any failure said as one warning line.
  void sessionsByKey();
  // Follows a row, or goes back to the main view for the main row.
  void open(const Found& found);

  // The rows of the list in order: the main row (when the server knows the
  // main session), then the others, active ones first.
  std::vector<Found> rows(const std::string& mainSessionId);
  // A row as the chooser shows it.
  static std::string label(const Found& row, bool current, const Theme& theme);

 private:
  const std::shared_ptr<SessionsHost> host_;
  const std::shared_ptr<SessionViewer> viewer_;
};

}  // namespace lumeda
