// /skill, "/" + a skill key as a message, and the skills cache, against the
// fake server's "switching" world (marker "/" in Home, none in Lab).

#include "commands/Skills.h"

#include <gtest/gtest.h>

#include "FakeSwitchSession.h"
#include "base/LumedaException.h"
#include "commands/Switching.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/SwitchingScenario.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using test::refusal;
using fake::ApiScenario;
using fake::FakeServer;
using fake::SwitchingScenario;
using test::FakeSwitchSession;
using Lines = std::vector<std::string>;

const Workspace HOME("w-home", "Home", "/");
const Workspace LAB("w-lab", "Lab", std::nullopt);
const Agent CODER("a-coder", "Coder", "Writes code", true, {"coding"}, {});
const Agent SCOUT("a-scout", "Scout", std::nullopt, true, {"scouting"}, {});

class SkillsTest : public ::testing::Test {
 protected:
  SkillsTest() { session.start(HOME, CODER); }
  size_t skillQueries() const { return api.calls("WorkspaceSkills").size(); }

  FakeServer server;
  ApiScenario api{server};
  SwitchingScenario world{api, false};
  FakeSwitchSession session{server.url()};
};

TEST_F(SkillsTest, KeyAndMessageSendOneTurn) {
  for (const char* typed : {"plan fix it", "/plan fix it", "PLAN   fix it  ", "2 fix it", "pl fix it"}) {
    SCOPED_TRACE(typed);
    session.turns.clear();
    Skills::skill(session, std::string(typed));
    EXPECT_EQ(session.turns, (Lines{"/plan fix it"}));
    EXPECT_FALSE(session.prefill);
  }
  // /skill always fetches anew and keeps what it fetched.
  EXPECT_EQ(skillQueries(), 5u);
  ASSERT_TRUE(session.skills().peek());
  EXPECT_EQ(session.skills().peek()->size(), 3u);
}

TEST_F(SkillsTest, KeyAlonePreparesTheNextPrompt) {
  Skills::skill(session, std::string("plan"));
  EXPECT_TRUE(session.turns.empty());
  EXPECT_EQ(session.prefill, std::optional<std::string>("/plan "));
  Skills::skill(session, std::string("/summ"));
  EXPECT_EQ(session.prefill, std::optional<std::string>("/summarise "));
}

TEST_F(SkillsTest, KeysThatNameNothing) {
  EXPECT_EQ(refusal([&] { Skills::skill(session, std::string("nothing at all")); }),
            "No skill \"nothing\" within this agent's reach.");
  EXPECT_EQ(refusal([&] { Skills::skill(session, std::string("/explore")); }),
            "No skill \"/explore\" within this agent's reach.");  // Scout's, not Coder's
  EXPECT_EQ(refusal([&] { Skills::skill(session, std::string("4")); }),
            "No skill \"4\" within this agent's reach.");
  EXPECT_TRUE(session.turns.empty());
  EXPECT_FALSE(session.prefill);
}

TEST_F(SkillsTest, ChooserPrefillsASlashLine) {
  session.answers = {1};
  Skills::skill(session, std::nullopt);
  ASSERT_EQ(session.asked.size(), 1u);
  EXPECT_EQ(session.asked[0].title, "Skill");
  EXPECT_EQ(session.asked[0].start, 0);
  EXPECT_EQ(session.asked[0].labels,
            (Lines{"/review  Reviews a change", "/plan  Plans the work step by step",
                   "/summarise  Summarise"}));
  EXPECT_EQ(session.prefill, std::optional<std::string>("/plan "));
  // Leaving the list does nothing.
  session.prefill.reset();
  Skills::skill(session, std::nullopt);
  EXPECT_FALSE(session.prefill);
  EXPECT_TRUE(session.said.empty());
}

TEST_F(SkillsTest, NoSkillWithinReach) {
  session.conversation()->setAgent(Agent("a-helper", "Helper", std::nullopt, true, {}, {}));
  Skills::skill(session, std::nullopt);
  EXPECT_EQ(session.texts(), (Lines{"No skill is within this agent's reach."}));
  EXPECT_TRUE(session.asked.empty());
}

