#include "commands/InteractiveSessions.h"

#include <mutex>

#include "session/Interactive.h"

namespace lumeda {

namespace {

template <class T>
std::shared_ptr<const T> shared(T value) {
  return std::make_shared<const T>(std::move(value));
}

}  // namespace

InteractiveSessions::InteractiveSessions(Interactive& session, Printers printers)
    : session_(session), printers_(std::move(printers)) {}

std::optional<std::string> InteractiveSessions::mainSessionId() {
  auto conversation = session_.conversation();
  return conversation ? conversation->llmSessionId() : std::nullopt;
}

std::vector<SideChat> InteractiveSessions::sideChats() {
  std::vector<SideChat> out;
  auto running = session_.turnConversation.load();
  for (const auto& [agentId, conversation] : session_.sideChats()) {
    if (!conversation) continue;
    SideChat side;
    std::optional<Chat> chat = conversation->chat();
    if (auto agent = conversation->agent()) {
      side.agent = agent->name();
    } else if (chat && chat->agentName()) {
      side.agent = *chat->agentName();
    }
    side.sessionId = conversation->llmSessionId();
    if (chat) {
      side.chatId = chat->id();
      side.chatTitle = chat->title();
    }
    side.usage = conversation->usage();
    side.running = running == conversation;
    out.push_back(std::move(side));
  }
  return out;
}

std::string InteractiveSessions::viewing() { return session_.viewingKey(); }

std::shared_ptr<const Subagent> InteractiveSessions::viewed() { return session_.viewed.load(); }

std::optional<std::string> InteractiveSessions::reading() {
  auto id = session_.reading.load();
  return id ? std::optional<std::string>(*id) : std::nullopt;
}

void InteractiveSessions::setReading(std::optional<std::string> id) {
  session_.reading.store(id ? shared(std::move(*id)) : nullptr);
}

std::optional<std::string> InteractiveSessions::readingRoot() {
  std::lock_guard guard(session_.viewLock);
  return session_.readingRoot;
}

void InteractiveSessions::setReadingRoot(std::optional<std::string> id) {
  std::lock_guard guard(session_.viewLock);
  session_.readingRoot = std::move(id);
}

void InteractiveSessions::setSessionCount(int32_t count) { session_.sessionCount.store(count); }

bool InteractiveSessions::unfolded() { return session_.unfolded.load(); }

void InteractiveSessions::view(const Subagent& s) {
  std::lock_guard guard(session_.viewLock);
  session_.reading.store(shared(s.sessionId()));
  session_.viewing.store(shared(s.sessionId()));
  session_.viewed.store(shared(s));
}

bool InteractiveSessions::refreshViewed(const Subagent& s) {
  std::lock_guard guard(session_.viewLock);
  if (session_.viewingKey() != s.sessionId()) return false;
  session_.viewed.store(shared(s));
  return true;
}

std::optional<Subagent> InteractiveSessions::session(const std::string& id) {
  return session_.api().session(id);
}

std::optional<SessionWriting> InteractiveSessions::sessionWriting(const std::string& id) {
  return session_.api().sessionWriting(id);
}

std::vector<Subagent> InteractiveSessions::subagents(const std::string& id) {
  return session_.api().subagents(id);
}

std::vector<SessionLine> InteractiveSessions::sessionLines(const std::string& id, int32_t size) {
  return session_.api().sessionLines(id, size);
}

std::vector<Message> InteractiveSessions::messages(const std::string& chatId) {
  return session_.api().messages(chatId);
}

const Theme& InteractiveSessions::theme() { return session_.theme(); }

int32_t InteractiveSessions::width() { return session_.width(); }

void InteractiveSessions::say(const std::string& text) { session_.say(text); }

void InteractiveSessions::say(const std::string& text, View view, const std::string& key) {
  session_.say(text, view, key);
}

void InteractiveSessions::repaint() { session_.repaint(); }

void InteractiveSessions::footer() { session_.footer(); }

void InteractiveSessions::showMain() { session_.showMain(); }

std::string InteractiveSessions::keyName(std::string_view action) {
  return session_.keyName(action);
}

int32_t InteractiveSessions::keyOf(std::string_view action) { return session_.keyOf(action); }

std::optional<int32_t> InteractiveSessions::choose(const std::string& title,
                                                   const std::vector<std::string>& labels,
                                                   int32_t start,
                                                   std::optional<int32_t> closeKey) {
  return session_.chooseIndex(title, labels, start, closeKey);
}

void InteractiveSessions::setFocused(bool focused) {
  if (auto region = session_.region()) region->setFocused(focused);
}

void InteractiveSessions::focusPhase(std::optional<std::string> key,
                                     std::optional<std::string> text,
                                     std::optional<int64_t> since) {
  if (auto region = session_.region()) region->focusPhase(std::move(key), std::move(text), since);
}

void InteractiveSessions::setFocusDetail(std::vector<std::string> rows) {
  if (auto region = session_.region()) region->setFocusDetail(std::move(rows));
}

std::unique_ptr<Markdown> InteractiveSessions::markdown() {
  Interactive& session = session_;
  return std::make_unique<Markdown>(session.theme(), [&session] { return session.width(); },
                                    session.links());
}

std::vector<ViewLine> InteractiveSessions::sessionLine(const SessionLine& line,
                                                       Markdown& markdown) {
  if (!printers_.sessionLine) return {};
  return printers_.sessionLine(line, markdown);
}

void InteractiveSessions::printHistory(const std::vector<Message>& messages,
                                       std::optional<std::string> key) {
  if (printers_.printHistory) printers_.printHistory(messages, std::move(key));
}

void InteractiveSessions::printSession(const std::string& sessionId) {
  if (printers_.printSession) printers_.printSession(sessionId);
}

}  // namespace lumeda
