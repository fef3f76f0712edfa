#include "session/Connection.h"

#include <gtest/gtest.h>

#include "base/LumedaException.h"

namespace lumeda {
namespace {

Agent agent(const std::string& id, const std::string& name) {
  return Agent(id, name, std::nullopt, true, {}, {});
}

Chat chat(const std::string& id, std::optional<std::string> agentId,
          std::optional<std::string> lastMessageAt) {
  return Chat(id, "w1", "t", std::move(agentId), std::nullopt, std::move(lastMessageAt), 0, 0, 0,
              "DEFAULT", std::nullopt, std::nullopt);
}

TEST(ConnectionAgent, SettledFromWantedSavedOrLatestChat) {
  const std::vector<Agent> agents = {agent("a", "Archie"), agent("b", "Bea"), agent("c", "Cody")};
  const std::vector<Chat> latestWithB = {chat("1", "a", "2025-01-01T10:00:00Z"),
                                         chat("2", "b", "2025-03-01T10:00:00Z")};
  struct Row {
    std::string name;
    std::optional<std::string> saved;
    std::optional<std::string> wanted;
    std::vector<Chat> chats;
    bool chatsFail;
    std::optional<std::string> expected;  // agent id
    bool chatsAsked;
  };
  const std::vector<Row> rows = {
      {"by number", std::nullopt, "2", {}, false, "b", false},
      {"by name ignoring case", "a", "cody", {}, false, "c", false},
      {"by the only prefix", std::nullopt, "Be", {}, false, "b", false},
      {"saved and still listed: no chats fetched", "c", std::nullopt, latestWithB, false, "c",
       false},
      {"saved but gone: the latest chat decides", "z", std::nullopt, latestWithB, false, "b", true},
      {"nothing saved: the latest chat's agent", std::nullopt, std::nullopt, latestWithB, false,
       "b", true},
      {"latest chat's agent gone: the next one",
       std::nullopt,
       std::nullopt,
       {chat("1", "a", "2025-01-01"), chat("2", "gone", "2025-03-01")},
       false,
       "a",
       true},
      {"latest chat has no agent: none",
       std::nullopt,
       std::nullopt,
       {chat("1", "a", "2025-01-01"), chat("2", std::nullopt, "2025-03-01")},
       false,
       std::nullopt,
       true},
      {"a chat without a time comes last",
       std::nullopt,
       std::nullopt,
       {chat("1", "c", std::nullopt), chat("2", "a", "2025-01-01")},
       false,
       "a",
       true},
      {"equal times: the server's first decides",
       std::nullopt,
       std::nullopt,
       {chat("1", "c", "2025-01-01"), chat("2", "a", "2025-01-01")},
       false,
       "c",
       true},
      {"chats that cannot be fetched: none", std::nullopt, std::nullopt, {}, true, std::nullopt,
       true},
      {"no chats: none", std::nullopt, std::nullopt, {}, false, std::nullopt, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Config config;
    config.agentId = row.saved;
    bool asked = false;
    auto chats = [&]() -> std::vector<Chat> {
      asked = true;
      if (row.chatsFail) throw LumedaException("Could not reach the server.");
      return row.chats;
    };
    std::optional<Agent> got = Connection::agent(agents, config, row.wanted, chats);
    EXPECT_EQ(got ? std::optional<std::string>(got->id()) : std::nullopt, row.expected);
    EXPECT_EQ(asked, row.chatsAsked);
  }
}

TEST(ConnectionAgent, WantedAgentThatMatchesNothingListsTheAgents) {
  const std::vector<Agent> agents = {agent("a", "Archie"), agent("b", "Bea")};
  try {
    Connection::agent(agents, Config(), std::string("zed"), {});
    FAIL() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "There is no agent \"zed\" here. Agents: Archie, Bea");
  }
  // A number with no agent is no hit either, also with an agent saved.
  Config saved;
  saved.agentId = "a";
  EXPECT_THROW(Connection::agent(agents, saved, std::string("3"), {}), LumedaException);
}

}  // namespace
}  // namespace lumeda
