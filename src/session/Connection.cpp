#include "session/Connection.h"

#include <algorithm>
#include <stdexcept>

#include "base/Background.h"
#include "base/LumedaException.h"
#include "config/ConfigStore.h"
#include "config/SlashCommands.h"

namespace lumeda {

namespace {

template <class T>
std::string namesOf(const std::vector<T>& items) {
  std::string out;
  for (const T& item : items) out += (out.empty() ? "" : ", ") + item.name();
  return out;
}

}  // namespace

std::unique_ptr<LumedaClient> Connection::clientFor(const Config& config,
                                                    std::shared_ptr<ConfigStore> store) {
  if (!config.server) throw std::invalid_argument("No server is configured.");
  auto onCookies = [store = std::move(store)](const LumedaClient::Cookies& jar) {
    try {
      // Only the cookies change: every other field stays as the file has it
      // now, which may be newer than the record the client was made from.
      store->update([&jar](const Config& now) {
        return now.copy([&jar](Config& c) { c.cookies = cookieMap(jar); });
      });
    } catch (...) {
      // The request goes on; the cookies stay in the client for this run.
      Background::ignoreFailure(std::current_exception());
    }
  };
  std::string server;
  try {
    server = LumedaClient::serverAddress(*config.server);
  } catch (const std::invalid_argument& e) {
    throw LumedaException(std::string(e.what()) + ".");
  }
  return std::make_unique<LumedaClient>(server, config.token, cookiesOf(config.cookies),
                                        std::move(onCookies));
}

TextMap Connection::cookieMap(const LumedaClient::Cookies& jar) {
  TextMap map;
  for (const auto& [name, value] : jar) map.put(name, value);
  return map;
}

LumedaClient::Cookies Connection::cookiesOf(const TextMap& map) {
  LumedaClient::Cookies cookies;
  for (const auto& [name, value] : map) cookies[name] = value;
  return cookies;
}

std::optional<Workspace> Connection::workspace(Api& api, const Config& config,
                                               const std::optional<std::string>& wanted,
                                               const Several& several) {
  auto name = [](const Workspace& w) { return w.name(); };
  if (wanted) {
    std::vector<Workspace> all = api.workspaces();
    if (auto hit = SlashCommands::pick(all, *wanted, name)) return hit;
    throw LumedaException("There is no workspace \"" + *wanted + "\". Yours: " + namesOf(all));
  }
  if (config.workspaceId) {
    try {
      if (auto saved = api.workspace(*config.workspaceId)) return saved;
    } catch (...) {
      // A saved workspace that is gone or cannot be fetched is no error:
      // the list below decides.
      Background::ignoreFailure(std::current_exception());
    }
  }
  std::vector<Workspace> all = api.workspaces();
  if (all.size() == 1) return all.front();
  if (all.empty()) throw LumedaException("You have no workspace on this server.");
  if (!several) return std::nullopt;
  return several(all);
}

std::optional<Agent> Connection::agent(const std::vector<Agent>& agents, const Config& config,
                                       const std::optional<std::string>& wanted,
                                       const Chats& chats) {
  if (wanted) {
    if (auto hit = SlashCommands::pick(agents, *wanted, [](const Agent& a) { return a.name(); }))
      return hit;
    throw LumedaException("There is no agent \"" + *wanted + "\" here. Agents: " +
                          namesOf(agents));
  }
  if (config.agentId) {
    for (const Agent& a : agents)
      if (a.id() == *config.agentId) return a;
  }
  std::vector<Chat> recent;
  if (chats) {
    try {
      recent = chats();
    } catch (...) {
      Background::ignoreFailure(std::current_exception());
      recent.clear();
    }
  }
  return lastTalkedTo(agents, recent);
}

std::optional<Agent> Connection::lastTalkedTo(const std::vector<Agent>& agents,
                                              const std::vector<Chat>& chats) {
  std::vector<const Chat*> sorted;
  for (const Chat& c : chats) sorted.push_back(&c);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Chat* a, const Chat* b) {
    return a->lastMessageAt().value_or("") > b->lastMessageAt().value_or("");
  });
  for (const Chat* c : sorted) {
    if (!c->agentId()) return std::nullopt;
    for (const Agent& a : agents)
      if (a.id() == *c->agentId()) return a;
  }
  return std::nullopt;
}

}  // namespace lumeda
