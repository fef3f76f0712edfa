#pragma once
// One local command waiting for the person's approval: made on the command
// thread, answered by whichever thread serves the person, exactly once.

#include <chrono>
#include <future>
#include <memory>

#include "base/Interrupt.h"
#include "localcmd/Approval.h"
#include "localcmd/Decision.h"
#include "localcmd/RunRequest.h"

namespace lumeda {

class Pending {
 public:
  static constexpr std::chrono::milliseconds STOP_LOOK{100};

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
  // Waits without limit for the answer; a command thread asked to stop (the
  // Shell's end) takes it as declined.
  Approval wait() const {
    while (answer_.wait_for(STOP_LOOK) != std::future_status::ready)
      if (Interrupt::requested()) return Approval::declined();
    return answer_.get();
  }

 private:
  RunRequest request_;
  Decision decision_;
  std::shared_ptr<std::promise<Approval>> outcome_;
  std::shared_future<Approval> answer_;
};

}  // namespace lumeda
