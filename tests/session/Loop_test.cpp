// The prompt loop on a fake terminal with the session's real line reader:
// how each line is classified, interrupted and ended reads, queued messages
// and typed-ahead text, failures of a line's handling, and the wake of a
// read for an approval.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "SessionFixture.h"
#include "base/LumedaException.h"
#include "session/Interactive.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;

struct LoopTest : test::SessionFixture {
  std::vector<std::string> turns;
  std::vector<Slash> commands;

  void SetUp() override { fresh(); }
  // A new terminal and session with its line reader; `plug` sets hooks first.
  void fresh(const std::function<void()>& plug = nullptr) {
    turns.clear();
    commands.clear();
    terminal = std::make_shared<FakeTerminal>(30, 100);
    make(Config{});
    conversation();
    region();
    if (plug) plug();
    session->hooks().turn = [this](const std::string& text) { turns.push_back(text); };
    session->buildReader();
  }

  // Types `keys`, ends the input, and runs the loop to its end.
  void loop(const std::string& keys) {
    terminal->press(keys);
    terminal->hangUp();
    session->loop();
  }
  std::vector<std::string> lines() const { return session->transcript.lines(false, ""); }
  bool said(const std::string& line) const {
    for (const std::string& l : lines())
      if (l == line) return true;
    return false;
  }
  // Until `f` holds, at most about ten seconds.
  template <class F>
  static bool waitFor(F f) {
    for (int i = 0; i < 5000; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  bool editing(const std::string& text) const {
    auto reader = session->lineReader();
    if (!reader || session->phase.load() != Phase::READING) return false;
    auto line = reader->edited();
    return line && line->text == text;
  }
};

const std::string HINT = "(Ctrl+D or /quit to leave)";

TEST_F(LoopTest, EachLineIsClassified) {
  struct Case {
    std::string keys;
    std::vector<std::string> turns;
    std::vector<std::string> shown;   // said, in the transcript
    std::vector<std::string> absent;  // never said
  };
  const std::vector<Case> table = {
      {"hello\r", {"hello"}, {"› hello"}, {HINT}},
      {"  spaced out  \r", {"spaced out"}, {"› spaced out"}, {}},
      {"\x03", {}, {HINT}, {}},
      {"abc\x03", {}, {}, {HINT, "› abc"}},
      {"\r   \r", {}, {}, {"› "}},
      {"/halp\r",
       {},
       {"Unknown command /halp. Did you mean /help? /help lists them; nothing was sent."},
       {}},
      {"/zzzzqqqq\r", {}, {"Unknown command /zzzzqqqq. /help lists them; nothing was sent."}, {}},
      {"/help\r", {}, {"/help is not in this build yet."}, {}},
      {"/quit\rnever\r", {}, {}, {"› never"}},
      {"/exit\rnever\r", {}, {}, {"› never"}},
      {"a\\\rb\r", {"a\nb"}, {"› a", "  b"}, {}},
      {"@nobody hi\r", {"@nobody hi"}, {}, {}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.keys);
    fresh();
    loop(c.keys);
    EXPECT_EQ(turns, c.turns);
    for (const std::string& line : c.shown) EXPECT_TRUE(said(line)) << line;
    for (const std::string& line : c.absent) EXPECT_FALSE(said(line)) << line;
    EXPECT_EQ(session->phase.load(), Phase::OTHER);
  }
}

TEST_F(LoopTest, AnEmptyLineLeavesNothingBehindAndSaysNothing) {
  loop("\r");
  EXPECT_TRUE(lines().empty());
  // The two rows of the empty prompt are taken away, from the last up, and
  // nothing scrolls the conversation for them.
  const std::string written = terminal->written();
  EXPECT_NE(written.find("\x1b[2K\x1b[1A\x1b[2K"), std::string::npos);
  EXPECT_EQ(written.find("T\x1b["), std::string::npos);
}

TEST_F(LoopTest, ACommandRunsBetweenEmptyLinesAndItsFailuresAreShown) {
  struct Case {
    std::function<void()> fail;
    std::string shown;
  };
  const std::vector<Case> table = {
      {[] {}, ""},
      {[] { throw LumedaException("No such agent."); }, "No such agent."},
      {[] { throw LumedaException(""); }, "Refused."},
      {[] { throw std::invalid_argument("Bad effort."); }, "Bad effort."},
      {[] { throw std::invalid_argument(""); }, "That cannot be done."},
      {[] { throw std::runtime_error("broken"); }, "✗ broken"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.shown);
    fresh();
    session->hooks().command = [this, &c](const Slash& slash) {
      commands.push_back(slash);
      session->say("ran");
      c.fail();
    };
    // The prompt comes back after a failure: the next line is still read.
    loop("/effort  big one \rafter\r");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].name, "effort");
    EXPECT_EQ(commands[0].argument, "big one");
    EXPECT_EQ(turns, std::vector<std::string>{"after"});
    std::vector<std::string> all = lines();
    auto ran = std::find(all.begin(), all.end(), "ran");
    ASSERT_NE(ran, all.end());
    EXPECT_EQ(*(ran - 1), "");
    if (!c.shown.empty()) {
      EXPECT_EQ(*(ran + 1), c.shown);
      EXPECT_EQ(*(ran + 2), "");
    } else {
      EXPECT_EQ(*(ran + 1), "");
    }
  }
}

