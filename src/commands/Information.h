#pragma once
// /usage and /version: a few aligned lines that change nothing. Both may
// run while a turn is in progress (on the key-reader thread); they read the
// session's state through its thread-safe accessors and print through `say`.

#include <optional>
#include <string>
#include <vector>

#include "base/NumberStyle.h"
#include "base/Platform.h"
#include "client/Usage.h"
#include "clipboard/SessionClipboard.h"
#include "render/Theme.h"
#include "commands/CommandRow.h"

namespace lumeda {

class Interactive;

struct Information {
  // /usage and /version.
  static const CommandRow USAGE;
  static const CommandRow VERSION;

  // /usage: the main conversation's chat re-read, then its title, token
  // counts, cost and effort; only a muted note before the first message.
  static void usage(Interactive& session, const NumberStyle& style = NumberStyle::system());
  // The lines /usage says for a chat with this title, usage and effort.
  static std::vector<std::string> usageLines(const std::string& title, const Usage& usage,
                                             const std::optional<std::string>& effort,
                                             const Theme& theme, const NumberStyle& style);

  // /version: the Shell's version, the server, the clipboard (asking for it
  // finds it) and the terminal.
  static void version(Interactive& session, SessionClipboard& clipboard,
                      const Platform::Env& env = Platform::environment(),
                      const std::string& os = Platform::osName());
  static std::vector<std::string> versionLines(const std::string& server,
                                               const ClipboardChoice& clipboard,
                                               const std::string& terminalType,
                                               const std::string& os, bool wsl,
                                               const Theme& theme);
};

}  // namespace lumeda
