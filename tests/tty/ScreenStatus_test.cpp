// The status area's bytes: margins, rows drawn in place with the cursor
// saved around them, only changed rows, and closing.

#include "tty/Screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tty/FakeTerminal.h"
#include "tty/Terminal.h"

namespace lumeda {
namespace {

const std::string ESC = "\x1b";

std::string row(int32_t n) { return ESC + "[" + std::to_string(n) + ";1H" + ESC + "[2K"; }

struct ScreenStatusTest : ::testing::Test {
  std::shared_ptr<FakeTerminal> terminal = std::make_shared<FakeTerminal>(30, 100);
  Screen screen{terminal};
  void SetUp() override { ASSERT_TRUE(screen.openStatus()); }
};

TEST_F(ScreenStatusTest, FirstUpdateSetsTheMarginsAndDrawsEveryRow) {
  screen.showStatus({"rule", " status", "", " keys"});
  EXPECT_EQ(terminal->take(), ESC + "7" + ESC + "[1;26r" + row(27) + "rule" + row(28) +
                                  " status" + row(29) + row(30) + " keys" + ESC + "8");
  EXPECT_GE(terminal->flushes(), 1);
}

TEST_F(ScreenStatusTest, LaterUpdatesDrawOnlyChangedRows) {
  screen.showStatus({"rule", "a", "", "keys"});
  terminal->take();
  screen.showStatus({"rule", "b", "", "keys"});
  EXPECT_EQ(terminal->take(), ESC + "7" + row(28) + "b" + ESC + "8");
  screen.showStatus({"rule", "b", "", "keys"});
  EXPECT_EQ(terminal->take(), "");
  // Fewer rows than four: the missing ones are empty.
  screen.showStatus({"rule"});
  EXPECT_EQ(terminal->take(), ESC + "7" + row(28) + row(30) + ESC + "8");
}

TEST_F(ScreenStatusTest, AHeightChangeOrForgetDrawsAllAgain) {
  screen.showStatus({"r", "s", "", "k"});
  terminal->take();
  terminal->setSize(20, 100);
  screen.showStatus({"r", "s", "", "k"});
  EXPECT_EQ(terminal->take(), ESC + "7" + ESC + "[1;16r" + row(17) + "r" + row(18) + "s" +
                                  row(19) + row(20) + "k" + ESC + "8");
  screen.forgetStatus();
  screen.showStatus({"r", "s", "", "k"});
  EXPECT_EQ(terminal->take(), ESC + "7" + ESC + "[1;16r" + row(17) + "r" + row(18) + "s" +
                                  row(19) + row(20) + "k" + ESC + "8");
}

TEST_F(ScreenStatusTest, NoMarginsOnTinyScreensNothingOnUnknownOnes) {
  terminal->setSize(5, 40);
  screen.showStatus({"r", "s", "", "k"});
  EXPECT_EQ(terminal->take(),
            ESC + "7" + row(2) + "r" + row(3) + "s" + row(4) + row(5) + "k" + ESC + "8");
  terminal->setSize(6, 40);
  screen.showStatus({"r", "s", "", "k"});
  EXPECT_EQ(terminal->take().substr(0, 8), ESC + "7" + ESC + "[1;2r");
  terminal->setSize(0, 0);
  screen.showStatus({"x"});
  EXPECT_EQ(terminal->take(), "");
}

TEST_F(ScreenStatusTest, CloseClearsAndGivesTheScreenBack) {
  screen.showStatus({"r", "s", "", "k"});
  terminal->take();
  screen.closeStatus();
  EXPECT_EQ(terminal->take(),
            ESC + "7" + row(27) + row(28) + row(29) + row(30) + ESC + "[r" + ESC + "8");
  screen.showStatus({"r"});
  screen.closeStatus();
  EXPECT_EQ(terminal->take(), "");
}

TEST(ScreenStatusOpen, OnlyOnTerminalsThatSetMargins) {
  EXPECT_TRUE(Screen(std::make_shared<FakeTerminal>(30, 100, "xterm-256color")).openStatus());
  EXPECT_FALSE(Screen(std::make_shared<FakeTerminal>(30, 100, "dumb")).openStatus());
  EXPECT_FALSE(Screen(std::make_shared<FakeTerminal>(30, 100, "dumb-color")).openStatus());
  // A known type without the capability.
  EXPECT_FALSE(Screen(std::make_shared<FakeTerminal>(30, 100, "vt52")).openStatus());
  // Not opened: nothing is drawn.
  auto terminal = std::make_shared<FakeTerminal>(30, 100);
  Screen closed(terminal);
  closed.showStatus({"r"});
  EXPECT_FALSE(closed.hasStatus());
  EXPECT_EQ(terminal->take(), "");
}

TEST(TerminalTest, RawModeKeepsOutputProcessing) {
  termios t{};
  t.c_lflag = ICANON | ECHO | ISIG | IEXTEN | ECHOE;
  t.c_iflag = IXON | ICRNL | BRKINT;
  t.c_oflag = OPOST | ONLCR;
  termios raw = Terminal::rawFrom(t);
  EXPECT_EQ(raw.c_lflag, static_cast<tcflag_t>(ECHOE));
  EXPECT_EQ(raw.c_iflag, static_cast<tcflag_t>(BRKINT));
  EXPECT_EQ(raw.c_oflag, static_cast<tcflag_t>(OPOST | ONLCR));
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_TRUE(Terminal::dumbType("dumb"));
  EXPECT_TRUE(FakeTerminal(24, 80, "").fancy());  // no type at all counts as capable
}

}  // namespace
}  // namespace lumeda
