#pragma once
// What this part gives an interactive session, made once and joined to the
// turn driver: the approval hand-over, the report of local commands, the
// open questions and the followers of woken chats and viewed sessions.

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

  // Makes the parts, each joined to the others and to the turn driver: its
  // key loop answers approvals and its turns end with the open questions;
  // the followers use its key loop, ticker, live usage, hints, rows and
  // output. `turns` must outlive every use of the parts.
  static std::shared_ptr<SessionApprovals> make(Interactive& session, Turns& turns);
};

}  // namespace lumeda
