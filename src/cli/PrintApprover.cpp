#include "cli/PrintApprover.h"

#include <istream>

#include "base/Text.h"
#include "cli/PrintReport.h"
#include "localcmd/ApprovalBox.h"
#include "localcmd/CommandPolicy.h"
#include "localcmd/CommandRunner.h"

namespace lumeda {

PrintApprover::PrintApprover(std::shared_ptr<const Theme> theme, std::shared_ptr<PrintReport> console,
                             std::istream& input, std::optional<std::string> shell)
    : theme_(std::move(theme)), console_(std::move(console)), input_(input), shell_(std::move(shell)) {}

Approval PrintApprover::answerOf(const std::optional<std::string>& typed, const std::string& command) {
  if (!typed) return Approval::declined();
  std::string answer = Text::lower(Text::trim(*typed));
  if (answer == "a" || answer == "y" || answer == "yes") return Approval::once();
  if (answer == "p") return Approval::pattern(CommandPolicy::proposePattern(command));
  return Approval::declined();
}

Approval PrintApprover::ask(const RunRequest& request, const Decision& decision) {
  std::lock_guard guard(lock_);
  std::string directory = CommandRunner(shell_).resolveDirectory(request.cwd).string();
  for (const std::string& line : ApprovalBox::lines(*theme_, request, decision, directory, WIDTH))
    console_->write(line);
  console_->write(QUESTION, false);

  std::optional<std::string> typed;
  std::string line;
  if (std::getline(input_, line)) typed = line;
  return answerOf(typed, request.command);
}

}  // namespace lumeda
