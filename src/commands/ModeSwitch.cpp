#include "commands/ModeSwitch.h"

#include <algorithm>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "client/Modes.h"
#include "commands/CommandParts.h"
#include "session/Completions.h"
#include "session/Interactive.h"

namespace lumeda {

ModeSwitch::ModeSwitch(CommandSession& session) : session_(session) {}

void ModeSwitch::mode(const std::optional<std::string>& argument) {
  auto conversation = session_.conversation();
  const std::string wanted =
      argument ? Text::lower(*argument) : Modes::next(conversation ? conversation->mode() : "");
  if (std::find(Modes::ALL.begin(), Modes::ALL.end(), wanted) == Modes::ALL.end())
    throw LumedaException("The modes are auto, ask, plan.");
  setMode(wanted);
  const Theme& t = session_.theme();
  session_.say(t.muted("Mode ") + modeLabel() + t.muted(" - " + modeMeaning(wanted)));
}

void ModeSwitch::setMode(const std::string& mode) {
  auto conversation = session_.conversation();
  if (!conversation) return;
  conversation->setMode(mode);
  for (const auto& side : session_.sideChats()) side->setMode(mode);
  session_.remember();
  session_.footer();
  if (!conversation->chat()) return;
  CommandSession& session = session_;
  session_.inBackground([&session, conversation, syncing = syncing_] {
    try {
      std::lock_guard lock(*syncing);
      conversation->syncMode();
    } catch (const LumedaException& e) {
      session.say(session.theme().danger("Could not switch the chat's mode: " +
                                         Text::safe(e.message())));
    } catch (const std::exception& e) {
      session.say(
          session.theme().danger("Could not switch the chat's mode: " + Text::safe(e.what())));
    }
  });
}

void ModeSwitch::cycleMode() {
  auto conversation = session_.conversation();
  setMode(Modes::next(conversation ? conversation->mode() : ""));
}

std::string ModeSwitch::modeLabel() const {
  auto conversation = session_.conversation();
  return Interactive::modeLabel(session_.theme(), conversation ? conversation->mode() : "");
}

std::string ModeSwitch::modeMeaning(const std::optional<std::string>& mode) {
  if (mode == Modes::AUTO)
    return "local commands run unless a rule, sudo or the agent's own caution says to ask";
  if (mode == Modes::ASK) return "every local command is asked about";
  return "the agent only looks and puts a plan to you; local commands are asked about";
}

void ModeSwitch::clear() {
  if (auto conversation = session_.conversation()) conversation->clear();
  session_.say(session_.theme().muted("A new conversation starts with your next message."));
}

namespace {

std::vector<Completion> modeWords(const CompletionAsk& ask) {
  std::vector<Completion> out;
  if (ask.firstArgument()) Completions::each(out, {"auto", "ask", "plan"});
  return out;
}

}  // namespace

const CommandRow ModeSwitch::MODE{
    .name = "mode",
    .hint = "[auto|ask|plan]",
    .summary = "Cycle or set the mode (also Shift+Tab)",
    .whileWorking = 9,
    .complete = modeWords,
    .run = [](CommandParts& parts, const CommandRow::Argument& argument) {
      CommandParts::need(parts.modes).mode(argument);
    },
};

const CommandRow ModeSwitch::CLEAR{
    .name = "clear",
    .summary = "Start a new conversation",
    .run = [](CommandParts& parts, const CommandRow::Argument&) {
      CommandParts::need(parts.modes).clear();
    },
};

}  // namespace lumeda
