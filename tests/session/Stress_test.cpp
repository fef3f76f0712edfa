// Many threads printing above the prompt while the footer is redrawn: every
// line comes out whole with the prompt's frame after it, and no status-area
// write lands inside one.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "SessionFixture.h"

namespace lumeda {
namespace {

using StressTest = test::SessionFixture;

constexpr int THREADS = 4;
constexpr int LINES = 1000;

TEST_F(StressTest, LinesStayWholeWithTheFrameAfterEachWhileTheFooterRedraws) {
  conversation();
  auto reader = std::make_shared<test::FakeReader>(terminal);
  reader->frame = "rule\r\n› half-typed";
  reader->frameRows = 2;
  reader->pieces = true;
  session->setReader(reader);
  session->screen()->openStatus();
  session->footer();
  terminal->take();

  std::atomic<int> sayersLeft{THREADS};
  std::atomic<int> footers{0};
  std::thread redrawer([&] {
    // Bounded: the sayers end long before this many redraws.
    for (int i = 0; i < 1'000'000 && sayersLeft.load() > 0; ++i) {
      session->sessionCount = 1 + i % 2;  // a changed row, so every redraw writes
      session->footer();
      footers.fetch_add(1);
    }
  });
  std::vector<std::thread> sayers;
  for (int t = 0; t < THREADS; ++t) {
    sayers.emplace_back([&, t] {
      for (int n = 0; n < LINES; ++n) session->say("t" + std::to_string(t) + " line " + std::to_string(n));
      sayersLeft.fetch_sub(1);
    });
  }
  for (auto& s : sayers) s.join();
  redrawer.join();

  const std::string out = terminal->take();
  const std::string erase = "\r\x1b[2K\x1b[1A\x1b[2K";
  const std::string frame = "\r\n" + reader->frame;
  std::vector<int> next(THREADS, 0);
  int statusWrites = 0;
  size_t p = 0;
  while (p < out.size()) {
    if (out.compare(p, 2, "\x1b" "7") == 0) {
      const size_t end = out.find("\x1b" "8", p);
      ASSERT_NE(end, std::string::npos) << "a status write without its end at " << p;
      const std::string inner = out.substr(p, end - p);
      ASSERT_EQ(inner.find(" line "), std::string::npos) << "a line inside a status write";
      ASSERT_EQ(inner.find("half-typed"), std::string::npos) << "the frame inside a status write";
      ++statusWrites;
      p = end + 2;
      continue;
    }
    ASSERT_EQ(out.compare(p, erase.size(), erase), 0) << "not a line's start at " << p << ": "
                                                      << out.substr(p, 80);
    p += erase.size();
    const size_t lineEnd = out.find("\r\n", p);
    ASSERT_NE(lineEnd, std::string::npos);
    const std::string line = out.substr(p, lineEnd - p);
    int t = -1;
    int n = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "t%d line %d", &t, &n), 2) << "a broken line: " << line;
    ASSERT_EQ(line, "t" + std::to_string(t) + " line " + std::to_string(n));
    ASSERT_TRUE(t >= 0 && t < THREADS);
    // Each thread's lines in its own order, none lost, none twice.
    ASSERT_EQ(n, next[static_cast<size_t>(t)]) << line;
    ++next[static_cast<size_t>(t)];
    p = lineEnd;
    ASSERT_EQ(out.compare(p, frame.size(), frame), 0) << "no frame after " << line;
    p += frame.size();
  }
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(next[static_cast<size_t>(t)], LINES);
  EXPECT_GT(footers.load(), 0);
  EXPECT_GT(statusWrites, 0);
  EXPECT_EQ(session->transcript.lines(false, "").size(), static_cast<size_t>(THREADS * LINES));
}

// The status row and the session count read the side conversations and the
// pending attachments on other threads while the main thread changes them.
TEST_F(StressTest, SideChatsAndAttachmentsChangeWhileOtherThreadsReadThem) {
  conversation();
  std::atomic<bool> changing{true};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 100'000 && changing.load(); ++i) {
        EXPECT_FALSE(session->statusText().empty());
        session->countSessions(false);  // no model session yet: counts the side conversations
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    session->addAttachment(Attachment(i, "f" + std::to_string(i), {}, i));
    session->addSideChat("agent" + std::to_string(i),
                         std::make_shared<Conversation>(session->api(),
                                                        Workspace("w1", "Home", std::nullopt),
                                                        std::nullopt, "ask"));
    if (i % 100 == 99) session->setAttachments({});
  }
  changing = false;
  for (auto& r : readers) r.join();
  session->countSessions(false);
  EXPECT_EQ(session->sessionCount.load(), 2000);
  EXPECT_EQ(session->sideChats().size(), 2000u);
  EXPECT_TRUE(session->attachments().empty());
}

}  // namespace
}  // namespace lumeda
