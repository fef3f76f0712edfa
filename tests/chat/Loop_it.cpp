// The prompt loop of the chat application against the fake server, on a
// fake terminal with the real line reader: how each line is classified,
// interrupted and ended reads, queued messages and typed-ahead text,
// failures of a line's handling, and the wake of a read for an approval.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "base/LumedaException.h"
#include "chat/ChatApp.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/SwitchingScenario.h"
#include "session/Interactive.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;

// The switching world: Home with the skill marker "/", Coder's skills
// "plan" and "summarise", Scout beside Coder.
const Workspace HOME("w-home", "Home", "/");
const Agent CODER("a-coder", "Coder", "Writes code", true, {"coding"}, {});
const Agent SCOUT("a-scout", "Scout", std::nullopt, true, {"scouting"}, {});

struct LoopTest : test::SessionFixture {
  test::EnvGuard updatesOff{"LUMEDA_SHELL_UPDATES", std::string("off")};
  fake::FakeServer server;
  fake::ApiScenario api{server};
  fake::SwitchingScenario world{api, false};
  std::unique_ptr<ChatApp> app;

  void SetUp() override {
    // No question waits for an answer after a turn.
    api.answer("Questions", fake::Answer::data(fake::Json{{"sessionRequests", fake::Json::array()}}));
    fresh();
  }
  // A new terminal, session and application with its line reader.
  void fresh() {
    app.reset();
    server.clearLog();
    terminal = std::make_shared<FakeTerminal>(30, 100);
    make(Config{}, server.url());
    session->setConversation(std::make_shared<Conversation>(session->api(), HOME, CODER, "ask"));
    session->cachedAgents = {CODER, SCOUT};
    region();
    app = std::make_unique<ChatApp>(*session);
    app->buildReader();
  }

