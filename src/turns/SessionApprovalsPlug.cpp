#include "session/Interactive.h"
#include "turns/SessionApprovals.h"

namespace lumeda {

std::shared_ptr<SessionApprovals> SessionApprovals::plug(Interactive& session) {
  std::shared_ptr<SessionApprovals> parts = make(session);
  Interactive::Hooks& hooks = session.hooks();
  // The command threads keep the approver and the rule keeper as long as
  // they run, which can be after the session: they hold the parts.
  hooks.approve = [parts](const RunRequest& request, const Decision& decision) {
    return parts->approvals->approve(request, decision);
  };
  hooks.keepRule = [parts](const std::string& pattern) { return parts->approvals->keepRule(pattern); };
  hooks.drainApprovals = [parts] { parts->approvals->drainApprovals(); };
  hooks.closeApprovals = [parts] { parts->approvals->closeApprovals(); };
  hooks.report = parts->report;
  hooks.followAtPrompt = [parts] { parts->follow->followAtPrompt(); };
  return parts;
}

}  // namespace lumeda
