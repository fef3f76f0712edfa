#pragma once
#include <string>

#include "localcmd/RunRequest.h"
#include "localcmd/RunResult.h"

namespace lumeda {

// Where local-command work is shown to the person. Called from the poller
// and from any number of command threads at once, so implementations must
// be safe for concurrent calls.
class DeviceReport {
 public:
  virtual ~DeviceReport() = default;
  virtual void error(const std::string& text) = 0;
  virtual void notice(const std::string& text) = 0;
  virtual void ran(const RunRequest& request, const RunResult& result,
                   const std::string& approval) = 0;
  virtual void refused(const RunRequest& request, const std::string& why) = 0;
  // Front ends that show nothing before a command starts may leave this out.
  virtual void running(const RunRequest& request, const std::string& approval) {
    (void)request;
    (void)approval;
  }
};

}  // namespace lumeda
