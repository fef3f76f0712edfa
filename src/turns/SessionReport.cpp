#include "turns/SessionReport.h"

#include <mutex>
#include <vector>

#include "base/Decimal.h"
#include "base/Text.h"
#include "render/TurnRenderer.h"
#include "session/Interactive.h"

namespace lumeda {

namespace {

bool regionShown(const Interactive& session) {
  const std::shared_ptr<LiveRegion> region = session.region();
  return region && region->active();
}

}  // namespace

SessionReport::SessionReport(std::shared_ptr<SessionLink> link) : link_(std::move(link)) {}

template <class F>
void SessionReport::withSession(F&& show) {
  std::shared_lock guard(link_->lock);
  if (Interactive* session = link_->session) show(*session);
}

std::string SessionReport::commandLine(const std::string& command, int32_t limit) {
  return TurnRenderer::clip(TurnRenderer::oneLine(Text::safeCommand(command)), limit);
}

void SessionReport::error(const std::string& text) {
  withSession([&](Interactive& s) {
    s.say("");
    s.say(s.theme().warning(Text::safe(text)));
    s.say("");
  });
}

void SessionReport::notice(const std::string& text) {
  withSession([&](Interactive& s) {
    s.say("");
    s.say(s.theme().muted(Text::safe(text)));
    s.say("");
  });
}

void SessionReport::running(const RunRequest& request, const std::string& approval) {
  (void)approval;
  withSession([&](Interactive& s) {
    if (!regionShown(s)) return;
    s.region()->phase("local:" + request.command,
                      s.theme().muted("Running here: " + commandLine(request.command, PHASE_COMMAND)));
  });
}

void SessionReport::refused(const RunRequest& request, const std::string& why) {
  withSession([&](Interactive& s) {
    const Theme& theme = s.theme();
    s.say(theme.dim(theme.muted("$ " + commandLine(request.command, s.width() - 4))));
    s.say(theme.dim("  ⎿ ") + theme.danger(Text::safe(why)));
  });
}

void SessionReport::ran(const RunRequest& request, const RunResult& result,
                        const std::string& approval) {
  withSession([&](Interactive& s) {
    const Theme& theme = s.theme();
    const std::string exit = result.exitCode == 0
                                 ? theme.success("exit 0")
                                 : theme.danger("exit " + std::to_string(result.exitCode));
    std::vector<std::string> extras;
    if (approval == "person") extras.emplace_back("approved");
    if (result.truncated) extras.emplace_back("output cut to the last 30k");
    if (result.timedOut) extras.emplace_back("stopped at its time limit");
    const bool shown = regionShown(s);
    if (shown && extras.empty()) return;
    std::string detail = Decimal::shortest(result.seconds) + "s";
    for (const std::string& extra : extras) detail += " · " + extra;
    if (shown) s.say("");
    s.say(theme.dim(theme.muted("$ " + commandLine(request.command, s.width() - 4))));
    s.say(theme.dim("  ⎿ ") + exit + theme.dim(theme.muted(" · " + detail)));
  });
}

}  // namespace lumeda
