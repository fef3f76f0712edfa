#pragma once
// Local-command work as the interactive session shows it: failures and
// notices of the poller, each command's start in the live region, its
// refusal and its end as lines above the prompt or the live region.
//
// Called from the poller and the command threads, which can outlive the
// session: they reach it through the link that close-down cuts, after which
// reports go nowhere.

#include <memory>
#include <string>

#include "localcmd/DeviceReport.h"
#include "turns/Approvals.h"

namespace lumeda {

class SessionReport : public DeviceReport {
 public:
  // Characters of a command in the live region's phase line.
  static constexpr int32_t PHASE_COMMAND = 60;

  explicit SessionReport(std::shared_ptr<SessionLink> link);

  void error(const std::string& text) override;
  void notice(const std::string& text) override;
  void ran(const RunRequest& request, const RunResult& result, const std::string& approval) override;
  void refused(const RunRequest& request, const std::string& why) override;
  void running(const RunRequest& request, const std::string& approval) override;

  // The command on one line, made safe to paint, cut to `limit` characters.
  static std::string commandLine(const std::string& command, int32_t limit);

 private:
  // Runs `show` with the session while it lives.
  template <class F>
  void withSession(F&& show);

  const std::shared_ptr<SessionLink> link_;
};

}  // namespace lumeda
