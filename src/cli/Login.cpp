#include "cli/Login.h"

#include <memory>
#include <stdexcept>

#include "base/Background.h"
#include "base/LumedaException.h"
#include "base/Regex.h"
#include "base/Text.h"
#include "cli/Cli.h"
#include "session/Connection.h"
#include "cli/Pairing.h"
#include "tty/Prompter.h"
#include "config/ConfigStore.h"
#include "client/Api.h"
#include "client/LumedaClient.h"
#include "client/ServerPaths.h"

namespace lumeda {

namespace {

constexpr std::string_view kServerQuestion =
    "Lumeda server, or a pairing link from Lumeda (Preferences › Connected clients)";
constexpr std::string_view kMakeALink =
    " Make a new link in Lumeda: Preferences › Connected clients › Connect a client.";

bool success(int status) { return status >= 200 && status <= 299; }

std::string sameServerForm(const std::optional<std::string>& server) {
  if (!server) return "";
  try {
    return LumedaClient::normaliseServer(*server);
  } catch (const std::exception&) {
    return *server;
  }
}

}  // namespace

std::string Login::pasted(std::string_view text) {
  static const Regex markers("\\x{1b}?\\[20[01]~");
  std::string out;
  size_t at = 0;
  while (auto m = markers.search(text, at)) {
    out.append(text.substr(at, m->start() - at));
    at = m->end();
  }
  out.append(text.substr(at));
  std::erase(out, '\x1b');
  return Text::trim(out);
}

Login::Target Login::target(const std::string& text, const std::optional<std::string>& configured) {
  if (auto link = Pairing::parse(text)) return Target{link->first, link->second};
  if (configured && Pairing::isCode(text)) return Target{*configured, Text::trim(text)};
  return Target{text, std::nullopt};
}

std::optional<std::string> Login::askServer(const std::optional<std::string>& before) {
  for (;;) {
    std::optional<std::string> answer = prompter_.ask(std::string(kServerQuestion), before);
    if (!answer) {
      prompter_.say("Not signed in.");
      return std::nullopt;
    }
    std::string cleaned = pasted(*answer);
    if (!Text::isBlank(cleaned)) return cleaned;
    prompter_.say("Type or paste the address of your Lumeda server, or press Ctrl+C to leave.");
  }
}

Config Login::keep(const Config& working, bool serverChanged) {
  return store_.update([&](const Config& now) {
    return now.copy([&](Config& c) {
      c.server = working.server;
      c.token = working.token;
      c.cookies = working.cookies;
      c.user = working.user;
      if (serverChanged) {
        c.workspaceId.reset();
        c.workspace.reset();
        c.agentId.reset();
        c.agent.reset();
      }
    });
  });
}

std::optional<Config> Login::login(const std::optional<std::string>& serverArgument,
                                   const std::optional<std::string>& token,
                                   const std::optional<std::string>& username,
                                   const std::optional<std::string>& password) {
  const Config loaded = store_.load();
  std::string text;
  if (serverArgument && !Text::isBlank(*serverArgument)) {
    text = *serverArgument;
  } else {
    std::optional<std::string> asked = askServer(loaded.server);
    if (!asked) return std::nullopt;
    text = *asked;
  }
  const Target aim = target(text, loaded.server);

  std::unique_ptr<LumedaClient> made;
  try {
    made = std::make_unique<LumedaClient>(LumedaClient::serverAddress(aim.server), token);
  } catch (const std::invalid_argument& e) {
    throw LumedaException(std::string(e.what()) + ".");
  }
  LumedaClient& client = *made;
  Api api(client);
  const std::string& server = client.server();
  // The person typed http:// for another computer (a home server without
  // TLS, say): allowed, but not without a word.
  if (LumedaClient::plainToAnotherComputer(server)) {
    std::string warning = server + " is plain http to another computer: the password or token "
                          "will travel unencrypted.";
    if (warn_) {
      warn_(warning);
    } else {
      prompter_.say(warning);
    }
  }

  if (std::optional<Compatibility> verdict = api.compatibility(); verdict && !verdict->compatible()) {
    // A blank reason tells the person nothing: it counts as none.
    std::optional<std::string> reason = verdict->reason();
    if (reason && Text::isBlank(*reason)) reason.reset();
    prompter_.say(reason.value_or("This server does not take this version of Lumeda Shell."));
    return std::nullopt;
  }

  const bool serverChanged = !loaded.server || sameServerForm(loaded.server) != server;
  // What a sign-in sets goes over the file through keep, which also forgets
  // the workspace and agent of another server.
  const Config& working = loaded;

  if (aim.code && !token) {
    if (auto done = paired(client, *aim.code, working)) return done;
    prompter_.say("Sign in to " + server + " instead.");
  }

  if (token) {
    std::optional<JsonNode> me = api.me();
    if (!me) {
      prompter_.say("The server did not accept that token.");
      return std::nullopt;
    }
    std::optional<std::string> user = str(*me, "username");
    Config saved = keep(working.copy([&](Config& c) {
      c.server = server;
      c.token = *token;
      c.cookies = TextMap();
      c.user = user;
    }), serverChanged);
    prompter_.say("Signed in to " + server + (user ? " as " + *user : "") +
                  " with an access token.");
    return saved;
  }

  std::optional<JsonNode> method;
  try {
    Reply reply = client.get(ServerPaths::authMethod(), LumedaClient::GET_TIMEOUT);
    if (success(reply.status)) method = reply.object();
  } catch (...) {
    // No answer: the password sign-in below.
    Background::ignoreFailure(std::current_exception());
  }
  const std::optional<std::string> kind = str(method ? &*method : nullptr, "method");
  if (kind == "OIDC") {
    prompter_.say(server + " signs in through " +
                  str(*method, "displayName").value_or("single sign-on") +
                  " in a browser. Make an access token in Lumeda (your profile, Access tokens) "
                  "and run: lumeda login " +
                  server + " --token " + std::string(Cli::TOKEN_PREFIX) + "...");
    return std::nullopt;
  }
  if (kind == "NONE") {
    Config saved = keep(working.copy([&](Config& c) {
      c.server = server;
      c.token.reset();
      c.cookies = TextMap();
    }), serverChanged);
    prompter_.say(server + " asks nobody to sign in.");
    return saved;
  }
  return withPassword(server, method ? &*method : nullptr, working, serverChanged, username,
                      password);
}

std::optional<Config> Login::withPassword(const std::string& server, const JsonNode* method,
                                          const Config& working, bool serverChanged,
                                          const std::optional<std::string>& username,
                                          const std::optional<std::string>& password) {
  if (auto notice = str(method, "notice"); notice && !Text::isBlank(*notice)) prompter_.say(*notice);
  const std::optional<std::string> offered = serverChanged ? std::nullopt : working.user;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    std::string user;
    if (username) {
      user = *username;
    } else {
      do {
        std::optional<std::string> answer = prompter_.ask("Username", offered);
        if (!answer) return std::nullopt;
        user = pasted(*answer);
      } while (user.empty());
    }
    std::string secret;
    if (password) {
      secret = *password;
    } else {
      std::optional<std::string> answer = prompter_.secret("Password for " + user);
      if (!answer) return std::nullopt;
      secret = std::move(*answer);
    }

    LumedaClient fresh(server);
    JsonNode body = Json::obj();
    body["username"] = user;
    body["password"] = Text::repairUtf8(secret);
    Reply reply = fresh.post(ServerPaths::session(), body);
    if (success(reply.status)) {
      std::optional<JsonNode> answer = reply.object();
      std::string signedAs = str(answer ? &*answer : nullptr, "username").value_or(user);
      LumedaClient::Cookies jar = fresh.cookies();
      if (jar.empty()) {
        prompter_.say(
            "The server signed you in but set no session cookie, so there is nothing to keep.");
        return std::nullopt;
      }
      Config saved = keep(working.copy([&](Config& c) {
        c.server = server;
        c.token.reset();
        c.cookies = Connection::cookieMap(jar);
        c.user = signedAs;
      }), serverChanged);
      prompter_.say("Signed in to " + server + " as " + signedAs + ".");
      return saved;
    }
    if (reply.status == 401) {
      prompter_.say("Invalid username or password.");
      if (username && password) return std::nullopt;
      continue;
    }
    prompter_.say("Sign-in failed: " + LumedaClient::refusalOf(reply.status, reply.body));
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Config> Login::paired(LumedaClient& client, const std::string& code,
                                    const Config& config) {
  const std::string name = Pairing::name();
  std::string credential;
  try {
    credential = Pairing::trade(client, code, name);
  } catch (const LumedaException& e) {
    prompter_.say("Not paired: " + e.message() + (e.status() == 400 ? std::string(kMakeALink) : ""));
    return std::nullopt;
  }
  const std::string& server = client.server();
  Pairing::Reach reach = Pairing::reach(server, credential);
  if (const auto* enough = std::get_if<Pairing::Enough>(&reach)) {
    const bool serverChanged = !config.server || sameServerForm(config.server) != server;
    Config saved = keep(config.copy([&](Config& c) {
      c.server = server;
      c.token = credential;
      c.cookies = TextMap();
      c.user = enough->username;
    }), serverChanged);
    prompter_.say("Connected to " + server + (enough->username ? " as " + *enough->username : "") +
                  " with a pairing link, as \"" + name + "\".");
    return saved;
  }
  if (std::holds_alternative<Pairing::ClientDoorsOnly>(reach)) {
    prompter_.say("Paired, but " + server +
                  " lets a paired client through the clients' own doors only - the browser, the "
                  "desktop, Personal Coder and a terminal's commands - and the Shell's chat is not "
                  "one of them on this server. \"" +
                  name + "\" is listed under Preferences › Connected clients, where it can be "
                  "disconnected.");
    return std::nullopt;
  }
  prompter_.say("Paired, but " + server + " refused the credential: " +
                std::get<Pairing::Refused>(reach).reason);
  return std::nullopt;
}

bool Login::logout() {
  const Config loaded = store_.load();
  if (loaded.server && !loaded.cookies.empty()) {
    try {
      LumedaClient client(LumedaClient::serverAddress(*loaded.server), std::nullopt,
                          Connection::cookiesOf(loaded.cookies));
      client.del(ServerPaths::session());
    } catch (...) {
      // Signing out goes on whatever the server says.
      Background::ignoreFailure(std::current_exception());
    }
  }
  store_.update([](const Config& now) {
    return now.copy([](Config& c) {
      c.token.reset();
      c.cookies = TextMap();
    });
  });
  return loaded.signedIn();
}

}  // namespace lumeda
