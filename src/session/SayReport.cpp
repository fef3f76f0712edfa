#include "session/SayReport.h"

#include "base/Text.h"

namespace lumeda {

SayReport::SayReport(std::shared_ptr<const Theme> theme, Say say)
    : theme_(std::move(theme)), say_(std::move(say)) {}

void SayReport::error(const std::string& text) { say_(theme_->danger("✗ " + Text::safe(text))); }

void SayReport::notice(const std::string& text) { say_(theme_->muted(Text::safe(text))); }

void SayReport::running(const RunRequest& request, const std::string&) {
  say_(theme_->muted("$ " + Text::safeCommand(request.command)));
}

void SayReport::ran(const RunRequest& request, const RunResult& result, const std::string&) {
  say_(theme_->muted("$ " + Text::safeCommand(request.command) + "  ⎿ exit " +
                     std::to_string(result.exitCode)));
}

void SayReport::refused(const RunRequest& request, const std::string& why) {
  say_(theme_->muted("$ " + Text::safeCommand(request.command) + "  ⎿ ") +
       theme_->danger(Text::safe(why)));
}

}  // namespace lumeda
