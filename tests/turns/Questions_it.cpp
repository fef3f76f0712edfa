// Open questions against the fake server: asking after a turn and on
// /answer, the number chooser and the multi-choice picker, own words,
// leaving a question open, and the questions looked at again after the
// woken chat was followed.

#include <gtest/gtest.h>

#include <algorithm>

#include "fakeserver/DemoScenario.h"
#include "fakeserver/QuestionScenario.h"
#include "session/SessionFixture.h"
#include "turns/Questions.h"

namespace lumeda {
namespace {

using fake::QuestionScenario;

PersonQuestion question(std::vector<RequestOption> options, bool multiple, bool allowsText,
                        std::optional<std::string> askedBy = std::string("Coder"),
                        std::vector<std::string> items = {}) {
  return PersonQuestion("q-colour", "CHOICE", std::move(askedBy), "Which colour?", std::move(options),
                        std::move(items), multiple, allowsText);
}
std::vector<RequestOption> colours() {
  return {RequestOption("o1", "Red", std::nullopt), RequestOption("o2", "Green", "like the door"),
          RequestOption("o3", "Blue", std::nullopt)};
}

struct QuestionsTest : test::SessionFixture {
  fake::FakeServer server;
  std::unique_ptr<fake::DemoScenario> demo;
  std::unique_ptr<QuestionScenario> scenario;
  std::unique_ptr<Questions> questions;
  std::vector<std::string> woken;

  void SetUp() override {}
  void start(std::optional<QuestionScenario::Kind> kind) {
    demo = std::make_unique<fake::DemoScenario>(server);
    scenario = std::make_unique<QuestionScenario>(*demo, server, kind);
    scenario->pace(std::chrono::milliseconds(1));
    fake::EventScript turn;
    turn.text = fake::EventScript::frame("session", R"({"id":"s-demo"})") +
                fake::EventScript::frame("chunk", R"({"text":"Which one?"})") +
                fake::EventScript::frame("answered", "{}") +
                fake::EventScript::frame("done", R"({"inputTokens":1,"outputTokens":1})");
    demo->api().turn(turn);
    // Each start types on a terminal of its own: the input of the last one has ended.
    terminal = std::make_shared<FakeTerminal>(30, 100);
    make(Config{}, server.url());
    questions = std::make_unique<Questions>(*session);
    questions->followWake = [this](const std::string& chatId, const std::shared_ptr<Conversation>&) {
      woken.push_back(chatId);
    };
  }
  // A conversation whose turn ran, so it has a chat and an agent session.
  std::shared_ptr<Conversation> afterTurn() {
    auto c = conversation();
    c->send("hello", [](const ChatEvent&) {});
    EXPECT_EQ(c->llmSessionId(), "s-demo");
    return c;
  }
  std::vector<std::string> said() { return session->transcript.lines(false, ""); }
  std::vector<fake::Json> answers() {
    std::vector<fake::Json> out;
    for (const auto& call : demo->api().calls("Answer")) out.push_back(call.variables);
    return out;
  }
  size_t asked() { return demo->api().calls("Questions").size(); }
  // Types each line and Enter (none: Ctrl+C) at the line reader's prompts,
  // then ends the input.
  void type(const std::vector<std::optional<std::string>>& lines) {
    plainReader();
    std::string keys;
    for (const auto& line : lines) keys += line ? *line + "\r" : std::string("\x03");
    terminal->press(keys);
    terminal->hangUp();
  }
  // The prompts shown so far, in order (a prompt drawn again counts once).
  std::vector<std::string> prompts() const {
    static const std::string known[] = {"Number (Enter to cancel) › ",
                                        "Numbers, separated by commas (Enter to leave it) › ",
                                        "› your answer: "};
    const std::string shown = terminal->written();
    std::vector<std::pair<size_t, std::string>> found;
    for (const std::string& p : known)
      for (size_t at = shown.find(p); at != std::string::npos; at = shown.find(p, at + 1))
        found.emplace_back(at, p);
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (const auto& [at, p] : found)
      if (out.empty() || out.back() != p) out.push_back(p);
    return out;
  }
};

TEST_F(QuestionsTest, AnsweredByNumberThenFollowedAndLookedAtAgain) {
  start(QuestionScenario::Kind::Single);
  auto c = afterTurn();
  type({std::string("2")});
  questions->answerQuestions(c, false);
  EXPECT_EQ(answers(), std::vector<fake::Json>{(fake::Json{{"id", "q-colour"}, {"option", "o2"}})});
  ASSERT_EQ(woken.size(), 1u);
  EXPECT_EQ(woken[0], c->chat()->id());
  EXPECT_EQ(asked(), 2u) << "asked again after the follow";
  const std::vector<std::string> expected = {
      "Which colour?  · Coder asks", "  • door.txt", "", "Answer", "  1. Red",
      "  2. Green - like the door", "  3. Blue", "", "✓ Answered: Green", ""};
  EXPECT_EQ(said(), expected);
  EXPECT_EQ(prompts(), std::vector<std::string>{"Number (Enter to cancel) › "});
}

TEST_F(QuestionsTest, NothingOpen) {
  start(std::nullopt);
  auto c = afterTurn();
  questions->answerQuestions(c, false);
  EXPECT_TRUE(said().empty()) << "nothing after a turn";
  questions->answerQuestions(c, true);
  EXPECT_EQ(said(), std::vector<std::string>{"Nothing is waiting for an answer."});

  // Before the conversation has an agent session: nothing, not even asked.
  SetUp();
  auto fresh = conversation();
  const size_t before = asked();
  questions->answerQuestions(fresh, true);
  EXPECT_EQ(asked(), before);
}

TEST_F(QuestionsTest, LeftOpenStaysOpen) {
  start(QuestionScenario::Kind::Single);
  auto c = afterTurn();
  type({std::string("")});
  questions->answerQuestions(c, true);
  EXPECT_TRUE(answers().empty());
  EXPECT_TRUE(woken.empty());
  const auto lines = said();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Left open; /answer comes back to it.");
  EXPECT_EQ(lines.back(), "");
}

TEST_F(QuestionsTest, ManyOnAPlainTerminal) {
  start(QuestionScenario::Kind::Many);
  auto c = afterTurn();
  type({std::string("3, 1, x, 9")});
  questions->answerQuestions(c, false);
  EXPECT_EQ(answers(), std::vector<fake::Json>{
                           (fake::Json{{"id", "q-colour"}, {"options", {"o3", "o1"}}})});
  EXPECT_EQ(prompts(), std::vector<std::string>{"Numbers, separated by commas (Enter to leave it) › "});
  const auto lines = said();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "✓ Answered: Blue, Red"), lines.end());
}

