#include "session/ShellLineReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "base/Ansi.h"
#include "base/Interrupt.h"
#include "support/TestSupport.h"
#include "tty/FakeTerminal.h"

namespace lumeda {
namespace {

using Kind = ShellLineReader::Read::Kind;

const std::string PROMPT = "───\n› ";

struct ReaderTest : ::testing::Test {
  ReaderTest() { std::setlocale(LC_CTYPE, "C.UTF-8"); }

  test::TempDir dir;
  std::shared_ptr<FakeTerminal> terminal = std::make_shared<FakeTerminal>(30, 80);
  std::vector<std::string> rows;
  std::vector<int32_t> shrunk;
  int32_t resized = 0;
  std::unique_ptr<ShellLineReader> reader = std::make_unique<ShellLineReader>(
      terminal, nullptr, [this] { ++resized; }, [this] { return rows; },
      [this](int32_t n) { shrunk.push_back(n); }, dir / "lumeda-shell.history");

  ShellLineReader::Read read(std::optional<std::string> prefill = std::nullopt,
                             ShellLineReader::Options options = {}) {
    return reader->readLine(PROMPT, prefill, std::move(options));
  }

  // Until the reader shows `text` as the line being edited (from another thread).
  void waitForLine(const std::string& text) {
    for (int i = 0; i < 2000; ++i) {
      auto line = reader->edited();
      if (line && line->text == text) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::string historyFile() {
    std::ifstream in(dir / "lumeda-shell.history");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(ReaderTest, ALineIsReadAndRecorded) {
  terminal->press("hello\r");
  auto r = read();
  EXPECT_EQ(r.kind, Kind::LINE);
  EXPECT_EQ(r.text, "hello");
  EXPECT_EQ(historyFile(), "hello\n");
  const std::string out = terminal->written();
  EXPECT_NE(Ansi::strip(out).find("› hello"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?2004h"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?2004l"), std::string::npos);
  // The cursor ends on the row after the prompt.
  EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  EXPECT_LT(out.rfind("\x1b[?2004l"), out.size() - 2);
  EXPECT_FALSE(terminal->isRaw());
}

TEST_F(ReaderTest, TheLineEditsAsReadlineDoes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"helo\x02l\r", "hello"},                 // Ctrl+B, then insert
      {"abc\x7f\x7f" "x\r", "ax"},              // Backspace
      {"one two\x17\r", "one "},                // Ctrl+W
      {"\"unclosed (\r", "\"unclosed ("},       // quotes and brackets end nothing
      {"!!\r", "!!"},                           // no history expansion
      {"naïve ✓\r", "naïve ✓"},
  };
  for (const auto& [keys, line] : cases) {
    SCOPED_TRACE(keys);
    terminal->press(keys);
    auto r = read();
    EXPECT_EQ(r.kind, Kind::LINE);
    EXPECT_EQ(r.text, line);
  }
}

TEST_F(ReaderTest, ABackslashAtTheEndContinuesTheLine) {
  terminal->press("abc\\\r");
  terminal->press("def\n", 10);
  auto r = read();
  EXPECT_EQ(r.text, "abc\\\ndef");
  EXPECT_NE(terminal->written().find("\n\r  \x1b[Kd"), std::string::npos);
  // An even number of backslashes ends the line.
  terminal->press("x\\\\\r");
  EXPECT_EQ(read().text, "x\\\\");
}

TEST_F(ReaderTest, ShiftEnterAndAltEnterInsertABreak) {
  for (const char* key : {"\x1b[13;2u", "\x1b[27;2;13~", "\x1b\r", "\x1b\n"}) {
    SCOPED_TRACE(key);
    terminal->press("a" + std::string(key) + "b\r");
    // Shift+Enter is not a widget of the bare reader: bind it as the session does.
    reader->addWidget("lumeda-newline", [this](int, int) { reader->insert("\n"); });
    reader->bind(key, "lumeda-newline");
    EXPECT_EQ(read().text, "a\nb");
  }
}

TEST_F(ReaderTest, CtrlCAndCtrlD) {
  terminal->press("abc\x03");
  auto r = read();
  EXPECT_EQ(r.kind, Kind::INTERRUPTED);
  EXPECT_EQ(r.text, "abc");
  terminal->press("\x04");
  EXPECT_EQ(read().kind, Kind::END);
  // Ctrl+D with text deletes under the cursor.
  terminal->press("ab\x02\x04\r");
  EXPECT_EQ(read().text, "a");
  EXPECT_EQ(historyFile(), "a\n");
}

TEST_F(ReaderTest, EndOfInputEndsTheRead) {
  terminal->press("abc");
  terminal->hangUp();
  EXPECT_EQ(read().kind, Kind::END);
}

TEST_F(ReaderTest, APrefillStandsAsIfTyped) {
  terminal->press("!\r");
  EXPECT_EQ(read(std::string("pre")).text, "pre!");
}

TEST_F(ReaderTest, ALoneEscWaits200Milliseconds) {
  int64_t ranAt = 0;
  reader->addWidget("test-esc", [&](int, int) { ranAt = terminal->now(); });
  reader->bindLoneEsc("test-esc");
  const int64_t start = terminal->now();
  terminal->press("a\x1b");
  terminal->press("\r", 500);
  EXPECT_EQ(read().text, "a");
  EXPECT_EQ(ranAt - start, 200);

  // A key 199 ms after the ESC goes with it: no lone Esc.
  ranAt = 0;
  terminal->press("\x1b");
  terminal->press("b", 199);
  terminal->press("\r", 400);
  read();
  EXPECT_EQ(ranAt, 0);
}

TEST_F(ReaderTest, EscThenTheRestOfAnArrowLaterIsUp) {
  terminal->press("first\r");
  read();
  int escs = 0;
  reader->addWidget("test-esc", [&](int, int) { ++escs; });
  reader->bindLoneEsc("test-esc");
  terminal->press("\x1b");
  terminal->press("[A", 150);
  terminal->press("\r", 300);
  EXPECT_EQ(read().text, "first");
  EXPECT_EQ(escs, 0);
}

TEST_F(ReaderTest, EscEndsTheReadWhenAsked) {
  terminal->press("red\x1b");
  ShellLineReader::Options options;
  options.escEnds = true;
  auto r = read(std::nullopt, options);
  EXPECT_EQ(r.kind, Kind::INTERRUPTED);
  EXPECT_TRUE(r.byEsc);
  EXPECT_EQ(r.text, "red");
}

TEST_F(ReaderTest, APasteWithoutItsEndIsClosedAfterASecond) {
  terminal->press("\x1b[200~pa\x1bste");
  terminal->press("\r", 1500);
  auto r = read();
  EXPECT_EQ(r.kind, Kind::LINE);
  EXPECT_EQ(r.text, "pa\x1bste");
  // Shown with a stand-in, never as a raw ESC from the buffer.
  EXPECT_NE(terminal->written().find("pa␛ste"), std::string::npos);
}

TEST_F(ReaderTest, APasteLandsWhole) {
  std::string pasted(5000, 'x');
  for (size_t i = 0; i < pasted.size(); i += 7) pasted[i] = 'y';
  terminal->press("\x1b[200~" + pasted + "\x1b[201~\r");
  EXPECT_EQ(read().text, pasted);
}

// A paste is taken in pieces, not byte by byte: the keys typed after it, read
// with its end, still act as keys. (Longer pastes: the typing_ahead terminal
// test; the fake terminal's pipe holds 64 KiB.)
TEST_F(ReaderTest, ALongPasteLandsWholeAndTheKeysAfterItStayKeys) {
  for (size_t length : {1u, 60'000u}) {
    SCOPED_TRACE(length);
    std::string pasted(length, 'p');
    for (size_t i = 0; i < pasted.size(); i += 81) pasted[i] = '\n';
    terminal->press("\x1b[200~" + pasted + "\x1b[201~ typed\x1b[D\x7f\r");
    // Left, then Backspace: the "e" before the cursor goes.
    EXPECT_EQ(read().text, pasted + " typd");
  }
}

TEST_F(ReaderTest, InterruptFromAnotherThreadKeepsTheTypedText) {
  terminal->press("par");
  std::thread other([&] {
    waitForLine("par");
    reader->interrupt();
  });
  auto r = read();
  other.join();
  EXPECT_EQ(r.kind, Kind::INTERRUPTED);
  EXPECT_EQ(r.text, "par");
}

TEST_F(ReaderTest, AnInterruptRaisedBeforeTheReadStillEndsIt) {
  reader->interrupt();
  EXPECT_EQ(read().kind, Kind::INTERRUPTED);
}

TEST_F(ReaderTest, AWakeWhoseReasonIsGoneLeavesTheReadGoing) {
  reader->interrupt();
  terminal->press("still\r");
  ShellLineReader::Options options;
  options.interruptWanted = [] { return false; };
  auto r = read(std::nullopt, options);
  EXPECT_EQ(r.kind, Kind::LINE);
  EXPECT_EQ(r.text, "still");
}

TEST_F(ReaderTest, TasksPostedFromAnotherThreadRunOnTheReadingThread) {
  std::atomic<bool> ran{false};
  std::thread::id on;
  terminal->press("x");
  std::thread other([&] {
    waitForLine("x");
    reader->post([&] {
      on = std::this_thread::get_id();
      ran = true;
      reader->insert("y");
      reader->accept();
    });
  });
  auto r = read();
  other.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(on, std::this_thread::get_id());
  EXPECT_EQ(r.text, "xy");
}

TEST_F(ReaderTest, LinesPrintedByAnotherThreadComeOutWholeAboveThePrompt) {
  terminal->press("typed");
  std::thread other([&] {
    waitForLine("typed");
    for (int i = 0; i < 50; ++i) reader->printAbove("line " + std::to_string(i));
    reader->post([&] { reader->accept(); });
  });
  auto r = read();
  other.join();
  EXPECT_EQ(r.text, "typed");
  const std::string out = terminal->written();
  for (int i = 0; i < 50; ++i) {
    const std::string line = "line " + std::to_string(i) + "\r\n";
    const size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos);
    // The frame is drawn again after each line.
    EXPECT_EQ(out.compare(at + line.size(), 4, "\r─"), 0);
  }
  // Outside a read a line is just printed.
  terminal->take();
  reader->printAbove("after");
  EXPECT_EQ(terminal->take(), "after\r\n");
}

TEST_F(ReaderTest, RowsUnderThePromptShrinkAndGo) {
  ShellLineReader::Options commands;
  commands.commands = true;
  std::vector<std::string> nine;
  for (int i = 0; i < 9; ++i) nine.push_back("row " + std::to_string(i));
  rows = nine;
  std::thread::id reading = std::this_thread::get_id();
  // Three rows once "h" is typed, then Enter.
  reader->addWidget("test-three", [&](int, int) {
    rows = {"a", "b", "c"};
    reader->insert("h");
  });
  // readline's key map outlives the reader: "h" is given back below.
  const auto typing = reader->binding("h");
  reader->bind("h", "test-three");
  terminal->press("/h\r");
  auto r = read(std::nullopt, commands);
  reader->bind("h", typing);
  EXPECT_EQ(r.text, "/h");
  EXPECT_EQ(shrunk, (std::vector<int32_t>{6, 3}));
  EXPECT_EQ(reading, std::this_thread::get_id());

  // Accepting while nine rows show pulls the screen down by nine.
  shrunk.clear();
  rows = nine;
  terminal->press("/\r");
  read(std::nullopt, commands);
  EXPECT_EQ(shrunk, (std::vector<int32_t>{9}));

  // Without `commands` no rows are asked for.
  shrunk.clear();
  terminal->take();
  terminal->press("/\r");
  read();
  EXPECT_EQ(terminal->written().find("row 0"), std::string::npos);
  EXPECT_TRUE(shrunk.empty());
}

TEST_F(ReaderTest, RedrawPromptDrawsWhole) {
  terminal->press("abc");
  reader->addWidget("test-redraw", [&](int, int) {
    terminal->take();
    reader->setPrompt("~~~\n» ");
    reader->redrawPrompt();
    reader->accept();
  });
  reader->bind("\x0c", "test-redraw");
  terminal->press("\x0c", 5);
  read();
  EXPECT_EQ(terminal->written().find("\r~~~\x1b[K\r\n» abc\x1b[K"), 0u);
}

TEST_F(ReaderTest, UpAndDownInSeveralLinesMoveBetweenThem) {
  // The session binds the arrows; here the bare history: Up recalls, also
  // multi-line entries, which come back whole.
  terminal->press("one\\\rtwo\r");
  read();
  terminal->press("\x1b[A\r");
  EXPECT_EQ(read().text, "one\\\ntwo");
}

TEST_F(ReaderTest, HistoryComesBackInANewRun) {
  terminal->press("#42 is the answer\x1b\rnext\r");
  reader->addWidget("lumeda-newline", [this](int, int) { reader->insert("\n"); });
  reader->bind("\x1b\r", "lumeda-newline");
  EXPECT_EQ(read().text, "#42 is the answer\nnext");
  reader.reset();
  reader = std::make_unique<ShellLineReader>(terminal, nullptr, nullptr, nullptr, nullptr,
                                             dir / "lumeda-shell.history");
  terminal->press("\x1b[A\r");
  EXPECT_EQ(read().text, "#42 is the answer\nnext");
}

TEST_F(ReaderTest, CompletionOfOneProposal) {
  reader->setCompleter([](const std::string& before) -> std::vector<Completion> {
    if (before == "/mo") return {{"/mode", "Change the mode", true}};
    if (before == "/attach ~/Do") return {{"~/My Documents/", std::nullopt, false}};
    return {};
  });
  terminal->press("/mo\tauto\r");
  EXPECT_EQ(read().text, "/mode auto");
  terminal->press("/attach ~/Do\t\r");
  EXPECT_EQ(read().text, "/attach ~/My\\ Documents/");
}

TEST_F(ReaderTest, CompletionOfSeveralShowsAList) {
  reader->setCompleter([](const std::string& before) -> std::vector<Completion> {
    if (before != "/mode a") return {};
    return {{"auto", "no questions", true}, {"ask", std::nullopt, true}};
  });
  terminal->press("/mode a\t");
  terminal->press("\t", 5);  // selects the first
  terminal->press("\x1b[B", 10);  // the widget for arrows is the session's; plain Down is history
  terminal->press("\r", 15);
  terminal->press("\r", 20);
  ShellLineReader::Options options;
  auto r = read(std::nullopt, options);
  EXPECT_NE(terminal->written().find("  auto  no questions"), std::string::npos);
  EXPECT_NE(terminal->written().find("  ask"), std::string::npos);
  EXPECT_EQ(r.text.substr(0, 7), "/mode a");
}

TEST_F(ReaderTest, ASlowCompleterLeavesKeysEchoing) {
  std::atomic<int> calls{0};
  reader->setCompleter([&](const std::string&) -> std::vector<Completion> {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return {{"/late", std::nullopt, true}};
  });
  terminal->press("/l\txy\r");
  auto r = read();
  EXPECT_EQ(r.text, "/lxy");
  EXPECT_EQ(calls.load(), 1);
}

// A completion still asking when the reader goes is stopped and waited for:
// it answers to a reader that no longer exists.
TEST_F(ReaderTest, ACompletionStillAskingIsStoppedWhenTheReaderGoes) {
  std::promise<bool> waitedItsTime;
  reader->setCompleter([&](const std::string&) -> std::vector<Completion> {
    waitedItsTime.set_value(Interrupt::sleep(std::chrono::seconds(60)));
    return {{"/late", std::nullopt, true}};
  });
  terminal->press("/l\txy\r");
  EXPECT_EQ(read().text, "/lxy");
  reader.reset();
  auto waited = waitedItsTime.get_future();
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_FALSE(waited.get());
  EXPECT_EQ(test::threadsNamed("lumeda-shell-complete"), 0u);
}

TEST_F(ReaderTest, KeyBindingsAreKeptAndGivenBack) {
  const auto before = reader->binding("\x18");
  EXPECT_EQ(before.type, ShellLineReader::Binding::Type::KEYMAP);
  reader->addWidget("test-x", [](int, int) {});
  reader->bind("\x18", "test-x");
  EXPECT_EQ(reader->binding("\x18"), reader->named("test-x"));
  reader->bind("\x18", before);
  EXPECT_EQ(reader->binding("\x18"), before);
  reader->unbind("\x07");
  EXPECT_EQ(reader->binding("\x07").type, ShellLineReader::Binding::Type::NONE);
  EXPECT_EQ(reader->named("no-such-widget").type, ShellLineReader::Binding::Type::NONE);
  EXPECT_EQ(reader->named("accept-line").type, ShellLineReader::Binding::Type::FUNCTION);
}

}  // namespace
}  // namespace lumeda
