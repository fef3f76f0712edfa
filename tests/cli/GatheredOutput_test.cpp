// Standard output of the print mode: gathered, handed to the descriptor only
// when flushed or full, and nothing lost or reordered on the way.

#include "cli/GatheredOutput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace lumeda {
namespace {

class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    // Room for everything a test writes, so no write waits for the reader.
    EXPECT_GE(::fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20), 1 << 19);
  }
  ~Pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int in() const { return fds_[1]; }
  // Everything written so far.
  std::string drain() {
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    return got;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(GatheredOutput, WrittenWhenFlushedFullOrGone) {
  Pipe pipe;
  std::string expected;
  {
    GatheredOutput out(pipe.in());
    out << "one line\n" << 42 << '\n';
    EXPECT_EQ(pipe.drain(), "") << "small writes wait for a flush";
    out.flush();
    EXPECT_EQ(pipe.drain(), "one line\n42\n");

    // Many small pieces: they go out in buffer-sized writes, in order.
    for (int i = 0; i < 3000; ++i) {
      std::string piece = "piece " + std::to_string(i) + "\n";
      out << piece;
      expected += piece;
    }
    std::string big(GatheredOutput::BUFFER_BYTES * 2 + 17, 'x');
    out.write(big.data(), static_cast<std::streamsize>(big.size()));
    expected += big;
    out << "tail";
    expected += "tail";
    EXPECT_TRUE(out.good());
  }
  EXPECT_EQ(pipe.drain(), expected) << "the rest went out when the stream was destroyed";
}

TEST(GatheredOutput, AFailedWriteMarksTheStream) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  // Writing to a pipe nobody reads fails (the signal is ignored here).
  struct sigaction ignore{}, before{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  {
    GatheredOutput out(fds[1]);
    out << "lost";
    out.flush();
    EXPECT_TRUE(out.bad());
  }
  ::sigaction(SIGPIPE, &before, nullptr);
  ::close(fds[1]);
}

}  // namespace
}  // namespace lumeda
