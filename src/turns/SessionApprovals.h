#pragma once
// Everything this part gives an interactive session, made once and plugged
// into the session's seams: the approval hand-over, the report of local
// commands, the open questions and the followers of woken chats and viewed
// sessions.

#include <memory>

#include "turns/Approvals.h"
#include "turns/Follow.h"
#include "turns/Questions.h"
#include "turns/SessionReport.h"

namespace lumeda {

class Interactive;
class Turns;

struct SessionApprovals {
  std::shared_ptr<Approvals> approvals;
  std::shared_ptr<SessionReport> report;
  std::shared_ptr<Questions> questions;
  std::shared_ptr<Follow> follow;

  // Makes the parts, each joined to the others.
  static std::shared_ptr<SessionApprovals> make(Interactive& session);
  // Makes the parts and plugs `approve`, `drainApprovals`, `closeApprovals`,
  // `keepRule`, `report` and `followAtPrompt` into the session's hooks. The
  // hooks share the parts, so they live as long as the session uses them.
  static std::shared_ptr<SessionApprovals> plug(Interactive& session);

  // Joins the parts to the turn driver: its key loop answers approvals and
  // its turns end with the open questions; the followers use its key loop,
  // ticker, live usage, hints, rows and output. `turns` must outlive every
  // use of the parts.
  void lend(Turns& turns);
};

}  // namespace lumeda