TEST_F(SkillsTest, NoMarkerNoSkills) {
  session.conversation()->setWorkspace(LAB);
  EXPECT_EQ(refusal([&] { Skills::skill(session, std::nullopt); }),
            "This workspace has no skill marker set, so a skill cannot be named in a message.");
  EXPECT_EQ(refusal([&] { Skills::skill(session, std::string("plan go")); }),
            std::string(Skills::NO_MARKER));
  EXPECT_EQ(Skills::skillCommand(session, "/plan go"), std::nullopt);
  EXPECT_EQ(skillQueries(), 0u);
  // An empty marker names nothing either.
  session.conversation()->setWorkspace(Workspace("w-home", "Home", ""));
  EXPECT_EQ(Skills::skillCommand(session, "/plan go"), std::nullopt);
}

TEST_F(SkillsTest, SlashLines) {
  struct Case {
    std::string line;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"/plan go", "/plan go"},
      {"/PLAN go", "/plan go"},
      {"/Summarise", "/summarise"},
      {"/plan\nmore lines", "/plan\nmore lines"},
      {"/plan  two blanks", "/plan  two blanks"},
      {"/pla go", std::nullopt},  // keys are matched whole
      {"/explore go", std::nullopt},
      {"/", std::nullopt},
      {"/ plan", std::nullopt},
      {"plan go", std::nullopt},
      {" /plan go", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Skills::skillCommand(session, c.line), c.sent);
  }
  EXPECT_EQ(skillQueries(), 1u);  // fetched once, then cached
}

TEST_F(SkillsTest, MarkerIsTheWorkspaces) {
  session.conversation()->setWorkspace(Workspace("w-home", "Home", "$$"));
  EXPECT_EQ(Skills::skillCommand(session, "/plan go"), std::optional<std::string>("$$plan go"));
  Skills::skill(session, std::string("$$plan now"));
  EXPECT_EQ(session.turns, (Lines{"$$plan now"}));
}

TEST_F(SkillsTest, AFailedFetchLastsUntilTheAgentChanges) {
  world.refuseSkills(true);
  EXPECT_EQ(Skills::skillCommand(session, "/plan a"), std::nullopt);
  EXPECT_EQ(Skills::skillCommand(session, "/plan b"), std::nullopt);
  EXPECT_EQ(skillQueries(), 1u);
  EXPECT_TRUE(Skills::skillsCached(session).empty());
  EXPECT_EQ(skillQueries(), 1u);
  // /skill itself passes the refusal on.
  EXPECT_EQ(refusal([&] { Skills::skill(session, std::string("plan")); }),
            SwitchingScenario::REFUSED);

  world.refuseSkills(false);
  EXPECT_EQ(Skills::skillCommand(session, "/plan c"), std::nullopt);
  session.setAgents({CODER, SCOUT});
  Switching::agent(session, std::string("scout"));
  EXPECT_EQ(Skills::skillCommand(session, "/explore c"), std::optional<std::string>("/explore c"));
  EXPECT_EQ(Skills::skillCommand(session, "/plan c"), std::nullopt);
}

TEST_F(SkillsTest, PersonalCoderKeepsTheSkillsWorkspaceSwitchDropsThem) {
  EXPECT_TRUE(Skills::skillCommand(session, "/plan x"));
  Switching::agent(session, std::string("personal"));
  EXPECT_TRUE(session.skills().peek());
  Switching::workspace(session, std::string("team"));
  EXPECT_FALSE(session.skills().peek());
}

TEST(SkillLabelTest, KeyThenDescriptionOrName) {
  Theme plain({}, ColourDepth::NONE);
  EXPECT_EQ(Skills::label(plain, Skill("k", "Name", "Does\n\tthis  well ", "c", std::nullopt)),
            "/k  Does this well");
  EXPECT_EQ(Skills::label(plain, Skill("k", "Name", std::nullopt, "c", std::nullopt)), "/k  Name");
  EXPECT_EQ(Skills::label(plain, Skill("k\x1b", "N\x07", std::nullopt, "c", std::nullopt)),
            "/k␛  N␇");
  Theme colours({}, ColourDepth::TRUE);
  EXPECT_EQ(Skills::label(colours, Skill("k", "N", std::nullopt, "c", std::nullopt)),
            colours.accent("/k") + colours.muted("  N"));
}

}  // namespace
}  // namespace lumeda
