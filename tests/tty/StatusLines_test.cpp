// The status area's bytes: margins, rows drawn in place with the cursor
// saved around them, only changed rows, and closing.

#include "tty/StatusLines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tty/FakeTerminal.h"
#include "tty/Terminal.h"

namespace lumeda {
namespace {

const std::string ESC = "\x1b";

std::string row(int32_t n) { return ESC + "[" + std::to_string(n) + ";1H" + ESC + "[2K"; }

struct StatusLinesTest : ::testing::Test {
  std::shared_ptr<FakeTerminal> terminal = std::make_shared<FakeTerminal>(30, 100);
  StatusLines status{terminal, std::make_shared<StatusLines::Lock>()};
};

TEST_F(StatusLinesTest, FirstUpdateSetsTheMarginsAndDrawsEveryRow) {
  status.update({"rule", " status", "", " keys"});
  EXPECT_EQ(terminal->take(), ESC + "7" + ESC + "[1;26r" + row(27) + "rule" + row(28) +
                                  " status" + row(29) + row(30) + " keys" + ESC + "8");
  EXPECT_GE(terminal->flushes(), 1);
}

TEST_F(StatusLinesTest, LaterUpdatesDrawOnlyChangedRows) {
  status.update({"rule", "a", "", "keys"});
  terminal->take();
  status.update({"rule", "b", "", "keys"});
  EXPECT_EQ(terminal->take(), ESC + "7" + row(28) + "b" + ESC + "8");
  status.update({"rule", "b", "", "keys"});
  EXPECT_EQ(terminal->take(), "");
  // Fewer rows than four: the missing ones are empty.
  status.update({"rule"});
  EXPECT_EQ(terminal->take(), ESC + "7" + row(28) + row(30) + ESC + "8");
}

TEST_F(StatusLinesTest, AHeightChangeOrForgetDrawsAllAgain) {
  status.update({"r", "s", "", "k"});
  terminal->take();
  terminal->setSize(20, 100);
  status.update({"r", "s", "", "k"});
  EXPECT_EQ(terminal->take(), ESC + "7" + ESC + "[1;16r" + row(17) + "r" + row(18) + "s" +
                                  row(19) + row(20) + "k" + ESC + "8");
  status.forget();
  status.update({"r", "s", "", "k"});
  EXPECT_EQ(terminal->take(), ESC + "7" + ESC + "[1;16r" + row(17) + "r" + row(18) + "s" +
                                  row(19) + row(20) + "k" + ESC + "8");
}

TEST_F(StatusLinesTest, NoMarginsOnTinyScreensNothingOnUnknownOnes) {
  terminal->setSize(5, 40);
  status.update({"r", "s", "", "k"});
  EXPECT_EQ(terminal->take(),
            ESC + "7" + row(2) + "r" + row(3) + "s" + row(4) + row(5) + "k" + ESC + "8");
  terminal->setSize(6, 40);
  status.update({"r", "s", "", "k"});
  EXPECT_EQ(terminal->take().substr(0, 8), ESC + "7" + ESC + "[1;2r");
  terminal->setSize(0, 0);
  status.update({"x"});
  EXPECT_EQ(terminal->take(), "");
}

TEST_F(StatusLinesTest, CloseClearsAndGivesTheScreenBack) {
  status.update({"r", "s", "", "k"});
  terminal->take();
  status.close();
  EXPECT_EQ(terminal->take(),
            ESC + "7" + row(27) + row(28) + row(29) + row(30) + ESC + "[r" + ESC + "8");
  status.update({"r"});
  status.close();
  EXPECT_EQ(terminal->take(), "");
}

TEST(StatusLinesOpen, OnlyOnTerminalsThatSetMargins) {
  auto lock = std::make_shared<StatusLines::Lock>();
  EXPECT_NE(StatusLines::open(std::make_shared<FakeTerminal>(30, 100, "xterm-256color"), lock),
            nullptr);
  EXPECT_EQ(StatusLines::open(std::make_shared<FakeTerminal>(30, 100, "dumb"), lock), nullptr);
  EXPECT_EQ(StatusLines::open(std::make_shared<FakeTerminal>(30, 100, "dumb-color"), lock),
            nullptr);
  // A known type without the capability.
  EXPECT_EQ(StatusLines::open(std::make_shared<FakeTerminal>(30, 100, "vt52"), lock), nullptr);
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
