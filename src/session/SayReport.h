#pragma once
// The plain report of local-command work in the session: one line per step
// (a failure, a notice, a command starting, ended or refused), said above
// the prompt. It stands in until the session's own report is plugged.

#include <functional>
#include <memory>
#include <string>

#include "localcmd/DeviceReport.h"
#include "render/Theme.h"

namespace lumeda {

class SayReport : public DeviceReport {
 public:
  using Say = std::function<void(const std::string& line)>;
  SayReport(std::shared_ptr<const Theme> theme, Say say);

  void error(const std::string& text) override;
  void notice(const std::string& text) override;
  void ran(const RunRequest& request, const RunResult& result, const std::string& approval) override;
  void refused(const RunRequest& request, const std::string& why) override;
  void running(const RunRequest& request, const std::string& approval) override;

 private:
  const std::shared_ptr<const Theme> theme_;
  const Say say_;
};

}  // namespace lumeda