  // Types `keys`, ends the input, and runs the loop to its end.
  void loop(const std::string& keys) {
    terminal->press(keys);
    terminal->hangUp();
    app->loop();
  }
  // The messages the turns sent, in order, and the chats they went to.
  std::vector<std::string> turns() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.method == "POST" && r.path.ends_with("/stream")) out.push_back(r.json().value("text", "?"));
    return out;
  }
  std::vector<std::string> streamPaths() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.method == "POST" && r.path.ends_with("/stream")) out.push_back(r.path);
    return out;
  }
  std::vector<std::string> lines() const { return session->transcript.lines(false, ""); }
  bool said(const std::string& line) const {
    for (const std::string& l : lines())
      if (l == line) return true;
    return false;
  }
  bool saidStarting(const std::string& start, const std::string& view = "") const {
    for (const std::string& l : session->transcript.lines(false, view))
      if (l.starts_with(start)) return true;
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
  // Types each step's keys once its condition holds (the prompt back after
  // a turn, a question asked), then ends the input; on its own thread.
  struct Step {
    std::function<bool()> when;
    std::string keys;
  };
  std::thread typing(std::vector<Step> steps) {
    return std::thread([this, steps = std::move(steps)] {
      for (const Step& step : steps) {
        if (!waitFor(step.when)) ADD_FAILURE() << "never ready for " << step.keys;
        terminal->press(step.keys);
      }
      terminal->hangUp();
    });
  }
  std::function<bool()> atPromptAfter(size_t streams) {
    return [this, streams] { return turns().size() == streams && editing(""); };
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
      {"/quit\rnever\r", {}, {}, {"› never"}},
      {"/exit\rnever\r", {}, {}, {"› never"}},
      {"a\\\rb\r", {"a\nb"}, {"› a", "  b"}, {}},
      {"@nobody hi\r", {"@nobody hi"}, {}, {}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.keys);
    fresh();
    loop(c.keys);
    EXPECT_EQ(turns(), c.turns);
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

TEST_F(LoopTest, ACommandRunsBetweenEmptyLinesAndItsFailureIsShown) {
  // The prompt comes back after the command, and after its failure: the
  // next line is still read.
  loop("/version\r/effort  big one \rafter\r");
  EXPECT_EQ(turns(), std::vector<std::string>{"after"});
  std::vector<std::string> all = lines();
  auto version = std::find_if(all.begin(), all.end(),
                              [](const std::string& l) { return l.starts_with("Lumeda Shell "); });
  ASSERT_NE(version, all.end());
  EXPECT_EQ(*(version - 1), "");
  // The failure's line between the command's empty lines and the loop's.
  auto failed = std::find_if(version + 1, all.end(),
                             [](const std::string& l) { return l.find("big one") != std::string::npos; });
  ASSERT_NE(failed, all.end()) << ::testing::PrintToString(all);
  EXPECT_EQ(*(failed - 1), "");
  EXPECT_EQ(*(failed + 1), "");
}

TEST(FailureLines, EachKindOfFailureAsTheLoopShowsIt) {
  test::EnvGuard noColour{"NO_COLOR", std::string("1")};
  const Theme theme(Theme::Overrides{}, ColourDepth::NONE);
  struct Case {
    std::function<void()> fail;
    std::string shown;
  };
  const std::vector<Case> table = {
      {[] { throw LumedaException("No such agent."); }, "No such agent."},
      {[] { throw LumedaException(""); }, "Refused."},
      {[] { throw std::invalid_argument("Bad effort."); }, "Bad effort."},
      {[] { throw std::invalid_argument(""); }, "That cannot be done."},
      {[] { throw std::runtime_error("broken"); }, "✗ broken"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.shown);
    std::exception_ptr failure;
    try {
      c.fail();
    } catch (...) {
      failure = std::current_exception();
    }
    EXPECT_EQ(ChatApp::failureLines(theme, failure), (std::vector<std::string>{c.shown, ""}));
  }
  // Anything that is no exception of the program's own travels on.
  EXPECT_THROW(ChatApp::failureLines(theme, std::make_exception_ptr(42)), int);
}

// A turn that holds its answer until `ready` says so: meanwhile the keys
// typed go to the turn's own key reader.
fake::FakeServer::Handler heldFirst(std::function<bool()> ready) {
  auto count = std::make_shared<std::atomic<int>>(0);
  return [count, ready](const fake::LoggedRequest&) {
    if (++*count == 1) {
      for (int i = 0; i < 5000 && !ready(); ++i) std::this_thread::sleep_for(2ms);
      std::this_thread::sleep_for(300ms);
    }
    return fake::Answer::sse(fake::EventScript(
        fake::EventScript::frame("chunk", R"({"text":"Done."})") +
        fake::EventScript::frame("done", R"({"inputTokens":1,"outputTokens":1})")));
  };
}

TEST_F(LoopTest, QueuedMessagesGoAfterTheTurnAndTypedAheadTextComesBack) {
  api.turn(heldFirst([this] { return session->queuedMessages().size() == 2; }));
  std::thread typist = typing({{[this] { return editing(""); }, "first\r"},
                               {[this] { return turns().size() == 1; }, "second\rthird\rtyped"},
                               {[this] { return editing("typed"); }, "\r"}});
  app->loop();
  typist.join();
  EXPECT_EQ(turns(), (std::vector<std::string>{"first", "second", "third", "typed"}));
  EXPECT_TRUE(said("› second"));
  EXPECT_TRUE(said("› third"));
  EXPECT_TRUE(session->queuedMessages().empty());
  EXPECT_TRUE(session->ahead.empty());
}

TEST_F(LoopTest, AQueuedQuitEndsTheLoop) {
  api.turn(heldFirst([this] { return session->queuedMessages().size() == 2; }));
  std::thread typist = typing({{[this] { return editing(""); }, "first\r"},
                               {[this] { return turns().size() == 1; }, "/quit\rnever\r"}});
  app->loop();
  typist.join();
  EXPECT_EQ(turns(), std::vector<std::string>{"first"});
  EXPECT_EQ(session->queuedMessages(), std::vector<std::string>{"never"});
}

TEST_F(LoopTest, SkillsAgentsAndPastedPaths) {
  const std::string a = (dir / "a.png").string();
  const std::string b = (dir / "b.txt").string();
  std::ofstream(a) << "png";
  std::ofstream(b) << "text";
  auto uploads = [this] { return server.requests("POST", "/api/workspaces/w-home/attachments").size(); };
  auto asking = [this] {
    auto reader = session->lineReader();
    return session->phase.load() == Phase::OTHER && reader && reader->reading();
  };
  std::thread typist = typing({{atPromptAfter(0), "/summarise tidy up\r"},
                               {atPromptAfter(1), "@Scout look here\r"},
                               {atPromptAfter(2), "@Nobody there\r"},
                               {atPromptAfter(3), a + " " + b + "\r"},
                               {asking, " Yes \r"},
                               {[&] { return uploads() == 2 && editing(""); }, ""}});
  app->loop();
  typist.join();
  // The skill's line goes as it is, the addressed agent gets its own chat,
  // an unknown agent's name is a message.
  EXPECT_EQ(turns(), (std::vector<std::string>{"/summarise tidy up", "look here", "@Nobody there"}));
  const std::vector<std::string> paths = streamPaths();
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_NE(paths[1], paths[0]);
  EXPECT_EQ(paths[2], paths[0]);
  EXPECT_NE(terminal->written().find("Attach a.png, b.txt? [y/N] "), std::string::npos);
  EXPECT_EQ(uploads(), 2u);

  for (const std::string no : {"", "n", "sure"}) {
    SCOPED_TRACE(no);
    fresh();
    std::thread answering = typing({{atPromptAfter(0), a + "\r"}, {asking, no + "\r"}});
    app->loop();
    answering.join();
    EXPECT_EQ(turns(), std::vector<std::string>{a});
    EXPECT_EQ(uploads(), 0u);
  }
}

TEST_F(LoopTest, PictureChipsGoWithTheMessageAndDeletedOnesLeaveTheList) {
  const Attachment kept(1, "shot.png", std::string("image/png"), 10);
  const Attachment gone(2, "old.png", std::string("image/png"), 10);
  session->setAttachments({kept, gone});
  const std::string chip = app->attachments().chips().add(kept, "shot.png", "10 B");
  app->attachments().chips().add(gone, "old.png", "10 B");
  loop(chip + "\r");
  // Pictures alone start a turn with no text; the echo keeps the chip. The
  // deleted chip's picture left the list before the message went.
  EXPECT_EQ(turns(), std::vector<std::string>{""});
  EXPECT_TRUE(said("› " + chip));
  std::vector<fake::Json> ids;
  for (const auto& r : server.requests())
    if (r.method == "POST" && r.path.ends_with("/stream")) ids.push_back(r.json()["attachmentIds"]);
  EXPECT_EQ(ids, std::vector<fake::Json>{fake::Json::array({"1"})});
}

TEST_F(LoopTest, TheSessionsKeyKeepsTheTypedText) {
  loop("abc\x14\r");
  // No session yet: the list says so, and the typed text comes back.
  EXPECT_TRUE(said("There is no session yet: it starts with your first message."));
  EXPECT_EQ(turns(), std::vector<std::string>{"abc"});
  EXPECT_FALSE(session->sessionsAsked.load());
}

TEST_F(LoopTest, InASessionViewMessagesGoToThatSession) {
  session->viewing.store(std::make_shared<const std::string>("s1"));
  session->viewed.store(std::make_shared<const Subagent>("s1", "Scout", "checks", false, 1, 0, 0,
                                                        std::nullopt, false));
  // The session cannot be reached: the message is not sent.
  api.answer("PostDuringSession",
             fake::Answer::data(fake::Json{{"postSessionMessageDuringTurn", false}}));
  loop("look here\r/version\r");
  EXPECT_TRUE(turns().empty());
  const std::vector<std::string> scout = session->transcript.lines(false, "s1");
  EXPECT_NE(std::find(scout.begin(), scout.end(),
                      "Not sent: Scout has finished, so nothing there would read it. Ctrl+T, Enter "
                      "goes back to this chat to write to Coder."),
            scout.end());
  // A slash command in the view runs as usual.
  EXPECT_TRUE(saidStarting("Lumeda Shell ", "s1"));
}

TEST_F(LoopTest, AWorkingViewedSessionIsFollowedBeforeTheRead) {
  auto viewed = [](bool working) {
    return std::make_shared<const Subagent>("s1", "Scout", "checks", false, 1, 0, 0, std::nullopt,
                                            working);
  };
  session->viewing.store(std::make_shared<const std::string>("s1"));
  session->viewed.store(viewed(true));
  std::atomic<bool> followed{false};
  // The session viewer keeps `viewed` fresh; here a thread stands in for it.
  std::thread viewer([&] {
    followed = waitFor([&] { return session->promptFollow.load(); });
    std::this_thread::sleep_for(200ms);
    session->viewed.store(viewed(false));
    waitFor([&] { return editing(""); });
    terminal->hangUp();
  });
  app->loop();
  viewer.join();
  EXPECT_TRUE(followed.load());
  EXPECT_FALSE(session->promptFollow.load());
}

TEST_F(LoopTest, AWaitingApprovalIsAskedBeforeTheRead) {
  auto pending = std::make_shared<const Pending>(
      RunRequest{"ls", std::nullopt, std::nullopt, false, std::nullopt},
      Decision{Verdict::ASK, "asks", std::nullopt});
  session->approvals.put(pending);
  // Typed once the question waits for a key; keys typed before it are dropped.
  terminal->press("y", 50);
  std::thread ending([&] {
    pending->wait();
    terminal->hangUp();
  });
  app->loop();
  ending.join();
  EXPECT_EQ(pending->wait(), Approval::once());
}

// An approval arriving while the person types: the read ends, the approval
// is answered first, and the typed text is back in the prompt. The wake
// comes at every point from the phase turning READING to the read waiting.
TEST_F(LoopTest, AnApprovalWakeEndsTheReadAndKeepsTheTypedText) {
  constexpr int ROUNDS = 1000;
  int approved = 0;
  terminal->press("half");
  std::thread approver([&] {
    // The question drops keys typed before it shows: the line is typed first.
    waitFor([&] { return editing("half"); });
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
      // The answer, once the read has ended: it comes while the question
      // waits for a key, after the keys typed before it were dropped.
      waitFor([&] { return !session->lineReader()->reading(); });
      terminal->press("y", 50);
      if (pending->wait() == Approval::once()) ++approved;
    }
    waitFor([&] { return editing("half"); });
    terminal->press("\r");
    terminal->hangUp();
  });
  app->loop();
  approver.join();
  EXPECT_EQ(approved, ROUNDS);
  EXPECT_EQ(turns(), std::vector<std::string>{"half"});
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
  app->loop();
  waker.join();
  EXPECT_EQ(turns(), std::vector<std::string>{"ok"});
  EXPECT_FALSE(session->wakeForApproval.load());
  EXPECT_FALSE(said(HINT));
}

TEST_F(LoopTest, TheInterruptSignalAtThePromptActsAsCtrlC) {
  terminal->press("x");
  std::thread signaller([&] {
    waitFor([&] { return editing("x"); });
    app->signalled(SIGINT);
    waitFor([&] { return editing(""); });
    app->signalled(SIGINT);
    waitFor([&] { return said(HINT); });
    terminal->hangUp();
  });
  app->loop();
  signaller.join();
  EXPECT_TRUE(turns().empty());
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
