#include "commands/SessionList.h"

#include <algorithm>
#include <exception>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "render/TurnRenderer.h"

namespace lumeda {

namespace {

const std::string NO_SESSION = "There is no session yet: it starts with your first message.";

}  // namespace

SessionList::SessionList(std::shared_ptr<SessionsHost> host, std::shared_ptr<SessionViewer> viewer)
    : host_(std::move(host)), viewer_(std::move(viewer)) {}

std::vector<Found> SessionList::rows(const std::string& mainSessionId) {
  std::vector<Found> out;
  if (auto main = host_->session(mainSessionId)) out.push_back(Found{*main, "main", std::nullopt});
  std::vector<Found> others;
  for (Subagent& asked : host_->subagents(mainSessionId))
    others.push_back(Found{std::move(asked), "asked", std::nullopt});
  for (const SideChat& side : host_->sideChats()) {
    if (!side.sessionId) continue;
    if (auto record = host_->session(*side.sessionId))
      others.push_back(Found{*record, "@agent", side.chatId});
  }
  std::stable_partition(others.begin(), others.end(),
                        [](const Found& row) { return row.session.active(); });
  out.insert(out.end(), others.begin(), others.end());
  return out;
}

void SessionList::sessions() {
  std::optional<std::string> id = host_->mainSessionId();
  if (!id) throw LumedaException(NO_SESSION);
  // Another main chat since the list was last opened: what was read belongs to the old one.
  if (host_->readingRoot() != id) {
    host_->setReading(std::nullopt);
    host_->setReadingRoot(id);
  }
  std::vector<Found> list = rows(*id);
  const bool hasMain = !list.empty() && list.front().kind == "main";
  host_->setSessionCount(static_cast<int32_t>(list.size() - (hasMain ? 1 : 0)));
  const Theme& t = host_->theme();
  if (list.empty()) {
    host_->say(t.muted("No sessions found for this chat."));
    return;
  }
  const auto active = std::count_if(list.begin(), list.end(),
                                    [](const Found& row) { return row.session.active(); });
  const std::string title = "Sessions of this chat" +
                            t.muted(" · " + std::to_string(list.size()) + ", " +
                                    std::to_string(active) + " active");

  const std::optional<std::string> reading = host_->reading();
  std::optional<size_t> current;
  if (reading) {
    for (size_t i = 0; i < list.size() && !current; ++i)
      if (list[i].session.sessionId() == *reading) current = i;
  }
  if (!current) {
    for (size_t i = 0; i < list.size() && !current; ++i)
      if (list[i].kind == "main") current = i;
  }
  const Found& currentRow = list[current.value_or(0)];
  const int32_t start = reading ? 0 : static_cast<int32_t>(current.value_or(0));

  std::vector<std::string> labels;
  labels.reserve(list.size());
  for (const Found& row : list) labels.push_back(label(row, row == currentRow, t));
  std::optional<int32_t> chosen = host_->choose(title, labels, start, host_->keyOf("sessions"));
  if (!chosen || *chosen < 0 || static_cast<size_t>(*chosen) >= list.size()) return;
  open(list[static_cast<size_t>(*chosen)]);
}

void SessionList::sessionsByKey() {
  std::string message;
  try {
    sessions();
    return;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message.clear();
  }
  if (Text::isBlank(message)) message = "Could not list the sessions.";
  try {
    host_->say(host_->theme().warning(Text::safe(message)));
  } catch (...) {
    // The key's caller is a line read or the key reader: nothing may escape to it.
  }
}

void SessionList::open(const Found& found) {
  if (found.kind == "main") {
    host_->showMain();
  } else {
    viewer_->follow(found);
  }
}

std::string SessionList::label(const Found& row, bool current, const Theme& t) {
  const Subagent& s = row.session;
  std::string out = s.active() ? t.success("● active ") : t.muted("○ idle   ");
  out += t.text(Text::safeRow(s.agent()));
  out += t.muted(" (" + row.kind + ")");
  if (current) out += t.accent(" · reading");
  std::string detail = " · ↑" + TurnRenderer::tokens(s.inputTokens()) + " ↓" +
                       TurnRenderer::tokens(s.outputTokens());
  if (s.cost()) detail += " · " + Text::safeRow(*s.cost());
  detail += " · " + Text::safeRow(TurnRenderer::oneLine(s.about()));
  return out + t.muted(detail);
}

}  // namespace lumeda
