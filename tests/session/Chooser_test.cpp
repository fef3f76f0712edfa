// The number chooser: the numbered list on a terminal without escape
// sequences, the in-place list on a capable one, and the one-line question.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SessionFixture.h"
#include "session/Interactive.h"

namespace lumeda {
namespace {

const std::string ESC = "\x1b";

struct ChooserTest : test::SessionFixture {
  std::vector<std::string> asked;
  // The numbered list's question answers `answer` (none: Ctrl+C).
  void answers(std::optional<std::string> answer) {
    session->hooks().readLine = [this, answer](const std::string& prompt) {
      asked.push_back(prompt);
      return answer;
    };
  }
  std::optional<std::string> choose(const std::vector<std::string>& items, int32_t start = 0,
                                    std::optional<int32_t> closeKey = std::nullopt) {
    return session->chooseFrom("Colours", items, start, closeKey,
                               [](const std::string& s) { return s; });
  }
};

TEST_F(ChooserTest, NoItemsNoneAtOnceAndNothingShown) {
  answers(std::string("1"));
  EXPECT_EQ(choose({}), std::nullopt);
  EXPECT_EQ(terminal->take(), "");
  EXPECT_TRUE(asked.empty());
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
    asked.clear();
    answers(c.answer);
    EXPECT_EQ(choose(items), c.chosen);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Number (Enter to cancel) › ");
    EXPECT_EQ(terminal->take(),
              "Colours\n  1. Red\n  2. Green\n  3. " + items[2] + "\n");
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
  session->hooks().readLine = [](const std::string&) -> std::optional<std::string> {
    throw InputEnded();
  };
  EXPECT_THROW(session->ask("Attach? "), InputEnded);
}

struct InPlaceTest : ChooserTest {
  void SetUp() override {
    ChooserTest::SetUp();
    terminal->setSize(40, 100);
    region();
  }
  // The cursor report the list start asks for, then the keys.
  void type(const std::string& keys, int32_t row = 20) {
    terminal->press(ESC + "[" + std::to_string(row) + ";1R" + keys, 5);
  }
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
    EXPECT_NE(out.find(ESC + "[6n"), std::string::npos);
  }
}

TEST_F(InPlaceTest, TheScreenIsGivenBackByTheRowsTheListScrolled) {
  // Drawn from row 36 of 40, the list ran past the prompt row and scrolled
  // the screen up; from row 20 it did not.
  type("\r", 36);
  EXPECT_EQ(choose({"Red", "Green", "Blue"}), "Red");
  EXPECT_NE(terminal->take().find("T" + ESC + "["), std::string::npos);
  SetUp();
  type("\r", 20);
  EXPECT_EQ(choose({"Red", "Green", "Blue"}), "Red");
  const std::string out = terminal->take();
  EXPECT_EQ(out.find("T" + ESC + "["), std::string::npos) << out;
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
