#include "commands/Subagents.h"


#include "base/LumedaException.h"
#include "base/Text.h"
#include "render/TurnRenderer.h"

namespace lumeda {

namespace {

std::string counts(int64_t input, int64_t output) {
  return "↑" + TurnRenderer::tokens(input) + " ↓" + TurnRenderer::tokens(output);
}

// A whole number from 1 up written in digits alone; none for anything else.
std::optional<size_t> position(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

}  // namespace

Subagents::Subagents(std::shared_ptr<SessionsHost> host) : host_(std::move(host)) {}

std::vector<Listed> Subagents::listed() {
  std::vector<Listed> out;
  std::shared_ptr<SessionsHost> host = host_;
  if (std::optional<std::string> main = host->mainSessionId()) {
    for (const Subagent& s : host->subagents(*main)) {
      std::string tokens = counts(s.inputTokens(), s.outputTokens());
      if (s.cost()) tokens += " · " + *s.cost();
      std::string id = s.sessionId();
      out.push_back(Listed{"asked", s.agent(), s.about(), s.active() ? "running" : "answered",
                           std::move(tokens),
                           std::make_shared<const std::function<void()>>(
                               [host, id] { host->printSession(id); })});
    }
  }
  for (const SideChat& side : host->sideChats()) {
    if (!side.chatId) continue;
    std::string chat = *side.chatId;
    out.push_back(Listed{"@", side.agent, side.chatTitle, side.running ? "running" : "answered",
                         counts(side.usage.inputTokens(), side.usage.outputTokens()),
                         std::make_shared<const std::function<void()>>([host, chat] {
                           host->printHistory(host->messages(chat), std::nullopt);
                         })});
  }
  return out;
}

void Subagents::subagents(const std::optional<std::string>& argument) {
  std::vector<Listed> list = listed();
  const Theme& t = host_->theme();
  if (list.empty()) {
    host_->say(
        t.muted("No subagents in this conversation yet: none was asked, and no @agent message "
                "was sent."));
    return;
  }
  std::optional<size_t> index;
  if (argument) {
    std::optional<size_t> n = position(*argument);
    if (!n || *n < 1 || *n > list.size())
      throw LumedaException("There is no subagent " + Text::safe(*argument) + ".");
    index = *n - 1;
  } else {
    std::vector<std::string> labels;
    labels.reserve(list.size());
    for (const Listed& row : list) labels.push_back(label(row, t));
    std::optional<int32_t> chosen = host_->choose("Subagents", labels, 0, std::nullopt);
    if (!chosen || *chosen < 0 || static_cast<size_t>(*chosen) >= list.size()) return;
    index = static_cast<size_t>(*chosen);
  }
  const Listed& row = list[*index];
  host_->say(t.bold(t.accent(Text::safeRow(row.agent))) +
             t.muted(" - " + Text::safeRow(TurnRenderer::oneLine(row.about))));
  (*row.show)();
}

std::string Subagents::label(const Listed& row, const Theme& t) {
  std::string out = t.text(Text::safeRow(row.agent));
  if (row.label == "@") out += t.muted(" (@)");
  out += " ";
  out += row.status == "running" ? t.warning(row.status) : t.success(row.status);
  out += t.muted(" · " + Text::safeRow(row.tokens) + " · " +
                 Text::safeRow(TurnRenderer::oneLine(row.about)));
  return out;
}

}  // namespace lumeda
