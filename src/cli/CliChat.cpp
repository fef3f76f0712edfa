// The interactive chat: the signals taken over before anything else, the
// terminal, the sign-in when one is needed, the chat over the session, and
// the terminal put back whichever way the session ends.

#include <signal.h>

#include <memory>
#include <mutex>

#include "chat/ChatApp.h"
#include "cli/ChatStart.h"
#include "cli/Cli.h"
#include "session/Interactive.h"
#include "tty/SignalThread.h"
#include "tty/SystemTerminal.h"
#include "tty/TerminalPrompter.h"
#include "tty/TerminalState.h"

namespace lumeda {

namespace {

// The chat the signals go to, while there is one.
struct SignalTarget {
  std::mutex lock;
  ChatApp* session = nullptr;
};

void onSignal(SignalTarget& target, int signo) {
  std::lock_guard guard(target.lock);
  ChatApp* session = target.session;
  switch (signo) {
    case SIGINT:
      // Until the session takes it over, the interrupt ends the Shell.
      if (session && session->handlesSignals()) {
        session->signalled(signo);
      } else {
        SignalThread::endBy(signo);
      }
      return;
    case SIGWINCH:
      if (session && session->handlesSignals()) session->signalled(signo);
      return;
    case SIGTSTP:
      if (session && session->handlesSignals()) {
        session->session().stopped();
      } else {
        SignalThread::stopHere();
      }
      return;
    default: {
      // Terminate, hang-up, quit: the door's commands end with the Shell,
      // which leaves the screen as a close-down does. The screen lock stays
      // held until the process is gone.
      if (session) session->endCommands();
      std::unique_lock<Screen::Lock> screen;
      if (session) screen = session->session().leaveScreen();
      SignalThread::endBy(signo);
    }
  }
}

// Forgets the session on every way out, so no signal reaches it afterwards.
struct Targeted {
  SignalTarget& target;
  Targeted(SignalTarget& t, ChatApp& session) : target(t) {
    std::lock_guard guard(target.lock);
    target.session = &session;
  }
  ~Targeted() {
    std::lock_guard guard(target.lock);
    target.session = nullptr;
  }
};

}  // namespace

int Cli::chat(const std::shared_ptr<ConfigStore>& store, const Options& options) {
  // First of all: every thread started from here on inherits the mask, so
  // the signals reach only the signal thread.
  SignalThread::block();
  auto target = std::make_shared<SignalTarget>();
  SignalThread signals([target](int signo) { onSignal(*target, signo); });

  std::shared_ptr<SystemTerminal> terminal(Cli::terminal().release());
  TerminalState::catchFatalSignals();
  struct Closer {
    SystemTerminal& terminal;
    ~Closer() { terminal.close(); }
  } closer{*terminal};

  TerminalPrompter prompter(*terminal);
  std::optional<ChatStart::Ready> ready = ChatStart::prepare(store, options, *terminal, prompter);
  if (!ready) return 1;

  Interactive session(terminal, store, std::move(ready->config), std::move(ready->client),
                      Interactive::Wanted{options.workspace, options.agent});
  ChatApp app(session);
  Targeted targeted(*target, app);
  return app.run();
}

}  // namespace lumeda
