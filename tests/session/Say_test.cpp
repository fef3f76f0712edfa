// Printing above the prompt: splitting, the transcript, the view and details
// filters, blank-line collapse, and where the line goes.

#include <gtest/gtest.h>

#include <thread>

#include "session/Interactive.h"
#include "SessionFixture.h"

namespace lumeda {
namespace {

const std::string ESC = "\x1b";

using SayTest = test::SessionFixture;

TEST_F(SayTest, EdgeCases) {
  struct Row {
    const char* name;
    std::function<void(Interactive&)> act;
    std::string shown;                   // written to the terminal (no reader: line + LF)
    std::vector<std::string> recorded;   // transcript of the main view, full view
  };
  const std::vector<Row> table = {
      {"two lines and a line feed", [](Interactive& s) { s.say("one\r\ntwo\n"); },
       "one\ntwo\n", {"one", "two"}},
      {"a single line feed is one empty line",
       [](Interactive& s) {
         s.say("x");
         s.say("\n");
         s.say("y");
       },
       "x\n\ny\n", {"x", "", "y"}},
      {"the first blank line is not printed", [](Interactive& s) { s.say("  "); s.say("a"); },
       "a\n", {"a"}},
      {"three blanks print one; colour codes alone are blank",
       [](Interactive& s) {
         s.say("a");
         s.say("");
         s.say(ESC + "[2m" + ESC + "[0m");
         s.say(" \t");
         s.say("b");
       },
       "a\n\nb\n", {"a", "", "b"}},
      {"a full line with details off is only recorded",
       [](Interactive& s) { s.sayEither({"folded"}, {"full"}); }, "folded\n", {"full"}},
      {"a thought's full view with details off is only recorded, laid out when read",
       [](Interactive& s) {
         s.sayThought({"", "▸ Thought for 1.5s"},
                      std::make_shared<ExpandedThought>(ThinkingBlock("deep", 1500), s.theme(),
                                                        80, true));
       },
       "▸ Thought for 1.5s\n", {"▾ Thought for 1.5s", "  │ deep"}},
      {"a thought's full view with details on is printed at once",
       [](Interactive& s) {
         s.unfolded = true;
         s.say("before");
         s.sayThought({"", "▸ Thought for 1.5s"},
                      std::make_shared<ExpandedThought>(ThinkingBlock("deep", 1500), s.theme(),
                                                        80, true));
       },
       "before\n\n▾ Thought for 1.5s\n  │ deep\n",
       {"before", "", "▾ Thought for 1.5s", "  │ deep"}},
      {"a thought said while another session is viewed is only recorded",
       [](Interactive& s) {
         s.unfolded = true;
         s.viewing.store(std::make_shared<const std::string>("s-1"));
         s.sayThought({"▸ Thought"},
                      std::make_shared<ExpandedThought>(ThinkingBlock("deep", -1), s.theme(), 80));
         s.viewing.store(std::make_shared<const std::string>());
       },
       "", {"▾ Thought", "  │ deep"}},
      {"another session's line is only recorded",
       [](Interactive& s) {
         s.say("theirs", View::BOTH, "s-1");
         s.say("ours");
       },
       "ours\n", {"ours"}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    SetUp();
    terminal->take();
    row.act(*session);
    EXPECT_EQ(terminal->take(), row.shown);
    EXPECT_EQ(session->transcript.lines(true, ""), row.recorded);
  }
}

TEST_F(SayTest, DetailsModeAndViewsPickFromTheTranscript) {
  session->sayEither({"folded"}, {"full"});
  session->say("in the session", View::BOTH, "s-1");
  EXPECT_EQ(session->transcript.lines(false, ""), std::vector<std::string>{"folded"});
  EXPECT_EQ(session->transcript.lines(true, "s-1"), std::vector<std::string>{"in the session"});
  // A thought said while folded is not laid out until its view is read.
  auto thought =
      std::make_shared<ExpandedThought>(ThinkingBlock("deep", -1), session->theme(), 80);
  session->sayThought({"▸ Thought"}, thought);
  EXPECT_FALSE(thought->counted());
  session->unfolded = true;
  terminal->take();
  session->sayEither({"f2"}, {"u2"});
  EXPECT_EQ(terminal->take(), "u2\n");
}

TEST_F(SayTest, ThinkingExpandedStartsUnfolded) {
  Config config;
  config.thinking = "expanded";
  make(config);
  EXPECT_TRUE(session->unfolded.load());
  make(Config{});
  EXPECT_FALSE(session->unfolded.load());
  EXPECT_EQ(terminal->written(), "");  // construction prints nothing
}

TEST_F(SayTest, GoesThroughTheReaderOrAboveTheRunningRegion) {
  auto reader = std::make_shared<test::FakeReader>(terminal);
  reader->frame = "> typed";
  reader->frameRows = 1;
  session->setReader(reader);
  terminal->take();
  session->say("line");
  EXPECT_EQ(terminal->take(), "\r" + ESC + "[2Kline\r\n> typed");

  auto live = region();
  live->start(true);
  terminal->take();
  session->say("during the turn");
  std::string out = terminal->take();
  EXPECT_NE(out.find("during the turn\r\n"), std::string::npos);
  EXPECT_EQ(out.find("> typed"), std::string::npos);
  live->stop();
}

// Lines said from four threads while a frame is up and a fifth draws the
// footer: every line whole with the frame after it, no status write inside.
TEST_F(SayTest, ManyThreadsPrintWholeLines) {
  conversation();
  auto reader = std::make_shared<test::FakeReader>(terminal);
  reader->frame = "[frame]";
  reader->frameRows = 1;
  session->setReader(reader);
  session->screen()->openStatus();
  terminal->take();
  std::atomic<bool> done{false};
  std::thread footers([&] {
    for (int i = 0; i < 5000 && !done.load(); ++i) {
      session->sessionCount = i % 3;
      session->footer();
    }
  });
  std::vector<std::thread> sayers;
  for (int t = 0; t < 4; ++t) {
    sayers.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) session->say("t" + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& s : sayers) s.join();
  done = true;
  footers.join();
  const std::string out = terminal->take();
  int32_t lines = 0;
  size_t at = 0;
  const std::string erase = "\r" + ESC + "[2K";
  while ((at = out.find(erase, at)) != std::string::npos) {
    at += erase.size();
    size_t end = out.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    std::string line = out.substr(at, end - at);
    ASSERT_EQ(line.rfind('t', 0), 0u) << line;
    ASSERT_EQ(line.find(ESC), std::string::npos) << line;
    ASSERT_EQ(out.compare(end + 2, 7, "[frame]"), 0);
    ++lines;
  }
  EXPECT_EQ(lines, 4000);
}

}  // namespace
}  // namespace lumeda
