// /theme on a fake session: one colour set or refused, the reset, the
// listing where the terminal draws no escape sequences, the chooser, and
// what is saved.

#include "commands/ThemeCommand.h"

#include <gtest/gtest.h>

#include "FakeSession.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using test::refusal;
using Lines = std::vector<std::string>;
using Typed = CommandSession::Typed;
using test::FakeSession;

const std::string NAMES =
    "accent, text, muted, success, warning, danger, thinking, code, message";

struct ThemeFixture : ::testing::Test {
  FakeSession session;
  ThemeCommand command{session};

  TextMap saved() { return session.store().load().theme; }
};

TEST_F(ThemeFixture, OneColourIsSetSavedAndFollowedByCompletion) {
  command.theme("Accent 4F7FC5");
  EXPECT_EQ(session.theme().hex("accent"), "#4f7fc5");
  EXPECT_EQ(session.lines(), Lines{"  ████ accent is now #4f7fc5."});
  EXPECT_EQ(saved(), (TextMap{{"accent", "#4f7fc5"}}));
  EXPECT_EQ(session.config()->theme, saved());
  EXPECT_EQ(session.accents, Lines{"fg-rgb:#4f7fc5"});
  EXPECT_EQ(session.footers, 1);

  // Its own default again: the colour leaves the file.
  command.theme("accent #4f7fc4");
  EXPECT_TRUE(saved().empty());
  EXPECT_EQ(session.accents.back(), "fg-rgb:#4f7fc4");
}

TEST_F(ThemeFixture, RefusedValuesAndNames) {
  EXPECT_EQ(refusal([&] { command.theme("accent #fff"); }),
            "#fff is not a colour; write it as #rrggbb.");
  EXPECT_EQ(refusal([&] { command.theme("blue #112233"); }),
            "There is no colour called blue. The colours are " + NAMES + ".");
  EXPECT_EQ(refusal([&] { command.theme("accent \x1b[2J"); }),
            "\u241b[2J is not a colour; write it as #rrggbb.");
  EXPECT_EQ(session.theme().hex("accent"), "#4f7fc4");
  EXPECT_EQ(session.footers, 0);
  EXPECT_FALSE(std::filesystem::exists(session.store().path()));
}

TEST_F(ThemeFixture, ResetPutsAllNineBack) {
  command.theme("code #123456");
  command.theme("muted #654321");
  for (const std::string reset : {"RESET", "reset all of them"}) {
    SCOPED_TRACE(reset);
    command.theme("danger #111111");
    session.said.clear();
    command.theme(reset);
    EXPECT_EQ(session.lines(), Lines{"The colours are Lumeda's own again."});
    EXPECT_TRUE(saved().empty());
    EXPECT_EQ(session.theme().overrides(), Theme::ColourMap{});
  }
}

TEST_F(ThemeFixture, WithoutEscapeSequencesTheColoursAreListed) {
  command.theme("text #ffffff");
  session.said.clear();
  for (const std::optional<std::string>& argument :
       {std::optional<std::string>(), std::optional<std::string>("accent"),
        std::optional<std::string>("accent #111111 extra")}) {
    command.theme(argument);
  }
  const Lines list = {
      "Theme (none colour, links written out)",
      "  ████ accent   #4f7fc4",
      "  ████ text     #ffffff",
      "  ████ muted    #71717a",
      "  ████ success  #10b981",
      "  ████ warning  #f59e0b",
      "  ████ danger   #f87171",
      "  ████ thinking #c4453d",
      "  ████ code     #c084fc",
      "  ████ message  #26262b",
      "/theme <name> #rrggbb changes one, /theme reset puts them back; kept in " +
          session.store().path().string() + ".",
  };
  Lines three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), list.begin(), list.end());
  EXPECT_EQ(session.lines(), three);
  EXPECT_EQ(session.theme().hex("accent"), "#4f7fc4");
}

TEST_F(ThemeFixture, TheChooserWorksColourByColour) {
  session.ansiFlag = true;
  command.theme("muted #000000");
  session.said.clear();
  session.choices = {1, 1, 1, 2, 2, 0, std::nullopt};
  session.typed = {
      Typed{Typed::Kind::LINE, " #abcdef "},  // text changed
      Typed{Typed::Kind::LINE, "nope"},       // refused
      Typed{Typed::Kind::KEPT, "#000"},       // Esc: kept
      Typed{Typed::Kind::LINE, ""},           // muted back to its default
      Typed{Typed::Kind::LINE, "#000000"},    // muted again
      Typed{Typed::Kind::LINE, "#4f7fc4"},    // accent as it was
  };
  command.theme(std::nullopt);

  ASSERT_EQ(session.choosers.size(), 7u);
  const auto& first = session.choosers[0];
  EXPECT_EQ(first.title, "Theme");
  EXPECT_EQ(first.start, 0);
  EXPECT_EQ(first.labels.size(), 10u);
  EXPECT_EQ(first.labels[0], "████ accent   #4f7fc4");
  EXPECT_EQ(first.labels[2], "████ muted    #000000  (yours)");
  EXPECT_EQ(first.labels[9], "Lumeda's own colours, all of them");
  EXPECT_EQ(session.choosers[1].labels[1], "████ text     #abcdef  (yours)");
  EXPECT_EQ(session.choosers[1].start, 1);  // back on the colour last worked on
  EXPECT_EQ(session.choosers[4].start, 2);
  EXPECT_EQ(session.choosers[4].labels[2], "████ muted    #71717a");
  EXPECT_EQ(session.choosers[6].start, 0);

  ASSERT_EQ(session.prompts.size(), 6u);
  EXPECT_EQ(session.prompts[0].first,
            "████ text (#rrggbb, empty for Lumeda's own, Esc to keep) › ");
  EXPECT_EQ(session.prompts[0].second, "#e4e4e7");
  EXPECT_EQ(session.prompts[1].second, "#abcdef");
  EXPECT_EQ(session.lines(), Lines{"nope is not a colour; write it as #rrggbb."});
  EXPECT_EQ(saved().size(), 2u);
  EXPECT_EQ(saved().get("text"), "#abcdef");
  EXPECT_EQ(saved().get("muted"), "#000000");
}

TEST_F(ThemeFixture, TheChoosersLastRowAndTheEndOfInput) {
  session.ansiFlag = true;
  command.theme("code #010203");
  session.choices = {9};
  command.theme(std::nullopt);
  EXPECT_TRUE(saved().empty());
  EXPECT_EQ(session.lines().back(), "The colours are Lumeda's own again.");

  session.choices = {3};
  session.typed = {Typed{Typed::Kind::ENDED, ""}};
  command.theme("success");
  EXPECT_EQ(session.choosers.size(), 2u);
  EXPECT_EQ(session.theme().hex("success"), "#10b981");
}

TEST(ThemeColoursTest, SwatchesAreInTheirColourWhereColoursShow) {
  FakeSession session(ColourDepth::TRUE);
  ThemeCommand command(session);
  command.theme("accent 4F7FC5");
  EXPECT_EQ(session.lines()[0], "  \x1b[38;2;79;127;197m████\x1b[0m " +
                                    session.theme().text("accent") +
                                    session.theme().muted(" is now #4f7fc5."));
  session.said.clear();
  command.listTheme();
  EXPECT_TRUE(session.lines()[0].find(" (true colour, links written out)") != std::string::npos);
}

}  // namespace
}  // namespace lumeda
