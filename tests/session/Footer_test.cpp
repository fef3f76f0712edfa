// The status row, the footer's rows, the window title, the rule, and the
// repaint from the transcript.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

#include "base/Background.h"
#include "base/Platform.h"
#include "client/Subagent.h"
#include "render/Picker.h"
#include "session/Interactive.h"
#include "tty/TtyInput.h"
#include "session/Trace.h"
#include "SessionFixture.h"

namespace lumeda {
namespace {

const std::string ESC = "\x1b";

using FooterTest = test::SessionFixture;

TEST_F(FooterTest, StatusRowEdgeCases) {
  struct Row {
    const char* name;
    std::function<void(Interactive&, FakeTerminal&)> set;
    std::string left, right;
  };
  const std::string tokens = "↑0 ↓0 (0 cached)";
  const std::vector<Row> table = {
      {"a new session", [](Interactive&, FakeTerminal&) {}, "Ada · ask · " + tokens,
       "workspace Home"},
      {"one attachment of 2,048 bytes",
       [](Interactive& s, FakeTerminal&) { s.addAttachment(Attachment(1, "a.png", {}, 2048)); },
       "📎 a.png 2 KB · Ada · ask · " + tokens, "workspace Home"},
      {"three attachments",
       [](Interactive& s, FakeTerminal&) {
         for (int i = 0; i < 3; ++i) s.addAttachment(Attachment(i, "f", {}, 1));
       },
       "📎 3 attached · Ada · ask · " + tokens, "workspace Home"},
      {"none during a turn",
       [](Interactive& s, FakeTerminal&) {
         s.addAttachment(Attachment(1, "a.png", {}, 2048));
         s.phase = Phase::TURN;
       },
       "Ada · ask · " + tokens, "workspace Home"},
      {"one subagent", [](Interactive& s, FakeTerminal&) { s.sessionCount = 1; },
       "Ada · ask · " + tokens + " · 1 subagent Ctrl+T", "workspace Home"},
      {"two subagents", [](Interactive& s, FakeTerminal&) { s.sessionCount = 2; },
       "Ada · ask · " + tokens + " · 2 subagents Ctrl+T", "workspace Home"},
      {"a running goal",
       [](Interactive& s, FakeTerminal&) {
         s.goalState.store(std::make_shared<const GoalState>("g", "c", 2, 5, "RUNNING", std::nullopt));
       },
       "Ada · ask · goal 2/5 · " + tokens, "workspace Home"},
      {"a goal that is not running",
       [](Interactive& s, FakeTerminal&) {
         s.goalState.store(std::make_shared<const GoalState>("g", "c", 2, 5, "MET", std::nullopt));
       },
       "Ada · ask · " + tokens, "workspace Home"},
      {"an update waiting",
       [](Interactive& s, FakeTerminal&) {
         s.updateWaiting.store(std::make_shared<const std::string>("2.1.0"));
       },
       "Ada · ask · " + tokens, "update to 2.1.0 · /update   workspace Home"},
      {"a finished session in view",
       [](Interactive& s, FakeTerminal&) {
         s.viewed.store(std::make_shared<const Subagent>("s-1", "Bob", "about", false, 1, 1200,
                                                         34, std::string("$0.02"), false));
       },
       "Bob (followed · finished) · ↑1.2k ↓34 · $0.02 · Ctrl+T, Enter: back to main",
       "workspace Home"},
      {"a poller down 10 s after the start",
       [](Interactive& s, FakeTerminal& t) {
         s.setDevice(std::make_shared<DeviceLoop>(s.client(), nullptr, nullptr, 25, 5000));
         t.advance(10'000);
       },
       "Ada · ask · " + tokens, "workspace Home"},
      {"a poller down 16 s after the start",
       [](Interactive& s, FakeTerminal& t) {
         s.setDevice(std::make_shared<DeviceLoop>(s.client(), nullptr, nullptr, 25, 5000));
         t.advance(16'000);
       },
       "Ada · ask · " + tokens + " · commands cannot run here: reconnecting", "workspace Home"},
      {"outside text is made safe",
       [](Interactive& s, FakeTerminal&) {
         s.addAttachment(Attachment(1, "a" + ESC + "[31m.png", {}, 10));
       },
       "📎 a\u241B[31m.png 10 B · Ada · ask · " + tokens, "workspace Home"},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    SetUp();
    conversation();
    row.set(*session, *terminal);
    auto [left, right] = session->statusParts();
    EXPECT_EQ(left, row.left);
    EXPECT_EQ(right, row.right);
  }
}

TEST_F(FooterTest, OneRowFillsOrJoins) {
  terminal->setSize(30, 40);
  EXPECT_EQ(session->oneRow("left", "right"), "left" + std::string(28, ' ') + "right");
  EXPECT_EQ(session->oneRow(std::string(20, 'l'), std::string(16, 'r')),
            std::string(20, 'l') + " · " + std::string(16, 'r'));
}

TEST_F(FooterTest, FooterDrawsFourRowsClipped) {
  terminal->setSize(30, 20);
  conversation();
  region();
  session->screen()->openStatus();
  terminal->take();
  session->footer();
  const std::string out = terminal->take();
  EXPECT_EQ(out.find(ESC + "]0;Lumeda · Home\x07"), 0u);
  std::string rule;
  for (int i = 0; i < 19; ++i) rule += "─";
  EXPECT_NE(out.find(ESC + "[27;1H" + ESC + "[2K" + rule), std::string::npos);
  EXPECT_NE(out.find(ESC + "[28;1H" + ESC + "[2K Ada · ask · ↑0 ↓0…" + ESC + "[0m"),
            std::string::npos);
  EXPECT_NE(out.find(ESC + "[30;1H" + ESC + "[2K /help · Ctrl+O de…"), std::string::npos);
}

TEST_F(FooterTest, TitleOnceWithoutControls) {
  auto c = conversation("Ho\x01me\xc2\x9b" "x\x7f");
  region();
  terminal->take();
  session->header();
  EXPECT_EQ(terminal->take(), ESC + "]0;Lumeda · Homex\x07");
  session->header();
  EXPECT_EQ(terminal->take(), "");
  // Dumb: none.
  SetUp();
  conversation();
  region(false);
  terminal->take();
  session->header();
  session->footer();
  EXPECT_EQ(terminal->take(), "");
}

// The title bar reads as the name is, and a name of any length makes a
// title of at most 200 characters.
TEST_F(FooterTest, TitleDropsBidirectionalControlsAndIsCut) {
  auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* label;
    std::string name;
    std::string title;
  };
  const std::string prefix = "Lumeda · ";  // 9 characters
  const std::vector<Case> cases = {
      {"override and isolates", "Home\u202Eemoh\u2066x\u2069\u200E", "Homeemohx"},
      {"exactly 200 characters", std::string(191, 'w'), std::string(191, 'w')},
      {"one more", std::string(192, 'w'), std::string(190, 'w') + "…"},
      {"100 KB", std::string(100'000, 'w'), std::string(190, 'w') + "…"},
      {"cut between two-byte characters", std::string(150, 'w') + repeat("é", 51),
       std::string(150, 'w') + repeat("é", 40) + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    conversation(c.name);
    region();
    terminal->take();
    session->header();
    EXPECT_EQ(terminal->take(), ESC + "]0;" + prefix + c.title + "\x07");
  }
}

TEST_F(FooterTest, RuleWidthAndCharacter) {
  terminal->setSize(30, 1);
  EXPECT_EQ(session->rule(), "─");
  terminal->setSize(30, 5);
  session->signalled(SIGWINCH);
  EXPECT_EQ(session->rule(), "────");
  terminal = std::make_shared<FakeTerminal>(30, 5, "xterm", std::string("ISO-8859-1"));
  make(Config{});
  EXPECT_EQ(session->rule(), "----");
  EXPECT_EQ(session->framedPrompt(), "----\n› ");
}

TEST_F(FooterTest, SizeText) {
  EXPECT_EQ(Interactive::size(512), "512 B");
  EXPECT_EQ(Interactive::size(1024), "1 KB");
  EXPECT_EQ(Interactive::size(2047), "1 KB");
  EXPECT_EQ(Interactive::size(1048575), "1023 KB");
  EXPECT_EQ(Interactive::size(1048576), "1.0 MB");
  EXPECT_EQ(Interactive::size(1572864), "1.5 MB");
}

TEST(RowsOfTest, Table) {
  struct Row {
    std::vector<std::string> lines;
    int32_t rows;
  };
  const Row table[] = {
      {{""}, 1},
      {{std::string(80, 'x')}, 1},
      {{std::string(81, 'x')}, 2},
      {{"\x1b[31m" + std::string(80, 'x') + "\x1b[0m"}, 1},
      {{"", std::string(160, 'y'), std::string(161, 'y')}, 6},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.rows);
    EXPECT_EQ(Interactive::rowsOf(80, row.lines), row.rows);
  }
}

TEST_F(FooterTest, RepaintReplaysTheViewAtTheFoot) {
  test::TempDir traceDir;
  const std::string traceFile = (traceDir / "trace.log").string();
  Trace::Redirect tracing(traceFile);
  conversation();
  region();
  session->screen()->openStatus();
  for (int i = 1; i <= 3; ++i) session->say("welcome " + std::to_string(i));
  session->welcomeLines = 3;
  for (int i = 1; i <= 5; ++i) session->say("line " + std::to_string(i));
  terminal->take();
  session->repaint();
  const std::string out = terminal->take();
  std::string lines;
  for (int i = 1; i <= 3; ++i) lines += "welcome " + std::to_string(i) + "\r\n";
  std::string gap;
  for (int i = 0; i < 16; ++i) gap += "\r\n";
  std::string rest;
  for (int i = 1; i <= 5; ++i) rest += "line " + std::to_string(i) + "\r\n";
  const std::string start = ESC + "[?2026h" + ESC + "[r" + ESC + "[H" + ESC + "[2J" + ESC + "[3J";
  ASSERT_EQ(out.find(start), 0u);
  const size_t replay = out.find(ESC + "[H" + lines + gap + rest);
  ASSERT_NE(replay, std::string::npos);
  // The status rows between the clearing and the replay.
  const std::string status = out.substr(start.size(), replay - start.size());
  EXPECT_NE(status.find(ESC + "7" + ESC + "[1;26r" + ESC + "[27;1H"), std::string::npos);
  EXPECT_EQ(out.substr(replay + 3 + lines.size() + gap.size() + rest.size()), ESC + "[?2026l");
  const std::string traced = test::readFile(traceFile);
  EXPECT_EQ(traced.substr(traced.find(' ') + 1),
            "[main] repaint th=[main] h=30 w=100 room=26 below=2 bars=4 welcome=3 head=3 rest=5 "
            "rowsOf(all)=8 gap=16 phase=OTHER regionActive=false statusNull=false\n");
}

TEST_F(FooterTest, ChoicesRowComesBackWithARepaintAndIsRedrawnWhole) {
  conversation();
  region();
  session->say("the box's last line");
  const std::string once(86, 'o');
  const std::string declined(86, 'd');
  terminal->take();
  session->showChoices(once);
  EXPECT_EQ(terminal->take(), "\r" + ESC + "[2K" + once);

  // A narrower window: the screen is drawn again with the row right under
  // the last line, where a key's choice can be seen.
  terminal->setSize(24, 60);
  session->repaint();
  std::string out = terminal->take();
  EXPECT_NE(out.find("the box's last line\r\n" + once + ESC + "[?2026l"), std::string::npos) << out;

  // 86 columns take two rows of 60: both go before the new row is written.
  session->showChoices(declined);
  EXPECT_EQ(terminal->take(), "\r" + ESC + "[1A" + ESC + "[2K" + ESC + "[1B" + ESC + "[2K" + ESC +
                                  "[1A" + declined);

  // Cleared, the row stays away from the next repaint.
  session->showChoices(std::nullopt);
  EXPECT_EQ(terminal->take(), "\r" + ESC + "[1A" + ESC + "[2K" + ESC + "[1B" + ESC + "[2K" + ESC + "[1A");
  session->repaint();
  out = terminal->take();
  EXPECT_EQ(out.find(declined), std::string::npos);
  EXPECT_NE(out.find("the box's last line\r\n"), std::string::npos);
}

TEST_F(FooterTest, AListsKeyReaderRepaintsForAWindowChange) {
  conversation();
  region();
  session->say("a line above the list");
  Picker picker([](const std::string&) {}, [](int64_t) { return -1; }, session->theme(),
                [] { return 30; }, [] { return 100; });
  terminal->take();

  // Woken for a window change: the screen is drawn anew and the list gets a
  // key that chooses nothing.
  terminal->keys().wake(TtyInput::WINDOW);
  EXPECT_EQ(session->pickerKey(picker, -1), 0);
  const std::string out = terminal->take();
  EXPECT_NE(out.find(ESC + "[2J"), std::string::npos);
  EXPECT_NE(out.find("a line above the list\r\n"), std::string::npos);
  EXPECT_EQ(terminal->keys().reasons() & TtyInput::WINDOW, 0u);

  // Another reason waits for its own reader; the key typed comes through.
  terminal->keys().wake(TtyInput::APPROVAL);
  terminal->press("j");
  EXPECT_EQ(session->pickerKey(picker, -1), 'j');
  EXPECT_EQ(terminal->take().find(ESC + "[2J"), std::string::npos);
  EXPECT_EQ(terminal->keys().takeReasons(), TtyInput::APPROVAL);
}

TEST(RepaintTrace, LineAsWritten) {
  // The trace file is fixed once per process, so the line is checked through append.
  test::TempDir dir;
  auto file = (dir / "t.log").string();
  Trace::append(file, "repaint th=[main] h=30", 1234567);
  EXPECT_EQ(test::readFile(file), "34567 [main] repaint th=[main] h=30\n");
}

TEST_F(FooterTest, NothingRepaintedOnADumbTerminalOrBeforeTheRegion) {
  session->say("a");
  terminal->take();
  session->repaint();
  EXPECT_EQ(terminal->take(), "");
  region(false);
  session->repaint();
  EXPECT_EQ(terminal->take(), "");
}

TEST_F(FooterTest, RepaintAtThePromptRedrawsIt) {
  conversation();
  region();
  auto reader = std::make_shared<test::FakeReader>(terminal);
  session->setReader(reader);
  session->phase = Phase::READING;
  session->repaint();
  ASSERT_EQ(reader->prompts.size(), 1u);
  EXPECT_EQ(reader->prompts[0], session->framedPrompt());
  EXPECT_EQ(reader->redraws, 1);
}

TEST(TraceTest, FileAndLines) {
  EXPECT_EQ(Trace::fileFrom({}), std::nullopt);
  EXPECT_EQ(Trace::fileFrom({{"LUMEDA_SHELL_TRACE", ""}}), std::nullopt);
  EXPECT_EQ(Trace::fileFrom({{"LUMEDA_SHELL_TRACE", "   "}}), std::nullopt);
  EXPECT_EQ(Trace::fileFrom({{"LUMEDA_SHELL_TRACE", "/tmp/t"}}), "/tmp/t");

  test::TempDir dir;
  auto file = (dir / "trace.log").string();
  Trace::append(file, "first", 100004321);
  std::thread other([&] {
    ThreadName::set("lumeda-session-count");
    Trace::append(file, "two\nlines", 99999);
  });
  other.join();
  EXPECT_EQ(test::readFile(file), "4321 [main] first\n99999 [lumeda-session-count] two\nlines\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A directory that does not exist: nothing made, nothing raised.
  Trace::append((dir / "missing" / "t.log").string(), "x", 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace lumeda
