// The number chooser: the numbered list on a terminal without escape
// sequences, the in-place list on a capable one, and the one-line question.

#include <gtest/gtest.h>

#include "support/ScreenTerminal.h"

#include <atomic>
#include <thread>

#include "SessionFixture.h"
#include "session/Interactive.h"

namespace lumeda {
namespace {

const std::string ESC = "\x1b";

struct ChooserTest : test::SessionFixture {
  // The question is answered by typing `answer` and Enter (none: Ctrl+C).
  void answers(std::optional<std::string> answer) {
    if (!session->lineReader()) plainReader();
    terminal->press(answer ? *answer + "\r" : std::string("\x03"));
  }
  std::optional<std::string> choose(const std::vector<std::string>& items, int32_t start = 0,
                                    std::optional<int32_t> closeKey = std::nullopt) {
    return session->chooseFrom("Colours", items, start, closeKey,
                               [](const std::string& s) { return s; });
  }
};

TEST_F(ChooserTest, NoItemsNoneAtOnceAndNothingShown) {
  plainReader();
  EXPECT_EQ(choose({}), std::nullopt);
  EXPECT_EQ(terminal->take(), "") << "nothing is asked";
}

TEST_F(ChooserTest, NumberedListAnsweredByNumberOrName) {
  struct Case {
    std::optional<std::string> answer;
    std::optional<std::string> chosen;
  };
  const std::vector<std::string> items = {"Red", "Green", ESC + "[31mBlue" + ESC + "[0m"};
  const Case table[] = {
      {"2", "Green"},
      {" gr ", "Green"},                       // a unique beginning, blanks around
      {"blue", items[2]},                      // matched by the label without its colours
      {"", std::nullopt},                      // Enter alone
      {std::nullopt, std::nullopt},            // Ctrl+C at the question
      {"4", std::nullopt},                     // no such number
      {"e", std::nullopt},                     // in more than one name
      {"violet", std::nullopt},                // in none
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.answer.value_or("(Ctrl+C)"));
    SetUp();
    answers(c.answer);
    EXPECT_EQ(choose(items), c.chosen);
    const std::string shown = terminal->take();
    // Printed above the line reader, which ends its lines with CR LF.
    const std::string list = "Colours\r\n  1. Red\r\n  2. Green\r\n  3. " + items[2] + "\r\n";
    EXPECT_EQ(shown.substr(0, list.size()), list);
    EXPECT_NE(shown.find("Number (Enter to cancel) › ", list.size()), std::string::npos) << shown;
  }
}

TEST_F(ChooserTest, AskTrimsAndMarksTheLastLineNotBlank) {
  answers(std::string("  yes  "));
  session->lastBlank = true;
  EXPECT_EQ(session->ask("Attach? "), "yes");
  EXPECT_FALSE(session->lastBlank.load());
  // Ctrl+C: the empty text, the flag left as it was.
  answers(std::nullopt);
  session->lastBlank = true;
  EXPECT_EQ(session->ask("Attach? "), "");
  EXPECT_TRUE(session->lastBlank.load());
  // The end of the input reaches the caller.
  terminal->hangUp();
  EXPECT_THROW(session->ask("Attach? "), InputEnded);
}

struct InPlaceTest : ChooserTest {
  void SetUp() override {
    ChooserTest::SetUp();
    terminal->setSize(40, 100);
    region();
  }
  void type(const std::string& keys) { terminal->press(keys, 5); }
};

TEST_F(InPlaceTest, KeysChooseOrLeave) {
  struct Case {
    const char* name;
    std::string keys;
    int32_t start;
    std::optional<std::string> chosen;
  };
  const Case table[] = {
      {"Enter takes the start", "\r", 1, "Green"},
      {"Down Enter", ESC + "[B\r", 0, "Green"},
      {"Esc leaves", ESC, 0, std::nullopt},
      {"Ctrl+C leaves", "\x03", 0, std::nullopt},
      {"q leaves", "q", 0, std::nullopt},
      {"the close key leaves", "\x14", 0, std::nullopt},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    SetUp();
    type(c.keys);
    EXPECT_EQ(choose({"Red", "Green", "Blue"}, c.start, 0x14), c.chosen);
    EXPECT_FALSE(terminal->isRaw());
    const std::string out = terminal->take();
    EXPECT_NE(out.find("Colours"), std::string::npos);
  }
}

TEST_F(InPlaceTest, TheListLeavesTheConversationAsItWas) {
  // Drawn low on the screen the list scrolls it up; when it goes, its rows
  // are erased and nothing is pulled down: the conversation reads as it was
  // printed, on screen and in the scrollback, and the next line follows it.
  for (int32_t lines : {3, 37}) {
    SCOPED_TRACE(std::to_string(lines) + " lines before the list");
    SetUp();
    test::ScreenTerminal shown(40, 100);
    shown.feed(ESC + "[1;36r");
    std::vector<std::string> expected;
    for (int32_t i = 1; i <= lines; ++i) {
      expected.push_back("line " + std::to_string(i));
      shown.feed(expected.back() + "\r\n");
    }
    type("\r");
    EXPECT_EQ(choose({"Red", "Green", "Blue"}), "Red");
    session->say("after");
    expected.push_back("after");
    const std::string out = terminal->take();
    EXPECT_EQ(out.find("T" + ESC + "["), std::string::npos) << out;
    shown.feed(out);
    std::vector<std::string> all = shown.all();
    while (!all.empty() && all.back().empty()) all.pop_back();
    EXPECT_EQ(all, expected);
  }
}

TEST_F(InPlaceTest, ALineSaidMeanwhileLandsAfterTheList) {
  session->setReader(std::make_shared<test::FakeReader>(terminal));
  terminal->press(ESC + "[20;1R", 5);
  std::thread other([&] {
    // Bounded: the list is drawn in moments.
    for (int i = 0; i < 1000 && terminal->written().find("Colours") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::thread sayer([&] { session->say("from another thread"); });
    // The line waits for the screen while the list is up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(terminal->written().find("from another thread"), std::string::npos);
    terminal->press("\r");
    sayer.join();
  });
  EXPECT_EQ(choose({"Red", "Green"}), "Red");
  other.join();
  const std::string out = terminal->take();
  const size_t list = out.find("Colours");
  const size_t line = out.find("from another thread");
  ASSERT_NE(list, std::string::npos);
  ASSERT_NE(line, std::string::npos);
  // The list erased itself (showing the cursor again) before the line came.
  EXPECT_LT(out.find(ESC + "[?25h", list), line);
}

}  // namespace
}  // namespace lumeda