TEST_F(LoopTest, AFailureThatIsNoExceptionLeavesTheLoop) {
  session->hooks().command = [](const Slash&) { throw 42; };
  terminal->press("/help\r");
  terminal->hangUp();
  EXPECT_THROW(session->loop(), int);
  EXPECT_EQ(session->phase.load(), Phase::OTHER);
}

TEST_F(LoopTest, QueuedMessagesGoAfterTheTurnAndTypedAheadTextComesBack) {
  session->hooks().turn = [this](const std::string& text) {
    turns.push_back(text);
    if (turns.size() == 1) {
      session->setQueued({"second", "third"});
      session->ahead = "typed";
    }
  };
  loop("first\r\r");
  EXPECT_EQ(turns, (std::vector<std::string>{"first", "second", "third", "typed"}));
  EXPECT_TRUE(said("› second"));
  EXPECT_TRUE(said("› third"));
  EXPECT_TRUE(session->queuedMessages().empty());
  EXPECT_TRUE(session->ahead.empty());
}

TEST_F(LoopTest, AQueuedQuitEndsTheLoop) {
  session->hooks().turn = [this](const std::string& text) {
    turns.push_back(text);
    session->setQueued({"/quit", "never"});
  };
  loop("first\rlater\r");
  EXPECT_EQ(turns, std::vector<std::string>{"first"});
  EXPECT_EQ(session->queuedMessages(), std::vector<std::string>{"never"});
}

TEST_F(LoopTest, SkillsAgentsAndPastedPaths) {
  std::vector<std::pair<std::string, std::string>> sides;
  std::vector<std::vector<std::string>> attached;
  std::vector<std::string> asked;
  std::string answer;
  auto plug = [&] {
    session->hooks().skillCommand = [](const std::string& line) -> std::optional<std::string> {
      if (line.starts_with("/notes")) return "Use the notes skill: " + line.substr(7);
      return std::nullopt;
    };
    session->hooks().addressed =
        [](const std::string& line) -> std::optional<std::pair<Agent, std::string>> {
      if (!line.starts_with("@Scout ")) return std::nullopt;
      return std::make_pair(Agent("a2", "Scout", std::nullopt, true, {}, {}), line.substr(7));
    };
    session->hooks().side = [&](const Agent& agent, const std::string& text) {
      sides.emplace_back(agent.name(), text);
    };
    session->hooks().pastedPaths = [](const std::string& line) -> std::optional<std::vector<std::string>> {
      if (!line.starts_with("/tmp/")) return std::nullopt;
      return std::vector<std::string>{line, "/tmp/b.txt"};
    };
    session->hooks().attach = [&](const std::vector<std::string>& paths) { attached.push_back(paths); };
    session->hooks().readLine = [&](const std::string& prompt) -> std::optional<std::string> {
      asked.push_back(prompt);
      return answer;
    };
  };
  fresh(plug);

  answer = " Yes ";
  loop("/notes tidy up\r@Scout look here\r@Nobody there\r/tmp/a.png\r");
  EXPECT_EQ(turns, (std::vector<std::string>{"Use the notes skill: tidy up", "@Nobody there"}));
  EXPECT_EQ(sides, (std::vector<std::pair<std::string, std::string>>{{"Scout", "look here"}}));
  EXPECT_EQ(attached, (std::vector<std::vector<std::string>>{{"/tmp/a.png", "/tmp/b.txt"}}));
  EXPECT_EQ(asked, std::vector<std::string>{"Attach a.png, b.txt? [y/N] "});

  for (const std::string no : {"", "n", "sure"}) {
    SCOPED_TRACE(no);
    attached.clear();
    answer = no;
    fresh(plug);
    loop("/tmp/a.png\r");
    EXPECT_EQ(turns, std::vector<std::string>{"/tmp/a.png"});
    EXPECT_TRUE(attached.empty());
  }
}

