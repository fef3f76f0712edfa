// "@name message" lines: which agent a line names, and what it says.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/LumedaException.h"
#include "turns/Turns.h"

namespace lumeda::test {
namespace {

Agent agent(std::string id, std::string name) {
  return Agent(std::move(id), std::move(name), std::nullopt, true, {}, {});
}

TEST(Addressed, FindsTheAgentAndTheMessage) {
  const std::vector<Agent> agents = {agent("a1", "Ada"), agent("a2", "Scout"),
                                     agent("a3", "Scout Leader"), agent("a4", "Équipe"),
                                     agent("a5", "Data Crew"), agent("a6", "twin"),
                                     agent("a7", "TWIN")};
  struct Case {
    std::string line;
    std::optional<std::string> id;  // none: no agent is named
    std::string message;
  };
  const std::vector<Case> cases = {
      {"@scout hi", "a2", "hi"},
      {"@SCOUT   hi there  ", "a2", "hi there"},
      {"@Scout\thi", "a2", "hi"},
      {"@Scoutish hi", std::nullopt, ""},
      {"@Scout Leader go", "a3", "go"},
      {"@scout leader go", "a3", "go"},
      {"@Scout Leaderboard", "a2", "Leaderboard"},
      {"@équipe salut", "a4", "salut"},
      {"@Data\\ Crew sort it", "a5", "sort it"},
      {"@Nobody hi", std::nullopt, ""},
      {"@twin hi", "a6", "hi"},  // equal names in length: the first listed wins
      {"@", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto found = Turns::addressed(agents, c.line);
    if (!c.id) {
      EXPECT_FALSE(found) << c.line;
      continue;
    }
    ASSERT_TRUE(found) << c.line;
    EXPECT_EQ(found->first.id(), *c.id) << c.line;
    EXPECT_EQ(found->second, c.message) << c.line;
  }
}

TEST(Addressed, AnAgentWithoutAMessageIsRefused) {
  const std::vector<Agent> agents = {agent("a2", "Scout")};
  for (std::string line : {"@Scout", "@scout   ", "@Scout \t "}) {
    try {
      Turns::addressed(agents, line);
      ADD_FAILURE() << line;
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.message(), "Say something to Scout: @Scout <message>") << line;
      EXPECT_EQ(e.status(), 0);
      EXPECT_FALSE(e.code());
    }
  }
}

}  // namespace
}  // namespace lumeda::test
