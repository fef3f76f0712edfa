// The key reader during a turn: keys typed at set times on the fake
// terminal's clock, read on the test's own thread until the end key.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/LumedaException.h"
#include "session/SessionFixture.h"
#include "session/Trace.h"
#include "tty/FakeTerminal.h"
#include "turns/Approvals.h"
#include "turns/Turns.h"

namespace lumeda::test {
namespace {

const std::string ESC = "\x1b";
const std::string ENTER = "\r";
const std::string BACKSPACE = "\x7f";
const std::string CTRL_U = "\x15";
const std::string CTRL_O = "\x0f";
const std::string CTRL_S = "\x13";
const std::string CTRL_C = "\x03";
const std::string TAB = "\t";
// The sessions key: the test's seam ends the key loop with it.
const std::string END = "\x14";

struct KeysTest : SessionFixture {
  std::unique_ptr<Turns> turns;
  std::vector<Slash> commands;
  int32_t interrupts = 0;
  std::shared_ptr<LiveRegion> shown;

  void SetUp() override {
    SessionFixture::SetUp();
    conversation();
    shown = region();
    TurnSeams seams;
    seams.command = [this](const Slash& slash) { commands.push_back(slash); };
    // Every interrupt stops the reading aloud first: the count of interrupts.
    seams.stopReading = [this] { ++interrupts; };
    seams.sessionsByKey = [this] { session->phase = Phase::OTHER; };
    turns = std::make_unique<Turns>(*session, std::move(seams), terminal->clock());
    shown->start(true, [this] { return turns->below(); });
  }

  // Types `keys`, each group `gap` ms after the one before, then runs the key
  // loop until the end key.
  void run(const std::vector<std::string>& keys, int64_t gap = 60, int64_t endAfter = 0) {
    int64_t at = 0;
    for (const std::string& k : keys) {
      terminal->press(k, at);
      at += gap;
    }
    terminal->press(END, at + endAfter);
    session->phase = Phase::TURN;
    turns->keysDuringTurn();
  }

  std::vector<std::string> letters(const std::string& text) {
    std::vector<std::string> out;
    for (char c : text) out.emplace_back(1, c);
    return out;
  }
  std::vector<std::string> typed(const std::string& text, std::vector<std::string> then = {}) {
    std::vector<std::string> out = letters(text);
    out.insert(out.end(), then.begin(), then.end());
    return out;
  }
};

TEST_F(KeysTest, TypingAheadAndQueueing) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    std::string ahead;
    std::vector<std::string> queued;
  };
  const std::vector<Case> cases = {
      {"letters", letters("second thought"), "second thought", {}},
      {"Enter queues", typed("second thought", {ENTER}), "", {"second thought"}},
      {"Line feed queues too", typed("one", {"\n"}), "", {"one"}},
      {"queued trimmed", typed("  two  ", {ENTER}), "", {"two"}},
      {"blanks dropped", typed("   ", {ENTER}), "", {}},
      {"empty Enter", {ENTER}, "", {}},
      {"Backspace removes a character", {"日", "本", BACKSPACE}, "日", {}},
      {"Backspace with Ctrl+H", typed("ab", {"\x08"}), "a", {}},
      {"Backspace on nothing", {BACKSPACE, BACKSPACE}, "", {}},
      {"Ctrl+U empties", typed("abc", {CTRL_U}), "", {}},
      {"other control keys ignored", {"a", "\x01", "\x02", "\x05", "b"}, "ab", {}},
      {"a command not allowed now is queued", typed("/clear", {ENTER}), "", {"/clear"}},
      {"an unknown name is queued", typed("/nosuch", {ENTER}), "", {"/nosuch"}},
      {"two messages", typed("a", {ENTER, "b", ENTER}), "", {"a", "b"}},
  };
  for (const Case& c : cases) {
    session->ahead.clear();
    session->setQueued({});
    run(c.keys);
    EXPECT_EQ(session->ahead, c.ahead) << c.name;
    EXPECT_EQ(session->queuedMessages(), c.queued) << c.name;
  }
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(interrupts, 0);
}

TEST_F(KeysTest, CommandsAllowedDuringATurnRunAtOnce) {
  run(typed("/help", {ENTER}));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].name, "help");
  EXPECT_TRUE(session->queuedMessages().empty());
  EXPECT_EQ(session->ahead, "");
  const std::string out = terminal->written();
  EXPECT_NE(out.find("› /help"), std::string::npos) << out;
}

