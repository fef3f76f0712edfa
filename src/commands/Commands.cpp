#include "commands/Commands.h"

#include "commands/CommandTable.h"
#include "session/Interactive.h"

namespace lumeda {

Commands::Commands(Interactive& session, std::function<std::string()> detailsHint)
    : session_(session),
      live_(session, std::move(detailsHint)),
      modes_(live_),
      links_(live_),
      effort_(live_),
      theme_(live_),
      shortcuts_(live_),
      parts_{.session = &live_,
             .modes = &modes_,
             .links = &links_,
             .effort = &effort_,
             .theme = &theme_,
             .shortcuts = &shortcuts_,
             .interactive = &session},
      dispatch_(parts_) {
  session_.setSlashTable(CommandTable::slash());
}

void Commands::plugHooks() { session_.sourceHooks.efforts = [this] { return effort_.efforts(); }; }

}  // namespace lumeda
