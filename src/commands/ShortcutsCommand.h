#pragma once
// /config: shows and changes the three configurable key shortcuts (details,
// sessions, send-now), saving them, rebinding the line reader and redrawing
// the hints that name them.

#include <optional>
#include <string>

#include "commands/CommandSession.h"
#include "commands/CommandRow.h"

namespace lumeda {

class ShortcutsCommand {
 public:
  // /config.
  static const CommandRow CONFIG;

  explicit ShortcutsCommand(CommandSession& session);

  // /config [<shortcut> ctrl+<letter>|default]
  void configure(const std::optional<std::string>& argument);
  // Binds `spec` to the action, or its default again when none is given.
  void setKey(const std::string& action, const std::optional<std::string>& spec);

 private:
  void capture();
  void listKeys();

  CommandSession& session_;
};

}  // namespace lumeda
