// The shared key input: characters, push-back, time-outs, wakes, one reader
// at a time, and Ctrl+C as a key while a reader holds the keyboard.

#include "tty/TtyInput.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <chrono>
#include <string>
#include <thread>

#include "tty/FakeTerminal.h"

namespace lumeda {
namespace {

struct Pipe {
  int in = -1, out = -1;
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    in = ends[0];
    out = ends[1];
  }
  ~Pipe() {
    ::close(in);
    if (out >= 0) ::close(out);
  }
  void type(std::string_view bytes) const {
    EXPECT_EQ(::write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void end() {
    ::close(out);
    out = -1;
  }
};

TEST(TtyInputTest, CharactersAndWhatIsNotOne) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<int32_t> reads;
  };
  const Row rows[] = {
      {"ASCII and Ctrl+C", "a\x03", {'a', 3}},
      {"two and four bytes", "\xC3\xA9\xF0\x9F\x93\x8E", {0xE9, 0x1F4CE}},
      {"a byte that opens nothing", "\xFFz", {0xFFFD, 'z'}},
      {"a lead byte cut short by ASCII", "\xC3z", {0xFFFD, 'z'}},
      {"an overlong form", "\xE0\x80\x80", {0xFFFD}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pipe pipe;
    TtyInput input(pipe.in);
    pipe.type(row.bytes);
    pipe.end();
    for (int32_t want : row.reads) EXPECT_EQ(input.read(1000), want);
    EXPECT_EQ(input.read(1000), TtyInput::END);
  }
}

TEST(TtyInputTest, TimeOutsAndNoWait) {
  Pipe pipe;
  TtyInput input(pipe.in);
  EXPECT_EQ(input.read(0), TtyInput::EXPIRED);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(input.read(30), TtyInput::EXPIRED);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  EXPECT_FALSE(input.available());
  pipe.type("k");
  EXPECT_TRUE(input.available());
  EXPECT_EQ(input.read(0), 'k');
}

TEST(TtyInputTest, PushBackComesFirstAndCountsAsAvailable) {
  Pipe pipe;
  TtyInput input(pipe.in);
  pipe.type("c");
  EXPECT_EQ(input.peek(100), 'c');
  input.unread("ab");
  EXPECT_TRUE(input.available());
  EXPECT_EQ(input.read(0), 'a');
  EXPECT_EQ(input.readByte(0), 'b');
  EXPECT_EQ(input.read(0), 'c');
  EXPECT_EQ(input.read(0), TtyInput::EXPIRED);
  // A character pushed back whole reads whole; a peek of one gives it again.
  input.unread("\xC3\xA9");
  EXPECT_EQ(input.peek(0), 0xE9);
  EXPECT_EQ(input.readByte(0), 0xC3);
  EXPECT_EQ(input.readByte(0), 0xA9);
}

// A burst of keys taken whole: the printable text up to the first key that
// is not text, which stays to be read next with all that follows it.
TEST(TtyInputTest, TakeTextStopsAtTheFirstKeyThatIsNotText) {
  struct Row {
    const char* name;
    std::string pushed;  // put back before the terminal's bytes
    std::string typed;
    std::string text;
    std::string rest;  // read byte by byte afterwards
  };
  const Row rows[] = {
      {"plain text", "", "hello there", "hello there", ""},
      {"up to Enter", "", "abc\rdef", "abc", "\rdef"},
      {"up to an escape sequence", "", "ab\x1b[Acd", "ab", "\x1b[Acd"},
      {"up to Backspace and Delete", "", "x\x7fy", "x", "\x7fy"},
      {"whole characters of several bytes", "", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\x8E", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\x8E", ""},
      {"a character cut short waits", "", "ab\xE2\x80", "ab", "\xE2\x80"},
      {"a C1 control is no text", "", "a\xC2\x9B" "b", "a", "\xC2\x9B" "b"},
      {"what was put back comes first", "pu", "shed", "pushed", ""},
      {"nothing waiting", "", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pipe pipe;
    TtyInput input(pipe.in);
    if (!row.typed.empty()) pipe.type(row.typed);
    input.unread(row.pushed);
    EXPECT_EQ(input.takeText(1 << 16), row.text);
    std::string rest;
    for (int i = 0; i < 64; ++i) {
      int32_t b = input.readByte(0);
      if (b < 0) break;
      rest += static_cast<char>(b);
    }
    EXPECT_EQ(rest, row.rest);
  }
}

TEST(TtyInputTest, ReadWaitingTakesEveryByteWaitingUpToItsMost) {
  Pipe pipe;
  TtyInput input(pipe.in);
  std::string got;
  EXPECT_EQ(input.readWaiting(0, got, 100), TtyInput::EXPIRED);
  pipe.type("0123456789");
  input.unread("ab");
  EXPECT_EQ(input.readWaiting(1000, got, 8), 8);
  EXPECT_EQ(got, "ab012345");
  EXPECT_EQ(input.readWaiting(1000, got, 100), 4);
  EXPECT_EQ(got, "ab0123456789");
  pipe.end();
  EXPECT_EQ(input.readWaiting(1000, got, 100), TtyInput::END);
}

TEST(TtyInputTest, WakesReachOnlyReadersThatTakeThem) {
  Pipe pipe;
  TtyInput input(pipe.in);
  input.wake(TtyInput::WINDOW);
  // A picker's read does not see it, and leaves it for the prompt's.
  EXPECT_EQ(input.read(20), TtyInput::EXPIRED);
  EXPECT_EQ(input.read(20, true), TtyInput::WOKEN);
  EXPECT_EQ(input.readByte(20, true), TtyInput::WOKEN);  // still set until taken
  EXPECT_EQ(input.takeReasons(TtyInput::WINDOW), TtyInput::WINDOW);
  EXPECT_EQ(input.reasons(), 0u);
  EXPECT_EQ(input.read(20, true), TtyInput::EXPIRED);

  // A wake while a reader waits without limit ends its wait.
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    input.wake(TtyInput::INTERRUPT | TtyInput::TASK);
  });
  EXPECT_EQ(input.read(-1, true), TtyInput::WOKEN);
  waker.join();
  EXPECT_EQ(input.takeReasons(), TtyInput::INTERRUPT | TtyInput::TASK);
  // The keys typed meanwhile are still there.
  pipe.type("x");
  EXPECT_EQ(input.read(100, true), 'x');
}

// The end of a turn wakes only the turn's key reader: the prompt's reader
// that follows neither sees it nor is woken by it, and the turn's reader is
// not woken by the prompt's reasons.
TEST(TtyInputTest, TheTurnsEndWakesOnlyTheReaderThatAsksForIt) {
  Pipe pipe;
  TtyInput input(pipe.in);
  input.wake(TtyInput::TURN_ENDED);
  EXPECT_EQ(input.read(20, true), TtyInput::EXPIRED);
  EXPECT_EQ(input.readByte(20, true), TtyInput::EXPIRED);
  EXPECT_EQ(input.peek(20, true), TtyInput::EXPIRED);
  EXPECT_EQ(input.readWakingOn(20, TtyInput::TURN_ENDED), TtyInput::WOKEN);
  EXPECT_EQ(input.takeReasons(TtyInput::TURN_ENDED), TtyInput::TURN_ENDED);
  EXPECT_EQ(input.reasons(), 0u);

  for (uint32_t reason : {TtyInput::INTERRUPT, TtyInput::WINDOW, TtyInput::TASK, TtyInput::APPROVAL}) {
    SCOPED_TRACE(reason);
    input.wake(reason);
    EXPECT_EQ(input.readWakingOn(20, TtyInput::TURN_ENDED), TtyInput::EXPIRED);
    EXPECT_EQ(input.read(20, true), TtyInput::WOKEN);
    EXPECT_EQ(input.takeReasons(), reason);
  }

  // A turn's reader waiting without limit ends when the turn ends, while a
  // reason meant for the prompt stays set for it.
  std::thread waker([&] {
    input.wake(TtyInput::INTERRUPT);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    input.wake(TtyInput::TURN_ENDED);
  });
  EXPECT_EQ(input.readWakingOn(-1, TtyInput::TURN_ENDED), TtyInput::WOKEN);
  waker.join();
  EXPECT_EQ(input.takeReasons(TtyInput::TURN_ENDED), TtyInput::TURN_ENDED);
  EXPECT_EQ(input.reasons(), TtyInput::INTERRUPT);
  pipe.type("y");
  EXPECT_EQ(input.readWakingOn(100, TtyInput::TURN_ENDED), 'y');
}

TEST(TtyInputTest, OneReaderAtATime) {
  Pipe pipe;
  TtyInput input(pipe.in);
  std::optional<TtyInput::Hold> hold;
  hold.emplace(input);
  ASSERT_TRUE(hold->held());
  {
    TtyInput::Hold again(input, 0);  // the same thread holds again at once
    EXPECT_TRUE(again.held());
  }
  pipe.type("q");
  std::atomic<int32_t> other{0};
  std::thread late([&] { other = input.read(50); });
  late.join();
  // The other thread gave up at its own deadline without taking the key.
  EXPECT_EQ(other.load(), TtyInput::EXPIRED);
  other = 0;
  std::thread patient([&] { other = input.read(10000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(other.load(), 0);  // still waiting for the keyboard
  EXPECT_EQ(input.peek(0), 'q');
  hold.reset();
  patient.join();
  EXPECT_EQ(other.load(), 'q');
}

TEST(TtyInputTest, CtrlCIsAKeyWhileAReaderHoldsTheKeyboard) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(slave, &t), 0);
  t.c_lflag |= ISIG;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
  {
    TtyInput input(slave);
    {
      TtyInput::Hold hold(input);
      EXPECT_EQ(input.read(0), TtyInput::EXPIRED);  // the first wait turns signals off
      ASSERT_EQ(::tcgetattr(slave, &t), 0);
      EXPECT_EQ(t.c_lflag & ISIG, 0u);
      ASSERT_EQ(::write(master, "\x03", 1), 1);
      EXPECT_EQ(input.read(1000), 3);
    }
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_NE(t.c_lflag & ISIG, 0u);  // given back once the keyboard is free

    // After a hang-up the terminal reads end.
    ::close(master);
    EXPECT_EQ(input.read(1000), TtyInput::END);
  }
  ::close(slave);
}

TEST(TtyInputTest, FakeTerminalKeysArriveOnItsClock) {
  FakeTerminal terminal;
  TtyInput& input = terminal.keys();
  const int64_t start = terminal.now();
  terminal.press("a", 50);
  terminal.press("b", 500);
  EXPECT_EQ(input.read(30), TtyInput::EXPIRED);
  EXPECT_EQ(terminal.now(), start + 30);
  EXPECT_EQ(input.read(100), 'a');
  EXPECT_EQ(terminal.now(), start + 50);
  EXPECT_EQ(input.read(-1), 'b');
  EXPECT_EQ(terminal.now(), start + 500);
  terminal.hangUp();
  EXPECT_EQ(input.read(-1), TtyInput::END);
}

}  // namespace
}  // namespace lumeda