TEST_F(KeysTest, TabAndEnterTakeTheSelectedRow) {
  run(typed("/hel", {TAB}));
  EXPECT_EQ(session->ahead, "/help ");
  EXPECT_TRUE(commands.empty());

  session->ahead.clear();
  run(typed("/hel", {ENTER}));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].name, "help");

  // Tab without rows does nothing.
  session->ahead.clear();
  run(typed("hi", {TAB}));
  EXPECT_EQ(session->ahead, "hi");
}

TEST_F(KeysTest, EscClosesRowsOrInterrupts) {
  // A lone Esc with rows offered closes them; no interrupt.
  run(typed("/he", {ESC}));
  EXPECT_TRUE(turns->aheadChoices().empty());
  EXPECT_EQ(session->aheadDismissed, std::optional<std::string>("/he"));
  EXPECT_EQ(interrupts, 0);
  // Typing on brings them back, as the text changed.
  run({"l"});
  EXPECT_FALSE(turns->aheadChoices().empty());
  EXPECT_FALSE(session->aheadDismissed);

  // Without rows a lone Esc interrupts, and so does Ctrl+C.
  session->ahead = "plain";
  turns->aheadTyped();
  run({ESC});
  EXPECT_EQ(interrupts, 1);
  run({CTRL_C});
  EXPECT_EQ(interrupts, 2);
}

TEST_F(KeysTest, ArrowsMoveTheSelectionWithinTheRows) {
  // "/s" offers several rows (skill, subagents, sessions).
  run(typed("/s"));
  const size_t count = turns->aheadChoices().size();
  ASSERT_GE(count, 2u);
  const int32_t last = static_cast<int32_t>(count) - 1;

  // Esc and "[A" in one write: an arrow, never an interrupt.
  run({ESC + "[A"});
  EXPECT_EQ(session->aheadAt.load(), 0);
  run({ESC + "[B"});
  EXPECT_EQ(session->aheadAt.load(), 1);
  // Esc, then the rest of the arrow 20 ms later: still an arrow.
  terminal->press(ESC, 0);
  terminal->press("OA", 20);
  run({}, 60, 100);
  EXPECT_EQ(session->aheadAt.load(), 0);
  std::vector<std::string> downs(count + 3, ESC + "OB");
  run(downs);
  EXPECT_EQ(session->aheadAt.load(), last);
  // A key typed right after an arrow is kept.
  run({ESC + "[A" + "x"});
  EXPECT_EQ(session->ahead, "/sx");
  EXPECT_EQ(interrupts, 0);

  // Arrows without rows do nothing.
  session->ahead = "plain";
  turns->aheadTyped();
  run({ESC + "[A", ESC + "[B"});
  EXPECT_EQ(session->aheadAt.load(), 0);
  EXPECT_EQ(interrupts, 0);
}

TEST_F(KeysTest, SelectionSurvivesTypingThatKeepsTheRows) {
  run(typed("/s"));
  ASSERT_GE(turns->aheadChoices().size(), 2u);
  session->aheadAt = 1;
  // The same rows keep the selection; other rows reset it.
  turns->aheadTyped();
  EXPECT_EQ(session->aheadAt.load(), 1);
  run({"e"});
  EXPECT_EQ(session->aheadAt.load(), 0);
}

TEST_F(KeysTest, DetailsKeyTogglesTheView) {
  EXPECT_FALSE(session->unfolded.load());
  session->liveThinking = std::make_shared<const LiveText>("pondering");
  run({CTRL_O});
  EXPECT_TRUE(session->unfolded.load());
  EXPECT_EQ(shown->thinkingHint(), std::optional<std::string>("Ctrl+O fold"));
  bool preview = false;
  for (const std::string& row : shown->lines()) preview |= row.find("pondering") != std::string::npos;
  EXPECT_TRUE(preview);
  run({CTRL_O});
  EXPECT_FALSE(session->unfolded.load());
  for (const std::string& row : shown->lines()) EXPECT_EQ(row.find("pondering"), std::string::npos);
}