TEST_F(LoopTest, PictureChipsGoWithTheMessageAndDeletedOnesLeaveTheList) {
  const Attachment kept(1, "shot.png", std::string("image/png"), 10);
  const Attachment gone(2, "old.png", std::string("image/png"), 10);
  session->setAttachments({kept, gone});
  session->hooks().takeChips = [&](const std::string& line) {
    std::string text = line;
    const std::string chip = "[image 1]";
    if (size_t at = text.find(chip); at != std::string::npos) text.erase(at, chip.size());
    return Interactive::TakenChips{text, {kept}, {gone}};
  };
  loop("[image 1]\r");
  // Pictures alone start a turn with no text; the echo keeps the chip.
  EXPECT_EQ(turns, std::vector<std::string>{""});
  EXPECT_TRUE(said("› [image 1]"));
  EXPECT_EQ(session->attachments(), std::vector<Attachment>{kept});
}

TEST_F(LoopTest, TheSessionsKeyKeepsTheTypedText) {
  int listed = 0;
  session->hooks().sessionsByKey = [&] { ++listed; };
  loop("abc\x14\r");
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(turns, std::vector<std::string>{"abc"});
  EXPECT_FALSE(session->sessionsAsked.load());
}

TEST_F(LoopTest, InASessionViewMessagesGoToThatSession) {
  session->viewing.store(std::make_shared<const std::string>("s1"));
  session->viewed.store(std::make_shared<const Subagent>("s1", "Scout", "checks", false, 1, 0, 0,
                                                        std::nullopt, false));
  // The session cannot be reached: the message is not sent.
  loop("look here\r/help\r");
  EXPECT_TRUE(turns.empty());
  const std::vector<std::string> scout = session->transcript.lines(false, "s1");
  EXPECT_NE(std::find(scout.begin(), scout.end(),
                      "Not sent: Scout has finished, so nothing there would read it. Ctrl+T, Enter "
                      "goes back to this chat to write to Ada."),
            scout.end());
  // A slash command in the view runs as usual.
  EXPECT_NE(std::find(scout.begin(), scout.end(), "/help is not in this build yet."), scout.end());
}

TEST_F(LoopTest, AWorkingViewedSessionIsFollowedBeforeTheRead) {
  int followed = 0;
  session->viewing.store(std::make_shared<const std::string>("s1"));
  session->viewed.store(std::make_shared<const Subagent>("s1", "Scout", "checks", false, 1, 0, 0,
                                                        std::nullopt, true));
  session->hooks().followAtPrompt = [&] {
    ++followed;
    // The session finished while it was followed.
    session->viewed.store(std::make_shared<const Subagent>("s1", "Scout", "checks", false, 1, 0,
                                                          0, std::nullopt, false));
  };
  loop("");
  EXPECT_EQ(followed, 1);
}

