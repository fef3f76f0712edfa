#include "cli/PrintReport.h"

#include <ostream>

#include "base/Decimal.h"
#include "base/Text.h"

namespace lumeda {

PrintReport::PrintReport(std::shared_ptr<const Theme> theme, std::ostream& err)
    : theme_(std::move(theme)), err_(err) {}

void PrintReport::write(std::string_view text, bool lineEnd) {
  std::string whole(text);
  if (lineEnd) whole += '\n';
  std::lock_guard guard(lock_);
  err_ << whole << std::flush;
}

void PrintReport::error(const std::string& text) { write(theme_->warning(Text::safe(text))); }

void PrintReport::notice(const std::string& text) { write(theme_->muted(Text::safe(text))); }

void PrintReport::ran(const RunRequest& request, const RunResult& result,
                      const std::string& approval) {
  std::string line = "$ " + Text::safeCommand(request.command) + "  ⎿ exit " + std::to_string(result.exitCode) +
                     " · " + decimal(result.seconds) + "s";
  if (approval == "person") line += " · approved";
  write(theme_->muted(Text::safe(line)));
}

void PrintReport::refused(const RunRequest& request, const std::string& why) {
  write(theme_->muted("$ " + Text::safeCommand(request.command) + "  ⎿ ") + theme_->danger(Text::safe(why)));
}

std::string PrintReport::decimal(double value) { return Decimal::shortest(value); }

}  // namespace lumeda
