#pragma once
// The approval mode shared by /mode and Shift+Tab: switching it on every
// conversation, saving it for the next start, showing it in the status row,
// and bringing an open chat's mode on the server into line in the
// background. Also /clear, the other small command the dispatch runs itself.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "commands/CommandSession.h"
#include "commands/CommandRow.h"

namespace lumeda {

class ModeSwitch {
 public:
  // /mode and /clear.
  static const CommandRow MODE;
  static const CommandRow CLEAR;

  explicit ModeSwitch(CommandSession& session);

  // /mode [auto|ask|plan]: the next mode without an argument.
  void mode(const std::optional<std::string>& argument);
  void setMode(const std::string& mode);
  // Shift+Tab: the next mode, said by the footer alone.
  void cycleMode();
  // The main conversation's mode as a painted word.
  std::string modeLabel() const;
  static std::string modeMeaning(const std::optional<std::string>& mode);

  // /clear: the next message starts a new chat.
  void clear();

 private:
  CommandSession& session_;
  // Switches tell the server one at a time, each reading the latest mode, so
  // overlapping threads cannot leave the chat in a mode other than the one shown.
  std::shared_ptr<std::mutex> syncing_ = std::make_shared<std::mutex>();
};

}  // namespace lumeda
