#pragma once
// One local command waiting for the person's approval: made on the command
// thread, answered by whichever thread serves the person, exactly once.

#include <future>
#include <memory>

#include "localcmd/Approval.h"
#include "localcmd/Decision.h"
#include "localcmd/RunRequest.h"

namespace lumeda {

class Pending {
 public:
  Pending(RunRequest request, Decision decision)
      : request_(std::move(request)),
        decision_(std::move(decision)),
        outcome_(std::make_shared<std::promise<Approval>>()),
        answer_(outcome_->get_future().share()) {}

  const RunRequest& request() const { return request_; }
  const Decision& decision() const { return decision_; }

  // The first answer counts; later ones are ignored.
  void complete(Approval approval) const {
    try {
      outcome_->set_value(std::move(approval));
    } catch (const std::future_error&) {
      // already answered
    }
  }
  // Waits without limit for the answer.
  Approval wait() const { return answer_.get(); }

 private:
  RunRequest request_;
  Decision decision_;
  std::shared_ptr<std::promise<Approval>> outcome_;
  std::shared_future<Approval> answer_;
};

}  // namespace lumeda
