#pragma once
#include "localcmd/Approval.h"
#include "localcmd/Decision.h"
#include "localcmd/RunRequest.h"

namespace lumeda {

// Asks the person whether a command may run. Called on a command thread,
// one question at a time, and blocks that thread until the person answers.
class Approver {
 public:
  virtual ~Approver() = default;
  virtual Approval ask(const RunRequest& request, const Decision& decision) = 0;
};

}  // namespace lumeda
