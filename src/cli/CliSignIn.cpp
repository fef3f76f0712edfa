// The front end's sign-in words and the system terminal they open.

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "base/Platform.h"
#include "base/Text.h"
#include "cli/Cli.h"
#include "render/Theme.h"
#include "tty/EchoGuard.h"
#include "tty/SignalThread.h"
#include "cli/Login.h"
#include "cli/PlainPrompter.h"
#include "tty/SystemTerminal.h"
#include "tty/TerminalPrompter.h"
#include "tty/Terminfo.h"
#include "config/ConfigStore.h"

namespace lumeda {

std::optional<std::string> Cli::terminalType(const std::optional<std::string>& term,
                                             const std::function<bool(const std::string&)>& known,
                                             std::string_view os) {
  if (!term || Text::isBlank(*term)) return std::nullopt;
  if (Platform::isWindows(os)) return std::nullopt;
  bool knows = false;
  try {
    knows = known && known(*term);
  } catch (...) {
    knows = false;  // a failed look-up counts as unknown
  }
  if (knows) return std::nullopt;
  return "xterm-256color";
}

std::optional<std::string> Cli::terminalType() {
  const char* term = std::getenv("TERM");
  return terminalType(term ? std::optional<std::string>(term) : std::nullopt, &Terminfo::knows,
                      Platform::osName());
}

std::unique_ptr<SystemTerminal> Cli::terminal() {
  return std::make_unique<SystemTerminal>(terminalType());
}

int Cli::login(ConfigStore& store, const Options& options) {
  std::optional<std::string> password;
  if (options.passwordStdin) {
    std::string line;
    bool read = false;
    {
      // Typed at a terminal by hand, the password is not shown either.
      EchoGuard quiet(STDIN_FILENO);
      read = static_cast<bool>(std::getline(stdin(), line));
    }
    if (read) {
      if (line.ends_with('\r')) line.pop_back();
      password = std::move(line);
    }
  }
  // Warnings go to standard error, in the warning colour at a terminal.
  Login::Warn warn = [](const std::string& text) {
    const bool console = ::isatty(STDERR_FILENO) == 1;
    Theme theme({}, console ? ColourDepth::detect() : ColourDepth(ColourDepth::NONE));
    std::cerr << theme.warning(Text::safe(text)) << "\n" << std::flush;
  };
  std::optional<Config> signedIn;
  if (!PlainPrompter::consoleAttached() || options.passwordStdin) {
    PlainPrompter prompter = PlainPrompter::standard();
    signedIn = Login(store, prompter, warn)
                   .login(options.positional, options.token, options.username, password);
  } else {
    // An interrupt, a hang-up or a kill at a question puts the terminal back
    // (echo, bracketed paste) before the process ends as the signal says.
    SignalThread::block();
    SignalThread signals([](int signo) {
      if (signo == SIGTSTP) {
        SignalThread::stopHere();
      } else if (signo != SIGWINCH) {
        SignalThread::endBy(signo);
      }
    });
    std::unique_ptr<SystemTerminal> console = terminal();
    TerminalPrompter prompter(*console);
    signedIn = Login(store, prompter, warn)
                   .login(options.positional, options.token, options.username, password);
  }
  return signedIn ? 0 : 1;
}

bool Cli::logout(ConfigStore& store) {
  PlainPrompter prompter = PlainPrompter::standard();
  return Login(store, prompter).logout();
}

}  // namespace lumeda
