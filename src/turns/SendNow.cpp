// Send-now: the person's text handed to the running work at once instead of
// waiting for the turn to end.

#include <exception>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "turns/Turns.h"

namespace lumeda {

namespace {

// `list` without the first entry equal to each of `taken`, in order.
std::vector<std::string> without(std::vector<std::string> list,
                                 const std::vector<std::string>& taken) {
  for (const std::string& message : taken) {
    auto it = std::find(list.begin(), list.end(), message);
    if (it != list.end()) list.erase(it);
  }
  return list;
}

}  // namespace

void Turns::sendNow() {
  Interactive& s = session_;
  const Theme& t = s.theme();
  const std::string typed = Text::trim(s.ahead);
  const bool sessionOnScreen = !s.viewingKey().empty();
  auto viewed = s.viewed.load();

  if (sessionOnScreen && viewed && !typed.empty()) {
    const std::string agent = Text::safeRow(viewed->agent());
    bool ok = false;
    try {
      ok = s.api().postDuringSession(viewed->sessionId(), typed);
    } catch (const LumedaException& e) {
      s.say(t.warning("Not sent: ") +
            t.muted(e.message().empty() ? "the server refused it." : Text::safe(e.message())));
      return;
    }
    if (!ok) {
      s.say(t.warning("Not sent: ") +
            t.muted(agent + " has finished, so nothing there would read it. " +
                    s.keyName(Interactive::SESSIONS) + ", Enter goes back to this chat."));
      return;
    }
    s.ahead.clear();
    aheadTyped();
    s.say("");
    for (const std::string& row : userLines(t, typed)) s.say(row);
    s.say(t.muted("  sent now - " + agent + " reads it at its next step"));
    s.say("");
    return;
  }
  if (sessionOnScreen && typed.empty()) return;

  const bool fromQueue = typed.empty();
  const std::vector<std::string> messages =
      fromQueue ? s.queuedMessages() : std::vector<std::string>{typed};
  if (messages.empty()) return;

  std::shared_ptr<Conversation> conversation = s.turnConversation.load();
  if (!conversation) conversation = s.conversation();
  if (!conversation) return;
  const std::optional<Chat> chat = conversation->chat();
  if (!chat) return;

  std::vector<std::string> posted;
  std::optional<std::string> refusal;
  for (const std::string& message : messages) {
    try {
      s.api().postDuringTurn(chat->id(), message);
    } catch (const LumedaException& e) {
      refusal = e.message().empty() ? "this chat cannot be told anything mid-turn"
                                    : Text::safe(e.message());
      break;
    }
    posted.push_back(message);
  }

  if (fromQueue) {
    // Only what was posted leaves the queue; what stays is sent after the
    // turn. A message voice mode added meanwhile stays too.
    if (!posted.empty())
      s.changeQueued([&posted](std::vector<std::string>& list) { list = without(list, posted); });
  } else {
    if (refusal) s.queue(typed);
    s.ahead.clear();
    aheadTyped();
  }

  for (const std::string& message : posted) {
    conversation->sentNow();
    s.say("", View::BOTH, "");
    for (const std::string& row : userLines(t, message)) s.say(row, View::BOTH, "");
    s.say(t.muted("  sent now - the agent reads it at its next step"), View::BOTH, "");
  }
  if (refusal) {
    s.say(t.warning("Not sent now: ") + t.muted(*refusal + " It stays queued for when the turn ends."),
          View::BOTH, "");
    return;
  }
  s.say("", View::BOTH, "");
}

}  // namespace lumeda
