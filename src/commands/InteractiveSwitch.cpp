#include "commands/InteractiveSwitch.h"

#include "base/LumedaException.h"
#include "session/Interactive.h"

namespace lumeda {

InteractiveSwitch::InteractiveSwitch(Interactive& session, Turn turn)
    : session_(session), turn_(std::move(turn)) {}

Api& InteractiveSwitch::api() { return session_.api(); }
std::shared_ptr<Conversation> InteractiveSwitch::conversation() {
  return session_.conversation();
}
const Theme& InteractiveSwitch::theme() { return session_.theme(); }
const Links& InteractiveSwitch::links() { return session_.links(); }
int32_t InteractiveSwitch::width() { return session_.width(); }
std::shared_ptr<const Config> InteractiveSwitch::config() { return session_.config(); }
std::string InteractiveSwitch::viewingKey() { return session_.viewingKey(); }

void InteractiveSwitch::say(const std::string& text, View view, const std::string& key) {
  session_.say(text, view, key);
}

// The same rows a sent message shows at the prompt.
std::vector<std::string> InteractiveSwitch::userLines(const std::string& message) {
  return session_.userLines(message);
}

void InteractiveSwitch::footer() { session_.footer(); }

std::optional<int32_t> InteractiveSwitch::choose(const std::string& title,
                                                 const std::vector<std::string>& labels,
                                                 int32_t start) {
  return session_.chooseIndex(title, labels, start, std::nullopt);
}

void InteractiveSwitch::remember() { session_.remember(); }
std::vector<Agent> InteractiveSwitch::agents() { return session_.cachedAgents; }
void InteractiveSwitch::setAgents(std::vector<Agent> agents) {
  session_.cachedAgents = std::move(agents);
}
Cached<Workspace>& InteractiveSwitch::workspaces() { return session_.cachedWorkspaces; }
Cached<Skill>& InteractiveSwitch::skills() { return session_.cachedSkills; }

void InteractiveSwitch::dropSideChats() { session_.dropSideChats(); }
void InteractiveSwitch::dropAttachments() { session_.setAttachments({}); }
void InteractiveSwitch::setPrefill(std::string text) { session_.prefill = std::move(text); }

void InteractiveSwitch::forgetLastTurn(std::vector<ThinkingBlock> lastThinking) {
  session_.lastTurn.reset();
  session_.lastThinking = std::move(lastThinking);
}

void InteractiveSwitch::turn(const std::string& text) {
  if (!turn_) throw LumedaException("Messages cannot be sent from here.");
  turn_(text);
}

}  // namespace lumeda
