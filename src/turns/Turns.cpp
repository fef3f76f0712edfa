#include "turns/Turns.h"

#include <algorithm>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "config/SlashCommands.h"
#include "turns/Approvals.h"
#include "turns/Questions.h"

namespace lumeda {

Turns::Turns(Interactive& session, TurnSeams seams, Clock clock)
    : session_(session), seams_(std::move(seams)), clock_(std::move(clock)) {}

Turns::~Turns() {
  {
    std::lock_guard guard(liveLock_);
    if (live_.joinable()) {
      live_.request_stop();
      live_.join();
    }
  }
  std::lock_guard guard(posterLock_);
  if (poster_.joinable()) {
    poster_.request_stop();
    poster_.join();
  }
}

void Turns::answerWith(std::shared_ptr<Approvals> approvals, std::shared_ptr<Questions> questions) {
  approvals_ = std::move(approvals);
  questions_ = std::move(questions);
}

// ---- keys during a turn ----

std::string Turns::sequence(TtyInput& keys) {
  std::string seq;
  auto next = [&]() -> int32_t {
    int32_t c = keys.peek(SEQUENCE_MILLIS);
    if (c < 0) return c;
    c = keys.read(0);
    if (c >= 0) Text::append(seq, static_cast<char32_t>(c));
    return c;
  };
  const int32_t first = next();
  if (first < 0) return seq;
  if (first == 'O') {
    next();
  } else if (first == '[') {
    while (true) {
      const int32_t c = next();
      if (c < 0 || (c >= 0x40 && c <= 0x7E)) break;
    }
  }
  return seq;
}

std::string Turns::caret() const {
  if ((clock_() / CARET_MILLIS) % 2 != 0) return " ";
  return session_.theme().text("▏");
}

std::string Turns::typingHint() const {
  static constexpr std::string_view queueHint = "type to queue a message for when this turn ends";
  auto viewed = session_.viewed.load();
  if (!viewed || session_.viewingKey().empty()) {
    if (session_.queuedMessages().empty())
      return std::string(queueHint) + " · " + session_.keyName(Interactive::SEND_NOW) +
             " sends it now";
    return std::string(queueHint);
  }
  const std::string agent = Text::safeRow(viewed->agent());
  if (viewed->working())
    return "type to send a message to " + agent + " now - Enter or " +
           session_.keyName(Interactive::SEND_NOW) + "; it reads it at its next step";
  std::string mainAgent = "the main agent";
  if (auto main = session_.conversation())
    if (auto a = main->agent()) mainAgent = Text::safeRow(a->name());
  return agent + " has finished; " + session_.keyName(Interactive::SESSIONS) +
         ", Enter goes back to this chat to write to " + mainAgent;
}

std::string Turns::detailsHint() const {
  std::string hint = session_.keyName(Interactive::DETAILS) +
                     (session_.unfolded.load() ? " fold" : " expand");
  auto conversation = session_.turnConversation.load();
  if (!conversation) conversation = session_.conversation();
  if (conversation) {
    const int32_t waiting = conversation->waitingToBeRead();
    if (waiting >= 1)
      hint += " · " + std::to_string(waiting) + " waiting to be read at its next step";
  }
  return hint;
}

// ---- side conversations ----

std::optional<std::pair<Agent, std::string>> Turns::addressed(const std::vector<Agent>& agents,
                                                              std::string_view text) {
  std::string rest(text.starts_with('@') ? text.substr(1) : text);
  rest = Text::replaceAll(rest, "\\ ", " ");

  std::vector<const Agent*> order;
  order.reserve(agents.size());
  for (const Agent& agent : agents) order.push_back(&agent);
  std::stable_sort(order.begin(), order.end(), [](const Agent* a, const Agent* b) {
    return Text::codePoints(a->name()) > Text::codePoints(b->name());
  });

  for (const Agent* agent : order) {
    const std::string& name = agent->name();
    if (name.empty()) continue;
    // The name against as many characters of the line, ignoring case as
    // the pick from a list does.
    const std::string head = Text::codePointPrefix(rest, Text::codePoints(name));
    if (SlashCommands::caseless(head) != SlashCommands::caseless(name)) continue;
    size_t at = head.size();
    if (at < rest.size()) {
      size_t probe = at;
      if (!Text::isBreakingSpace(Text::decode(rest, probe))) continue;
    }
    const std::string message = Text::trim(std::string_view(rest).substr(at));
    if (message.empty()) {
      const std::string shown = Text::safeRow(name);
      throw LumedaException("Say something to " + shown + ": @" + shown + " <message>");
    }
    return std::make_pair(*agent, message);
  }
  return std::nullopt;
}

std::optional<std::pair<Agent, std::string>> Turns::addressed(std::string_view text) const {
  return addressed(session_.cachedAgents, text);
}

std::vector<std::string> Turns::userLines(const Theme& theme, std::string_view text) {
  std::vector<std::string> rows;
  bool first = true;
  for (const std::string& part : Text::split(text, '\n')) {
    const std::string prefix = first ? theme.accent("› ") : std::string("  ");
    rows.push_back(theme.message(prefix + theme.text(Text::safe(part))));
    first = false;
  }
  return rows;
}

}  // namespace lumeda
