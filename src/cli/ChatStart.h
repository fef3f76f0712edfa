#pragma once
// What the interactive chat needs before its session starts: somebody
// signed in (signing in first when nobody is, when a server or pairing link
// was given, or when a cookie session has ended), the client for the
// server, and a --mode saved as the default.

#include <memory>
#include <optional>

#include "cli/Cli.h"
#include "client/LumedaClient.h"
#include "config/Config.h"

namespace lumeda {

class ConfigStore;
class Prompter;
class Terminal;

struct ChatStart {
  struct Ready {
    Config config;
    std::shared_ptr<LumedaClient> client;
  };

  // Lines for the person go to `terminal`'s writer; the sign-in asks through
  // `prompter`. Nothing when a sign-in did not come about (it said why); a
  // LumedaException when the server cannot be asked.
  static std::optional<Ready> prepare(const std::shared_ptr<ConfigStore>& store,
                                      const Cli::Options& options, Terminal& terminal,
                                      Prompter& prompter);
};

}  // namespace lumeda
