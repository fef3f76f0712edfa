#include "render/StatusRow.h"

#include "base/Ansi.h"
#include "base/Formats.h"
#include "base/Text.h"
#include "render/Theme.h"
#include "render/TurnRenderer.h"

namespace lumeda {

namespace {

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::pair<std::string, std::string> StatusRow::parts(const StatusFacts& f, const Theme& t) {
  std::string right = t.muted("workspace ") + t.text(Text::safeRow(f.workspace));
  std::vector<std::string> parts;

  if (const auto& followed = f.followed) {
    parts.push_back(t.text(Text::safeRow(followed->agent)) +
                    t.muted(followed->working ? " (followed)" : " (followed · finished)"));
    std::string tokens = "↑" + TurnRenderer::tokens(followed->inputTokens) + " ↓" +
                         TurnRenderer::tokens(followed->outputTokens);
    if (followed->cost) tokens += " · " + Text::safeRow(*followed->cost);
    parts.push_back(t.muted(tokens));
    parts.push_back(t.muted(f.sessionsKey + ", Enter: back to main"));
    return {join(parts, t.muted(" · ")), right};
  }

  if (f.attachments.size() == 1) {
    parts.push_back(t.accent("📎 ") + t.text(Text::safeRow(f.attachments[0].name)) +
                    t.muted(" " + Formats::size(f.attachments[0].bytes)));
  } else if (f.attachments.size() > 1) {
    parts.push_back(t.accent("📎 ") + t.text(std::to_string(f.attachments.size()) + " attached"));
  }
  if (f.agent) parts.push_back(t.text(Text::safeRow(*f.agent)));
  if (!f.mode.empty()) parts.push_back(f.mode);
  if (f.effort) parts.push_back(t.muted("effort ") + t.text(Text::safeRow(*f.effort)));
  if (f.goalProgress) parts.push_back(t.accent("goal " + *f.goalProgress));
  parts.push_back(t.muted("↑" + TurnRenderer::tokens(f.inputTokens) + " ↓" +
                          TurnRenderer::tokens(f.outputTokens) + " (" +
                          TurnRenderer::tokens(f.cachedTokens) + " cached)"));
  if (f.cost) parts.push_back(t.muted(TurnRenderer::cost(*f.cost)));
  if (f.rates) parts.push_back(t.muted(*f.rates));
  if (f.sessionCount >= 1) {
    parts.push_back(t.text(std::to_string(f.sessionCount) + " subagent" +
                           (f.sessionCount == 1 ? "" : "s")) +
                    t.muted(" " + f.sessionsKey));
  }
  if (f.commandsUnreachable) parts.push_back(t.warning("commands cannot run here: reconnecting"));
  if (f.updateWaiting) {
    right = t.accent("update to " + Text::safeRow(*f.updateWaiting)) + t.muted(" · /update") +
            t.muted("   ") + right;
  }
  return {join(parts, t.muted(" · ")), right};
}

std::string StatusRow::oneRow(const std::string& left, const std::string& right,
                              const Theme& theme, int32_t width) {
  const int64_t gap = static_cast<int64_t>(width) - 3 -
                      static_cast<int64_t>(Ansi::visibleLength(left)) -
                      static_cast<int64_t>(Ansi::visibleLength(right));
  if (gap < 2) return left + theme.muted(" · ") + right;
  return left + std::string(static_cast<size_t>(gap), ' ') + right;
}

std::string StatusRow::of(const StatusFacts& facts, const Theme& theme, int32_t width) {
  auto [left, right] = parts(facts, theme);
  return oneRow(left, right, theme, width);
}

}  // namespace lumeda
