#include "cli/ChatStart.h"

#include "base/Text.h"
#include "cli/Login.h"
#include "client/Api.h"
#include "config/ConfigStore.h"
#include "session/Connection.h"
#include "tty/Prompter.h"
#include "tty/Terminal.h"

namespace lumeda {

namespace {

void line(Terminal& terminal, const std::string& text) {
  terminal.write(text + "\n");
  terminal.flush();
}

}  // namespace

std::optional<ChatStart::Ready> ChatStart::prepare(const std::shared_ptr<ConfigStore>& store,
                                                   const Cli::Options& options,
                                                   Terminal& terminal, Prompter& prompter) {
  Config config = store->load();
  if (!config.signedIn() || options.positional) {
    if (!config.signedIn() && !config.server)
      line(terminal, "Welcome to Lumeda Shell. Which Lumeda server should it connect to?");
    std::optional<Config> signedIn =
        Login(*store, prompter)
            .login(options.positional ? options.positional : config.server, options.token,
                   options.username, std::nullopt);
    if (!signedIn) return std::nullopt;
    config = std::move(*signedIn);
  }

  std::shared_ptr<LumedaClient> client = Connection::clientFor(config, store);
  if (!config.token) {
    // Only a refusal of the sign-in means it ended; a server that is away
    // says so rather than asking for the password again.
    Api api(*client);
    if (!api.signedInSession()) {
      line(terminal, "The session for " + Text::safe(config.server.value_or("")) +
                         " has ended; sign in again.");
      std::optional<Config> again =
          Login(*store, prompter).login(config.server, std::nullopt, config.user, std::nullopt);
      if (!again) return std::nullopt;
      config = std::move(*again);
      client = Connection::clientFor(config, store);
    }
  }

  if (options.mode) {
    const std::string mode = *options.mode;
    config = store->update(
        [&mode](const Config& now) { return now.copy([&mode](Config& c) { c.mode = mode; }); });
  }
  return Ready{std::move(config), std::move(client)};
}

}  // namespace lumeda
