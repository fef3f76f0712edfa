#include "commands/Commands.h"

#include "commands/Help.h"
#include "commands/RulesDisplay.h"
#include "session/Interactive.h"

namespace lumeda {

Commands::Commands(Interactive& session, std::function<std::string()> detailsHint)
    : session_(session),
      live_(session, std::move(detailsHint)),
      modes_(live_),
      links_(live_),
      effort_(live_),
      theme_(live_),
      shortcuts_(live_) {
  plugRows(dispatch_, live_, modes_, links_, effort_, theme_, shortcuts_);
}

void Commands::plugRows(Dispatch& dispatch, CommandSession& session, ModeSwitch& modes,
                        LinkCommands& links, EffortThinking& effort, ThemeCommand& theme,
                        ShortcutsCommand& shortcuts) {
  using Argument = Dispatch::Argument;
  using Handler = Dispatch::Handler;
  dispatch.plug("mode", Handler([&modes](const Argument& a) { modes.mode(a); }));
  dispatch.plug("clear", Handler([&modes](const Argument&) { modes.clear(); }));
  dispatch.plug("open", Handler([&links](const Argument& a) { links.open(a); }));
  dispatch.plug("lmda-web-chat", Handler([&links](const Argument&) { links.webChat(); }));
  dispatch.plug("lmda-web-session", Handler([&links](const Argument&) { links.webSession(); }));
  dispatch.plug("lmda-web-agent-settings",
                Handler([&links](const Argument&) { links.webAgentSettings(); }));
  dispatch.plug("help", Handler([&session](const Argument&) { Help::help(session); }));
  dispatch.plug("effort", Handler([&effort](const Argument& a) { effort.effort(a); }));
  dispatch.plug("thinking", Handler([&effort](const Argument& a) { effort.thinking(a); }));
  dispatch.plug("theme", Handler([&theme](const Argument& a) { theme.theme(a); }));
  dispatch.plug("config", Handler([&shortcuts](const Argument& a) { shortcuts.configure(a); }));
  dispatch.plug("rules",
                Handler([&session](const Argument&) { RulesDisplay::showRules(session); }));
}

void Commands::plugHooks() {
  session_.hooks().cycleMode = [this] { modes_.cycleMode(); };
  session_.hooks().modeLabel = [this] { return modes_.modeLabel(); };
  session_.sourceHooks.efforts = [this] { return effort_.efforts(); };
}

}  // namespace lumeda
