// The status row from facts alone: no session, no terminal.

#include "render/StatusRow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "render/Theme.h"

namespace lumeda {
namespace {

StatusFacts plainFacts() {
  StatusFacts f;
  f.agent = "Coder";
  f.mode = "auto";
  f.workspace = "Home";
  f.sessionsKey = "Ctrl+T";
  return f;
}

TEST(StatusRowTest, PartsFromFacts) {
  const Theme plain({}, ColourDepth::NONE);
  struct Case {
    const char* name;
    std::function<void(StatusFacts&)> facts;
    std::string left;
    std::string right;
  };
  const Case cases[] = {
      {"a new session", [](StatusFacts&) {}, "Coder · auto · ↑0 ↓0 (0 cached)", "workspace Home"},
      {"one attachment of 2,048 bytes",
       [](StatusFacts& f) { f.attachments = {{"notes.txt", 2048}}; },
       "📎 notes.txt 2 KB · Coder · auto · ↑0 ↓0 (0 cached)", "workspace Home"},
      {"three attachments",
       [](StatusFacts& f) { f.attachments = {{"a", 1}, {"b", 2}, {"c", 3}}; },
       "📎 3 attached · Coder · auto · ↑0 ↓0 (0 cached)", "workspace Home"},
      {"effort, a running goal, tokens and cost",
       [](StatusFacts& f) {
         f.effort = "high";
         f.goalProgress = "2/5";
         f.inputTokens = 12400;
         f.outputTokens = 1530;
         f.cachedTokens = 10200;
         f.cost = 0.0312;
       },
       "Coder · auto · effort high · goal 2/5 · ↑12k ↓1.5k (10k cached) · $0.03",
       "workspace Home"},
      {"one subagent", [](StatusFacts& f) { f.sessionCount = 1; },
       "Coder · auto · ↑0 ↓0 (0 cached) · 1 subagent Ctrl+T", "workspace Home"},
      {"two subagents and the door unreachable",
       [](StatusFacts& f) {
         f.sessionCount = 2;
         f.commandsUnreachable = true;
       },
       "Coder · auto · ↑0 ↓0 (0 cached) · 2 subagents Ctrl+T · "
       "commands cannot run here: reconnecting",
       "workspace Home"},
      {"an update waiting", [](StatusFacts& f) { f.updateWaiting = "2.0.0"; },
       "Coder · auto · ↑0 ↓0 (0 cached)", "update to 2.0.0 · /update   workspace Home"},
      {"a finished followed session with a cost",
       [](StatusFacts& f) {
         f.followed = StatusFacts::Followed{"Scout", false, 100, 20, "$0.01"};
         f.updateWaiting = "2.0.0";
       },
       "Scout (followed · finished) · ↑100 ↓20 · $0.01 · Ctrl+T, Enter: back to main",
       "workspace Home"},
      {"a working followed session",
       [](StatusFacts& f) { f.followed = StatusFacts::Followed{"Scout", true, 0, 0, {}}; },
       "Scout (followed) · ↑0 ↓0 · Ctrl+T, Enter: back to main", "workspace Home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusFacts f = plainFacts();
    c.facts(f);
    auto [left, right] = StatusRow::parts(f, plain);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
}

TEST(StatusRowTest, OneRowFillsTheWidthOrJoins) {
  const Theme plain({}, ColourDepth::NONE);
  EXPECT_EQ(StatusRow::of(plainFacts(), plain, 60),
            "Coder · auto · ↑0 ↓0 (0 cached)" + std::string(12, ' ') + "workspace Home");
  EXPECT_EQ(StatusRow::oneRow(std::string(20, 'l'), std::string(16, 'r'), plain, 40),
            std::string(20, 'l') + " · " + std::string(16, 'r'));
}

}  // namespace
}  // namespace lumeda