// A scenario of its own: the one above is answered, and a scenario that goes
// stops the server it shares.
TEST_F(QuestionsTest, ManyAnsweredWithOnlyCommasIsLeftOpen) {
  start(QuestionScenario::Kind::Many);
  auto c = afterTurn();
  type({std::string(" , ,, ")});
  questions->answerQuestions(c, false);
  EXPECT_TRUE(answers().empty());
  EXPECT_TRUE(woken.empty());
}

TEST_F(QuestionsTest, OwnWords) {
  start(QuestionScenario::Kind::OwnWords);
  auto c = afterTurn();
  type({std::string("4"), std::string("  teal  ")});
  questions->answerQuestions(c, false);
  EXPECT_EQ(answers(), std::vector<fake::Json>{(fake::Json{{"id", "q-colour"}, {"text", "teal"}})});
  EXPECT_EQ(prompts(),
            (std::vector<std::string>{"Number (Enter to cancel) › ", "› your answer: "}));
  const auto lines = said();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  4. Answer in my own words"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "✓ Answered: \"teal\""), lines.end());
}

TEST_F(QuestionsTest, OwnWordsLeftOpen) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;  // none: Ctrl+C
    bool ended = false;                 // end of input instead
  };
  const Case table[] = {{"Ctrl+C", std::nullopt}, {"empty", std::string("   ")}, {"end of input", {}, true}};
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    start(QuestionScenario::Kind::OwnWords);
    std::vector<std::optional<std::string>> lines = {std::string("4")};
    if (!c.ended) lines.push_back(c.answer);
    type(lines);
    EXPECT_FALSE(questions->ask(question(colours(), false, true)));
    EXPECT_TRUE(answers().empty());
  }
}

