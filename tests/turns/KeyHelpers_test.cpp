// The small pieces of the key reader: escape sequences, the caret, the
// hints under the live region, and the person's own message rows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/Subagent.h"
#include "session/SessionFixture.h"
#include "tty/FakeTerminal.h"
#include "tty/TtyInput.h"
#include "turns/Turns.h"

namespace lumeda::test {
namespace {

struct Timed {
  std::string bytes;
  int64_t after;
};

TEST(Sequence, TakesTheRestOfOneSequenceOnly) {
  struct Case {
    std::string name;
    std::vector<Timed> keys;
    std::string sequence;
    std::string left;  // what a reader finds afterwards
  };
  const std::vector<Case> cases = {
      {"nothing", {}, "", ""},
      {"arrow up", {{"[A", 0}}, "[A", ""},
      {"application arrow", {{"OB", 0}}, "OB", ""},
      {"key right after an arrow", {{"[Ax", 0}}, "[A", "x"},
      {"key right after an application arrow", {{"OAy", 0}}, "OA", "y"},
      {"parameters before the final byte", {{"[1;5C", 0}}, "[1;5C", ""},
      {"alt and a letter", {{"xyz", 0}}, "x", "yz"},
      {"a byte that comes too late", {{"[", 0}, {"A", 20}}, "[", "A"},
      {"bytes within the gap", {{"[", 0}, {"1", 4}, {"~", 8}}, "[1~", ""},
  };
  for (const Case& c : cases) {
    FakeTerminal terminal;
    for (const Timed& k : c.keys) terminal.press(k.bytes, k.after);
    EXPECT_EQ(Turns::sequence(terminal.keys()), c.sequence) << c.name;
    std::string left;
    for (int i = 0; i < 10; ++i) {
      int32_t key = terminal.keys().read(100);
      if (key < 0) break;
      left += static_cast<char>(key);
    }
    EXPECT_EQ(left, c.left) << c.name;
  }
}

struct TurnsFixture : SessionFixture {
  int64_t wall = 0;
  std::unique_ptr<Turns> turns;
  void SetUp() override {
    SessionFixture::SetUp();
    turns = std::make_unique<Turns>(*session, TurnSeams{}, [this] { return wall; });
  }
};

TEST_F(TurnsFixture, CaretBlinksEvery530Millis) {
  wall = 0;
  EXPECT_EQ(turns->caret(), "▏");
  wall = 529;
  EXPECT_EQ(turns->caret(), "▏");
  wall = 530;
  EXPECT_EQ(turns->caret(), " ");
  wall = 1060;
  EXPECT_EQ(turns->caret(), "▏");
}

TEST_F(TurnsFixture, DetailsHintShowsTheKeyAndWhatWaitsToBeRead) {
  EXPECT_EQ(turns->detailsHint(), "Ctrl+O expand");
  session->unfolded = true;
  EXPECT_EQ(turns->detailsHint(), "Ctrl+O fold");
  session->unfolded = false;
  auto main = conversation();
  main->sentNow();
  main->sentNow();
  EXPECT_EQ(turns->detailsHint(), "Ctrl+O expand · 2 waiting to be read at its next step");
  // During a turn the turn's conversation counts, not the main one.
  auto side = std::make_shared<Conversation>(session->api(), Workspace("w1", "Home", std::nullopt),
                                             Agent("a2", "Scout", std::nullopt, true, {}, {}),
                                             "ask");
  session->turnConversation = side;
  EXPECT_EQ(turns->detailsHint(), "Ctrl+O expand");
  side->sentNow();
  EXPECT_EQ(turns->detailsHint(), "Ctrl+O expand · 1 waiting to be read at its next step");
}

TEST_F(TurnsFixture, TypingHintByWhatIsOnScreen) {
  conversation();
  EXPECT_EQ(turns->typingHint(),
            "type to queue a message for when this turn ends · Ctrl+S sends it now");
  session->setQueued({"one"});
  EXPECT_EQ(turns->typingHint(), "type to queue a message for when this turn ends");

  session->viewing = std::make_shared<const std::string>("s1");
  session->viewed = std::make_shared<const Subagent>("s1", "Scout", "looks", true, 1, 0, 0,
                                                     std::nullopt, true);
  EXPECT_EQ(turns->typingHint(),
            "type to send a message to Scout now - Enter or Ctrl+S; it reads it at its next step");
  session->viewed = std::make_shared<const Subagent>("s1", "Scout", "looks", true, 1, 0, 0,
                                                     std::nullopt, false);
  EXPECT_EQ(turns->typingHint(),
            "Scout has finished; Ctrl+T, Enter goes back to this chat to write to Ada");
  session->setConversation(nullptr);
  EXPECT_EQ(turns->typingHint(),
            "Scout has finished; Ctrl+T, Enter goes back to this chat to write to the main agent");
}

// The rows under the live region, colours off, on a 100-column terminal:
// the queued messages, the typed line with its caret or hint, the slash
// rows, framed for a status area at the foot or standing in for it.
TEST_F(TurnsFixture, RowsUnderTheRegion) {
  const std::string rule = [] {
    std::string r;
    for (int i = 0; i < 99; ++i) r += "─";
    return r;
  }();
  struct Case {
    std::string name;
    std::vector<std::string> queued;
    std::string typed;
    bool viewingSession = false;
    bool shown = true;
    std::vector<std::string> rows;  // after the empty row and the rule
  };
  const std::vector<Case> cases = {
      {"nothing queued or typed", {}, "", false, true,
       {"› ▏type to queue a message for when this turn ends · Ctrl+S sends it now"}},
      {"three queued: only the last names the send-now key", {"one", "two", "three"}, "", false, true,
       {"  queued · one", "  queued · two", "  queued · three · Ctrl+S sends now", "",
        "› ▏type to queue a message for when this turn ends"}},
      {"typed text takes the hint off the queue", {"one"}, "abc", false, true,
       {"  queued · one", "", "› abc▏"}},
      {"a session on screen: queued for the main agent", {"one"}, "", true, true,
       {"  queued for Ada (main) · one · Ctrl+S sends now", "",
        "› ▏type to send a message to Scout now - Enter or Ctrl+S; it reads it at its next step"}},
      {"an escape in a queued message shows as its picture", {"a\x1b[2Jb"}, "", false, true,
       {"  queued · a␛[2Jb · Ctrl+S sends now", "", "› ▏type to queue a message for when this turn ends"}},
      {"region not shown: the queue alone", {"one"}, "", false, false,
       {"  queued · one · Ctrl+S sends now"}},
      {"a command allowed now", {}, "/he", false, true,
       {"› /he▏", "› /help  What there is to type", "  ↑↓ · Tab completes · Enter runs now · Esc closes"}},
      {"a command queued for later", {}, "/cle", false, true,
       {"› /cle▏", "› /clear  Start a new conversation",
        "  ↑↓ · Tab completes · Enter queues it for after this turn · Esc closes"}},
  };
  conversation();
  auto shown = region();
  session->screen()->openStatus();
  for (const Case& c : cases) {
    session->setQueued(c.queued);
    session->ahead = c.typed;
    session->viewing = std::make_shared<const std::string>(c.viewingSession ? "s1" : "");
    session->viewed = c.viewingSession ? std::make_shared<const Subagent>(
                                             "s1", "Scout", "looks", true, 1, 0, 0, std::nullopt, true)
                                       : std::shared_ptr<const Subagent>();
    if (c.shown) shown->start(true, [this] { return turns->below(); });
    turns->aheadTyped();
    std::vector<std::string> want = {"", rule};
    want.insert(want.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(turns->below(), want) << c.name;
    if (c.shown) shown->stop();
  }

  // Without a status area the region stands in for it: the footer's rule,
  // status row and key hints follow the rows.
  session->screen()->closeStatus();
  session->setQueued({});
  session->ahead = "";
  session->viewing = std::make_shared<const std::string>("");
  session->viewed = std::shared_ptr<const Subagent>();
  shown->start(true, [this] { return turns->below(); });
  turns->aheadTyped();
  wall = 530;
  const std::vector<std::string> want = {
      "", "›  type to queue a message for when this turn ends · Ctrl+S sends it now", rule,
      // The status row and the key hints are the footer's own (tested with it).
      " " + session->statusText(), "", " " + session->shortcuts()};
  EXPECT_EQ(turns->below(), want);
  shown->stop();
}

TEST(UserLines, FirstPartMarkedOthersIndented) {
  Theme theme{{}, ColourDepth::NONE};
  EXPECT_EQ(Turns::userLines(theme, "look at b.txt"), std::vector<std::string>{"› look at b.txt"});
  EXPECT_EQ(Turns::userLines(theme, "one\ntwo"), (std::vector<std::string>{"› one", "  two"}));
}

}  // namespace
}  // namespace lumeda::test
