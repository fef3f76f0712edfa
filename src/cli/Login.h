#pragma once
// Signing in to a Lumeda server and out again, for the login and logout
// words and for the sign-in before a chat. A sign-in ends in an access token
// checked and kept, a pairing code traded for a credential, session cookies
// from a password, or only the server for one that asks nobody; what it
// keeps is saved at once, and nothing is saved when it does not come about.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"
#include "config/Config.h"

namespace lumeda {

class ConfigStore;
class LumedaClient;
class Prompter;

class Login {
 public:
  // Wrong user name or password are allowed this many times.
  static constexpr int ATTEMPTS = 3;

  // `warn` says a warning on standard error (the prompter's own line when
  // there is none).
  using Warn = std::function<void(const std::string&)>;
  Login(ConfigStore& store, Prompter& prompter, Warn warn = {})
      : store_(store), prompter_(prompter), warn_(std::move(warn)) {}

  // `serverArgument` is a server address, a pairing link or a pairing code;
  // blank counts as none and lets the server be asked for. The saved
  // configuration, or nothing when the sign-in did not come about.
  std::optional<Config> login(const std::optional<std::string>& serverArgument,
                              const std::optional<std::string>& token,
                              const std::optional<std::string>& username,
                              const std::optional<std::string>& password);

  // Asks for the server (offering `before`) until an answer that is not
  // blank; nothing when the person gives up.
  std::optional<std::string> askServer(const std::optional<std::string>& before);

  // Forgets the token and cookies, first telling the server to end a cookie
  // session. Whether somebody was signed in.
  bool logout();

  // The pairing flow on the server `client` is bound to: the saved
  // configuration, or nothing (the reason said) when it did not come about.
  // `config` is the working copy the credential goes into.
  std::optional<Config> paired(LumedaClient& client, const std::string& code, const Config& config);

  // A typed or pasted answer without bracketed-paste markers, escape bytes
  // and surrounding white space.
  static std::string pasted(std::string_view text);

  // What a sign-in aims at: the server to talk to and, for a pairing link or
  // a bare code with a server configured, the code.
  struct Target {
    std::string server;
    std::optional<std::string> code;
    bool operator==(const Target&) const = default;
  };
  static Target target(const std::string& text, const std::optional<std::string>& configured);

 private:
  // Saves what this sign-in sets, over the file as it is now, so that rules
  // or cookies saved while the person was answering are kept.
  Config keep(const Config& working, bool serverChanged);

  std::optional<Config> withPassword(const std::string& server, const JsonNode* method,
                                     const Config& working, bool serverChanged,
                                     const std::optional<std::string>& username,
                                     const std::optional<std::string>& password);

  ConfigStore& store_;
  Prompter& prompter_;
  Warn warn_;
};

}  // namespace lumeda