TEST_F(LoopTest, WaitingApprovalsAreDeclinedByTheStandIn) {
  auto pending = std::make_shared<const Pending>(RunRequest{"ls", std::nullopt, std::nullopt, false, std::nullopt}, Decision{Verdict::ASK, "asks", std::nullopt});
  session->approvals.put(pending);
  loop("");
  EXPECT_TRUE(pending->wait().isDeclined());
}

// An approval arriving while the person types: the read ends, the approval
// is answered first, and the typed text is back in the prompt. The wake
// comes at every point from the phase turning READING to the read waiting.
TEST_F(LoopTest, AnApprovalWakeEndsTheReadAndKeepsTheTypedText) {
  constexpr int ROUNDS = 1000;
  std::atomic<int> drained{0};
  session->hooks().drainApprovals = [&] {
    while (auto p = session->approvals.poll()) {
      (*p)->complete(Approval::once());
      ++drained;
    }
  };
  terminal->press("half");
  std::thread approver([&] {
    for (int i = 0; i < ROUNDS; ++i) {
      if (!waitFor([&] { return session->phase.load() == Phase::READING; })) break;
      // From no pause at all to past the start of the read's wait.
      if (i % 4 == 1) std::this_thread::yield();
      if (i % 4 == 2) std::this_thread::sleep_for(std::chrono::microseconds(i % 200));
      if (i % 4 == 3) waitFor([&] { return editing("half"); });
      auto pending = std::make_shared<const Pending>(RunRequest{"ls", std::nullopt, std::nullopt, false, std::nullopt}, Decision{Verdict::ASK, "asks", std::nullopt});
      session->approvals.put(pending);
      if (session->phase.load() == Phase::READING) {
        session->wakeForApproval.store(true);
        session->lineReader()->interrupt();
      }
      pending->wait();
    }
    waitFor([&] { return editing("half"); });
    terminal->press("\r");
    terminal->hangUp();
  });
  session->loop();
  approver.join();
  EXPECT_EQ(drained.load(), ROUNDS);
  EXPECT_EQ(turns, std::vector<std::string>{"half"});
}

TEST_F(LoopTest, AStaleWakeNeverCutsARead) {
  terminal->press("o");
  std::thread waker([&] {
    waitFor([&] { return editing("o"); });
    // The approval was answered meanwhile: nothing waits.
    session->wakeForApproval.store(true);
    session->lineReader()->interrupt();
    std::this_thread::sleep_for(50ms);
    terminal->press("k\r");
    terminal->hangUp();
  });
  session->loop();
  waker.join();
  EXPECT_EQ(turns, std::vector<std::string>{"ok"});
  EXPECT_FALSE(session->wakeForApproval.load());
  EXPECT_FALSE(said(HINT));
}

TEST_F(LoopTest, TheInterruptSignalAtThePromptActsAsCtrlC) {
  terminal->press("x");
  std::thread signaller([&] {
    waitFor([&] { return editing("x"); });
    session->signalled(SIGINT);
    waitFor([&] { return editing(""); });
    session->signalled(SIGINT);
    waitFor([&] { return said(HINT); });
    terminal->hangUp();
  });
  session->loop();
  signaller.join();
  EXPECT_TRUE(turns.empty());
  EXPECT_TRUE(said(HINT));
}

TEST_F(LoopTest, UserLinesAndTheEchoWithoutEscapes) {
  EXPECT_EQ(session->userLines("one\ntwo"), (std::vector<std::string>{"› one", "  two"}));
  // A trailing line break keeps its empty row; an empty message is the mark alone.
  EXPECT_EQ(session->userLines("one\ntwo\n"), (std::vector<std::string>{"› one", "  two", "  "}));
  EXPECT_EQ(session->userLines(""), (std::vector<std::string>{"› "}));
  // A pasted escape sequence is shown, not obeyed.
  EXPECT_EQ(session->userLines("a\x1b[2Jb")[0].find('\x1b'), std::string::npos);
  session->showSent("one\\\ntwo", "one\ntwo");
  EXPECT_EQ(session->transcript.lines(false, ""), (std::vector<std::string>{"› one", "  two"}));
}

}  // namespace
}  // namespace lumeda
