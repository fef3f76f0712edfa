// /config on a fake session: keys set directly, the refusals, defaults put
// back, the list without escape sequences, and a key pressed in the chooser.

#include "commands/ShortcutsCommand.h"

#include <gtest/gtest.h>

#include "FakeSession.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using test::refusal;
using Lines = std::vector<std::string>;
using test::FakeSession;

const std::string CANNOT =
    " cannot be a shortcut: only Ctrl and a letter, and not one the terminal or the line already "
    "uses (Ctrl+C, D, H, I, J, L, M, Q, U, Z). Nothing was changed.";

struct ShortcutsFixture : ::testing::Test {
  FakeSession session;
  ShortcutsCommand command{session};
  TextMap saved() { return session.store().load().keys; }
  std::string path() { return session.store().path().string(); }
};

TEST_F(ShortcutsFixture, AKeySetDirectlyIsSavedRebound) {
  command.configure("Details Ctrl+K");
  EXPECT_EQ(saved(), (TextMap{{"details", "ctrl+k"}}));
  EXPECT_EQ(session.config()->keys, saved());
  EXPECT_EQ(session.lines(), Lines{"details is Ctrl+K now; kept in " + path() + "."});
  EXPECT_EQ(session.rebinds, 1);
  EXPECT_EQ(session.hints, 1);
  EXPECT_EQ(session.footers, 1);

  command.configure("sessions ctrl y");
  EXPECT_EQ(saved(), (TextMap{{"details", "ctrl+k"}, {"sessions", "ctrl+y"}}));

  for (const std::string word : {"default", "RESET"}) {
    SCOPED_TRACE(word);
    command.configure("details " + word + " and more");
    EXPECT_EQ(saved(), (TextMap{{"sessions", "ctrl+y"}}));
    EXPECT_EQ(session.lines().back(), "details is Ctrl+O again, its default.");
  }
}

TEST_F(ShortcutsFixture, RefusalsSaveNothing) {
  struct Case {
    std::string argument;
    std::string want;
  };
  const Case cases[] = {
      {"details ctrl+t", "Ctrl+T is sessions already; give one of them another key first. Nothing was changed."},
      {"send-now ctrl+o", "Ctrl+O is details already; give one of them another key first. Nothing was changed."},
      {"details ctrl+c", "\"ctrl+c\"" + CANNOT},
      {"details alt+x", "\"alt+x\"" + CANNOT},
      {"details ctrl+kk", "\"ctrl+kk\"" + CANNOT},
      {"reset ctrl+k", "No shortcut \"reset\": they are details, sessions, send-now."},
      {"Blue\x1b ctrl+k", "No shortcut \"Blue\u241b\": they are details, sessions, send-now."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(refusal([&] { command.configure(c.argument); }), c.want);
  }
  EXPECT_FALSE(std::filesystem::exists(session.store().path()));
  EXPECT_EQ(session.rebinds, 0);
  EXPECT_TRUE(session.lines().empty());
}

TEST_F(ShortcutsFixture, TheDefaultComesBackEvenWhenAnotherHoldsIt) {
  command.configure("sessions ctrl+k");
  command.configure("details ctrl+t");  // free now
  command.configure("sessions default");
  EXPECT_EQ(saved(), (TextMap{{"details", "ctrl+t"}}));
  EXPECT_EQ(session.lines().back(), "sessions is Ctrl+T again, its default.");
}

TEST_F(ShortcutsFixture, WithoutEscapeSequencesTheShortcutsAreListed) {
  command.configure("details ctrl+k");
  session.said.clear();
  command.configure(std::nullopt);
  command.configure("details");
  const Lines list = {
      "  details  Ctrl+K  expand thoughts and tool calls, and fold them again",
      "  sessions Ctrl+T  this chat's sessions - its own and its agents'",
      "  send-now Ctrl+S  while the agent works, send what you typed into the turn now",
      "/config <shortcut> ctrl+<letter> sets one; /config <shortcut> default puts it back.",
  };
  Lines twice = list;
  twice.insert(twice.end(), list.begin(), list.end());
  EXPECT_EQ(session.lines(), twice);
  EXPECT_TRUE(session.choosers.empty());
}

TEST_F(ShortcutsFixture, TheChooserTakesAPressedKey) {
  session.ansiFlag = true;
  session.choices = {0};
  session.keys = {11};  // Ctrl+K
  command.configure(std::nullopt);
  ASSERT_EQ(session.choosers.size(), 1u);
  EXPECT_EQ(session.choosers[0].title, "Shortcuts");
  EXPECT_EQ(session.choosers[0].start, 0);
  EXPECT_EQ(session.choosers[0].labels,
            (Lines{"details  Ctrl+O  expand thoughts and tool calls, and fold them again",
                   "sessions Ctrl+T  this chat's sessions - its own and its agents'",
                   "send-now Ctrl+S  while the agent works, send what you typed into the turn now"}));
  EXPECT_EQ(session.lines(),
            (Lines{"Press the new key for details - Ctrl and a letter; Esc keeps Ctrl+O.",
                   "details is Ctrl+K now; kept in " + path() + "."}));
  EXPECT_EQ(saved(), (TextMap{{"details", "ctrl+k"}}));
}

TEST_F(ShortcutsFixture, TheChoosersOtherKeys) {
  session.ansiFlag = true;
  struct Case {
    std::optional<int32_t> key;
    std::string want;  // the refusal, or the last line said
    bool refused;
  };
  const Case cases[] = {
      {27, "Kept.", false},
      {std::nullopt, "Kept.", false},
      {'k', "That is not Ctrl and a letter; nothing was changed.", true},
      {127, "That is not Ctrl and a letter; nothing was changed.", true},
      {13, "\"ctrl+m\"" + CANNOT, true},
      {9, "\"ctrl+i\"" + CANNOT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    session.choices = {2};
    session.keys = {c.key};
    if (c.refused) {
      EXPECT_EQ(refusal([&] { command.configure(std::nullopt); }), c.want);
    } else {
      command.configure(std::nullopt);
      EXPECT_EQ(session.lines().back(), c.want);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(session.store().path()));
  session.choices = {std::nullopt};
  command.configure(std::nullopt);  // left without a choice: no key is read
  EXPECT_TRUE(session.keys.empty());
}

}  // namespace
}  // namespace lumeda
