#pragma once
// Turns the configuration and what the person asked for into what every
// front end needs before a chat: the client for the configured server, the
// workspace and the agent. It keeps no state and writes only the cookies.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/Agent.h"
#include "client/Api.h"
#include "client/Chat.h"
#include "client/LumedaClient.h"
#include "client/Workspace.h"
#include "config/Config.h"

namespace lumeda {

class ConfigStore;

struct Connection {
  // The caller's choice among two or more workspaces (nothing: none chosen).
  using Several = std::function<std::optional<Workspace>(const std::vector<Workspace>&)>;
  // Fetches the workspace's chats; called only when they are needed.
  using Chats = std::function<std::vector<Chat>()>;

  // A client for config.server with its token and cookies; every cookie
  // change is saved through `store`, which the client shares (a failed save
  // is dropped). Fails with std::invalid_argument "No server is configured."
  // without a server.
  static std::unique_ptr<LumedaClient> clientFor(const Config& config,
                                                 std::shared_ptr<ConfigStore> store);

  // The client's cookie jar as the configuration keeps it, and back.
  static TextMap cookieMap(const LumedaClient::Cookies& jar);
  static LumedaClient::Cookies cookiesOf(const TextMap& map);

  // The workspace to work in: the one `wanted` names (by number or name),
  // else the saved one while the server still has it, else the only one,
  // else the caller's choice. Fails with a LumedaException for a wanted
  // workspace that matches nothing and when there is no workspace at all.
  static std::optional<Workspace> workspace(Api& api, const Config& config,
                                            const std::optional<std::string>& wanted,
                                            const Several& several);

  // The agent to talk to: the one `wanted` names, else the saved one while
  // it is listed, else the agent of the latest chat.
  static std::optional<Agent> agent(const std::vector<Agent>& agents, const Config& config,
                                    const std::optional<std::string>& wanted, const Chats& chats);

  // The agent of the most recent chat that is still listed; nothing when the
  // most recent chat with an agent field has none.
  static std::optional<Agent> lastTalkedTo(const std::vector<Agent>& agents,
                                           const std::vector<Chat>& chats);
};

}  // namespace lumeda
