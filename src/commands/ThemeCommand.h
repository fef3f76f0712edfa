#pragma once
// /theme: lists, chooses and sets the nine colours of the session's theme;
// the colours that differ from Lumeda's own are kept in the configuration
// file, and the screen follows the accent colour.

#include <optional>
#include <string>

#include "commands/CommandSession.h"
#include "commands/CommandRow.h"

namespace lumeda {

class ThemeCommand {
 public:
  // /theme.
  static const CommandRow THEME;

  static constexpr std::string_view SWATCH = "████";

  explicit ThemeCommand(CommandSession& session);

  // /theme [<name> #rrggbb|reset]
  void theme(const std::optional<std::string>& argument);
  // The colours offered one by one until the person leaves.
  void chooseColour();
  void listTheme();
  // Saves the colours, recolours completion and redraws the footer.
  void keepTheme();

 private:
  void resetAll();
  std::string swatch(const std::string& name);

  CommandSession& session_;
};

}  // namespace lumeda
