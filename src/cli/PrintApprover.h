#pragma once
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "localcmd/Approver.h"
#include "render/Theme.h"

namespace lumeda {

class PrintReport;

// Approvals in print mode: the approval box on standard error, one question
// on the same stream and one line read from standard input. Questions from
// commands arriving at once are asked one after the other.
class PrintApprover : public Approver {
 public:
  static constexpr int32_t WIDTH = 90;
  static constexpr const char* QUESTION = "Approve (a), approve for pattern (p) or decline (d)? ";

  // `shell` is the configured shell, used to show where the command would run.
  PrintApprover(std::shared_ptr<const Theme> theme, std::shared_ptr<PrintReport> console,
                std::istream& input, std::optional<std::string> shell);

  Approval ask(const RunRequest& request, const Decision& decision) override;

  // The answer typed, as an approval; nothing read (end of input) declines.
  static Approval answerOf(const std::optional<std::string>& typed, const std::string& command);

 private:
  std::shared_ptr<const Theme> theme_;
  std::shared_ptr<PrintReport> console_;
  std::istream& input_;
  std::optional<std::string> shell_;
  std::mutex lock_;
};

}  // namespace lumeda
