#include "proc/Exchange.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <sstream>
#include <thread>

#include "base/LumedaException.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;
using Stream = ChildProcess::Stream;

ChildProcess::Options shell(const std::string& script, Stream out = Stream::PIPE,
                            Stream err = Stream::DISCARD) {
  ChildProcess::Options o;
  o.argv = {"/bin/sh", "-c", script};
  o.out = out;
  o.err = err;
  o.ownGroup = false;
  return o;
}

const Exchange::Limits LIMITS{10s, 64 << 20, "gave too much."};

std::string binary(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  return s;
}

TEST(ExchangeTest, InputArrivesByteExactAndExitCodesPassThrough) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{65536}, size_t{3} << 20}) {
    SCOPED_TRACE(n);
    std::string input = binary(n);
    auto r = Exchange::run(shell("cat"), input, LIMITS);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.output == input);
  }
  EXPECT_EQ(Exchange::run(shell("exit 3"), std::nullopt, LIMITS).exitCode, 3);
  auto both = Exchange::run(shell("echo out; echo err >&2; exit 5", Stream::PIPE, Stream::PIPE),
                            std::nullopt, LIMITS);
  EXPECT_EQ(both.output, "out\n");
  EXPECT_EQ(both.errors, "err\n");
  EXPECT_EQ(both.exitCode, 5);
}

TEST(ExchangeTest, DiscardedOutputIsEmptyAndStdinIsClosedWithoutInput) {
  auto r = Exchange::run(shell("echo hidden", Stream::DISCARD), std::nullopt, LIMITS);
  EXPECT_EQ(r.output, "");
  // With no input the program reads the end at once instead of waiting.
  auto read = Exchange::run(shell("cat; echo done"), std::nullopt, {5s, 1024, "x"});
  EXPECT_EQ(read.output, "done\n");
}

TEST(ExchangeTest, AProgramThatStopsReadingIsNoFailure) {
  // 8 MiB to a program that reads nothing: the write fails with EPIPE,
  // which must neither end the test process nor count as an error.
  auto r = Exchange::run(shell("exit 0"), binary(8 << 20), LIMITS);
  EXPECT_EQ(r.exitCode, 0);
  auto closed = Exchange::run(shell("exec 0<&-; echo read; exit 7"), binary(8 << 20), LIMITS);
  EXPECT_EQ(closed.exitCode, 7);
  EXPECT_EQ(closed.output, "read\n");
}

TEST(ExchangeTest, AtTheLimitTheProgramIsKilledReapedAndNamed) {
  test::TempDir dir;
  auto pidFile = dir / "pid";
  auto started = std::chrono::steady_clock::now();
  try {
    Exchange::run(shell("echo $$ > '" + pidFile.string() + "'; exec sleep 30"), std::nullopt,
                  {500ms, 1024, "x"}, "sleeper");
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_STREQ(e.what(), "sleeper did not answer.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  pid_t pid = std::stoi(test::readFile(pidFile));
  // Reaped: not even a zombie is left.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  // Without a name, argv[0] names it.
  try {
    Exchange::run(shell("sleep 30"), std::nullopt, {300ms, 1024, "x"});
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_STREQ(e.what(), "/bin/sh did not answer.");
  }
}

TEST(ExchangeTest, TheCallerMayNameTheLatenessAndEndTheProgramItself) {
  int ended = 0;
  Exchange::Ending ending{"took longer than a minute.", [&](ChildProcess& process) {
                            ++ended;
                            ::kill(process.pid(), SIGKILL);
                            EXPECT_TRUE(process.waitFor(5s));
                          }};
  try {
    Exchange::run(shell("exec sleep 30"), std::nullopt, {300ms, 1024, "x"}, "git diff", ending);
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_STREQ(e.what(), "git diff took longer than a minute.");
  }
  EXPECT_EQ(ended, 1);
}

TEST(ExchangeTest, TooMuchOutputIsRefused) {
  try {
    Exchange::run(shell("head -c 100000 /dev/zero; sleep 30"), std::nullopt,
                  {20s, 4096, "gave more than 4 KiB."}, "xclip");
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_STREQ(e.what(), "xclip gave more than 4 KiB.");
  }
  auto fits = Exchange::run(shell("head -c 4096 /dev/zero"), std::nullopt, {20s, 4096, "x"});
  EXPECT_EQ(fits.output.size(), 4096u);
}

// Large outputs are read in big pieces into room reserved ahead: the limit
// still holds to the byte, and an unbounded caller (git) gets it all.
TEST(ExchangeTest, LargeOutputsKeepTheLimitToTheByte) {
  const size_t limit = size_t{3} << 20;
  struct Case {
    size_t bytes;
    size_t maxOutput;
    bool refused;
  };
  for (const Case& c : {Case{limit, limit, false}, Case{limit + 1, limit, true},
                        Case{size_t{5} << 20, limit, true},
                        Case{size_t{5} << 20, std::numeric_limits<size_t>::max(), false}}) {
    SCOPED_TRACE(c.bytes);
    const std::string script = "head -c " + std::to_string(c.bytes) + " /dev/urandom";
    try {
      auto r = Exchange::run(shell(script), std::nullopt, {20s, c.maxOutput, "gave too much."}, "tool");
      EXPECT_FALSE(c.refused);
      EXPECT_EQ(r.output.size(), c.bytes);
    } catch (const LumedaException& e) {
      EXPECT_TRUE(c.refused);
      EXPECT_STREQ(e.what(), "tool gave too much.");
    }
  }
}

TEST(ExchangeTest, ChildKeepsOnlyItsStandardDescriptors) {
  // A descriptor opened without close-on-exec, as a library might.
  int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  auto r = Exchange::run(shell("ls /proc/$$/fd"), std::nullopt, LIMITS);
  ::close(leaky);
  std::istringstream lines(r.output);
  std::string line, all;
  while (std::getline(lines, line)) all += line + " ";
  EXPECT_EQ(all, "0 1 2 ");
}

TEST(ExchangeTest, ProcessGroupIsAnOption) {
  auto pgid = [](bool own) {
    auto o = shell("cut -d' ' -f5 /proc/$$/stat; echo $$");
    o.ownGroup = own;
    std::istringstream in(Exchange::run(o, std::nullopt, LIMITS).output);
    pid_t group = 0, pid = 0;
    in >> group >> pid;
    return std::make_pair(group, pid);
  };
  auto [group, pid] = pgid(true);
  EXPECT_EQ(group, pid);
  auto [shared, child] = pgid(false);
  EXPECT_EQ(shared, ::getpgrp());
  EXPECT_NE(shared, child);
  // Not a group leader, setsid makes its session without forking, so the
  // program's own exit code comes back.
  ChildProcess::Options o;
  o.argv = {"setsid", "/bin/sh", "-c", "exit 4"};
  o.ownGroup = false;
  o.out = Stream::DISCARD;
  o.err = Stream::DISCARD;
  EXPECT_EQ(Exchange::run(o, std::nullopt, LIMITS).exitCode, 4);
}

TEST(ExchangeTest, ProgramThatCannotStartRaises) {
  ChildProcess::Options o;
  o.argv = {"no-such-program-here"};
  o.program = "/nonexistent/no-such-program-here";
  EXPECT_THROW(Exchange::run(o, std::nullopt, LIMITS), LumedaException);
}

}  // namespace
}  // namespace lumeda