TEST_F(QuestionsTest, OnlyOwnWordsAndNoEntriesAtAll) {
  start(std::nullopt);
  type({std::string("1"), std::string("tomorrow")});
  EXPECT_TRUE(questions->ask(question({}, false, true)));
  EXPECT_EQ(answers(), std::vector<fake::Json>{(fake::Json{{"id", "q-colour"}, {"text", "tomorrow"}})});
  auto lines = said();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  1. Answer in my own words"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "✓ Answered: \"tomorrow\""), lines.end());

  // Neither options nor own words: left open at once, nothing read.
  terminal->take();
  EXPECT_FALSE(questions->ask(question({}, false, false)));
  EXPECT_EQ(terminal->take().find("› "), std::string::npos);
}

TEST_F(QuestionsTest, HeadingAndUnsafeTexts) {
  start(std::nullopt);
  type({std::string("")});
  EXPECT_FALSE(questions->ask(PersonQuestion("q", "CHOICE", std::nullopt, "Pick\x1b[2J one",
                                             {RequestOption("o1", "A\x07", "b\x1b")}, {"i\x1b"}, false,
                                             false)));
  const auto lines = said();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Pick␛[2J one") << "no agent named: the question alone";
  EXPECT_EQ(lines[1], "  • i␛");
  EXPECT_EQ(lines[4], "  1. A␇ - b␛");
}

TEST_F(QuestionsTest, FirstOfTwoLeftOpen) {
  start(std::nullopt);
  demo->api().answer("Questions", [](const fake::GraphqlCall&) {
    fake::Json q1 = {{"id", "q1"},     {"kind", "CHOICE"},  {"askedBy", nullptr},   {"question", "First?"},
                     {"chosen", nullptr}, {"multiple", false}, {"allowsText", false},
                     {"options", {{{"id", "o1"}, {"label", "Yes"}, {"description", nullptr}}}},
                     {"items", fake::Json::array()}};
    fake::Json q2 = q1;
    q2["id"] = "q2";
    q2["question"] = "Second?";
    return fake::Answer::data(fake::Json{{"sessionRequests", {q1, q2}}});
  });
  auto c = afterTurn();
  type({std::string("")});
  questions->answerQuestions(c, true);
  for (const auto& line : said()) EXPECT_EQ(line.find("Second?"), std::string::npos);
  EXPECT_TRUE(answers().empty());
}

TEST_F(QuestionsTest, PickManyInPlace) {
  start(std::nullopt);
  terminal->setSize(40, 100);
  region(true);
  // The cursor report the list start asks for, then the keys: tick the
  // first, down twice, tick the third, take.
  terminal->press("\x1b[20;1R \x1b[B\x1b[B \r", 5);
  EXPECT_EQ(questions->pickMany("Answer", {"Red", "Green", "Blue"}), (std::vector<int32_t>{0, 2}));
  EXPECT_FALSE(terminal->isRaw());
  EXPECT_NE(terminal->take().find("Answer"), std::string::npos);
  terminal->press("\x1b[20;1R\x1b", 5);
  EXPECT_EQ(questions->pickMany("Answer", {"Red", "Green", "Blue"}), std::nullopt);
}

TEST(QuestionNumbers, Table) {
  struct Case {
    const char* typed;
    std::vector<int32_t> chosen;
  };
  const Case table[] = {
      {"3, 1, x, 9", {2, 0}},
      {" , ,, ", {}},
      {"2,2, 2", {1}},
      {"+1", {0}},
      {"-1, 0", {}},
      {"99999999999999999999999999, 2", {1}},
      {"1.0, 0x2, 3a", {}},
      {"3,", {2}},
      {"", {}},
  };
  for (const Case& c : table) EXPECT_EQ(Questions::numbers(c.typed, 3), c.chosen) << c.typed;
}

}  // namespace
}  // namespace lumeda