TEST_F(KeysTest, KeysAreTracedAndApprovalsComeFirst) {
  TempDir logs;
  Trace::Redirect redirect((logs / "trace.log").string());
  turns->answerWith(std::make_shared<Approvals>(*session), nullptr);
  auto pending = std::make_shared<const Pending>(
      RunRequest{"echo hello", std::nullopt, std::nullopt, false, std::nullopt},
      Decision{Verdict::ASK, "Asks.", std::nullopt});
  session->approvals.put(pending);
  // The command sees the approval answered: it was asked first.
  std::vector<bool> answeredBefore;
  turns->seams().command = [&](const Slash&) {
    const std::vector<std::string> lines = session->transcript.lines(false, "");
    answeredBefore.push_back(std::find(lines.begin(), lines.end(), "  Declined") != lines.end());
  };
  // "n" declines once the box is up; keys typed before it would be dropped.
  std::vector<std::string> keys = {"", "n"};
  for (const std::string& k : typed("/help", {ENTER})) keys.push_back(k);
  run(keys);
  EXPECT_EQ(answeredBefore, std::vector<bool>{true});
  EXPECT_EQ(pending->wait(), Approval::declined());
  const std::string trace = readFile(logs / "trace.log");
  EXPECT_NE(trace.find("key 47"), std::string::npos) << trace;
  EXPECT_NE(trace.find("key 13"), std::string::npos) << trace;
}

TEST_F(KeysTest, AFailingCommandShowsOneWarningAndTheLoopGoesOn) {
  turns->seams().command = [](const Slash& slash) {
    if (slash.name == "help") throw LumedaException("No help today.");
    throw LumedaException("");
  };
  run(typed("/help", {ENTER}));
  run(typed("/usage", {ENTER, "x"}));
  EXPECT_EQ(session->ahead, "x");
  const std::string out = terminal->written();
  EXPECT_NE(out.find("No help today."), std::string::npos);
  EXPECT_NE(out.find("Could not do that."), std::string::npos);
  EXPECT_FALSE(shown->paused());
}

TEST_F(KeysTest, AnyOtherFailureEndsTheLoopWithATraceLine) {
  TempDir logs;
  Trace::Redirect redirect((logs / "trace.log").string());
  turns->seams().command = [](const Slash&) { throw std::runtime_error("broken"); };
  terminal->press("z", 500);
  run(typed("/help", {ENTER}));
  // The loop ended at the failure: the later key was never taken.
  EXPECT_EQ(session->ahead, "");
  EXPECT_FALSE(shown->paused());
  EXPECT_NE(readFile(logs / "trace.log").find("key read failed: broken"), std::string::npos);
}

TEST_F(KeysTest, NothingQueuedIsLostWhileOtherThreadsQueueAndTake) {
  // Lines typed during the turn, transcripts queued by voice mode's
  // threads, and the queue taken from meanwhile: every message arrives once,
  // and those of one source in their order.
  const int lines = 120;
  const int threads = 4;
  const int each = 300;
  std::vector<std::string> keys;
  for (int i = 0; i < lines; ++i) {
    for (char c : "k" + std::to_string(i)) keys.emplace_back(1, c);
    keys.push_back(ENTER);
  }
  std::atomic<bool> go{false};
  std::atomic<int> writing{threads};
  std::vector<std::thread> voices;
  for (int t = 0; t < threads; ++t) {
    voices.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < each; ++i) session->queue("v" + std::to_string(t) + "-" + std::to_string(i));
      --writing;
    });
  }
  std::vector<std::string> taken;
  std::thread taker([&] {
    while (!go.load()) std::this_thread::yield();
    // Bounded: the writers end after `each` messages, the key loop after its keys.
    for (int round = 0; round < 1'000'000 && (writing.load() > 0 || round < 1000); ++round) {
      if (auto first = session->takeQueued()) taken.push_back(*first);
      if (round % 8 == 0) {
        std::vector<std::string> all = session->takeAllQueued();
        taken.insert(taken.end(), all.begin(), all.end());
      }
    }
  });
  go = true;
  run(keys, 0);
  for (std::thread& v : voices) v.join();
  taker.join();
  std::vector<std::string> all = taken;
  for (const std::string& rest : session->queuedMessages()) all.push_back(rest);

  std::map<std::string, std::vector<int>> bySource;
  for (const std::string& m : all) {
    size_t dash = m.find('-');
    if (m[0] == 'k') {
      bySource["k"].push_back(std::stoi(m.substr(1)));
    } else {
      bySource[m.substr(0, dash)].push_back(std::stoi(m.substr(dash + 1)));
    }
  }
  ASSERT_EQ(bySource.size(), static_cast<size_t>(threads + 1));
  for (const auto& [source, numbers] : bySource) {
    SCOPED_TRACE(source);
    const int want = source == "k" ? lines : each;
    ASSERT_EQ(numbers.size(), static_cast<size_t>(want));
    for (int i = 0; i < want; ++i) EXPECT_EQ(numbers[static_cast<size_t>(i)], i);
  }
}

}  // namespace
}  // namespace lumeda::test
