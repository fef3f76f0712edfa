#include "render/Transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace lumeda {
namespace {

using Lines = std::vector<std::string>;

TEST(Transcript, KeepsOnlyTheNewestLinesUpToItsCapacity) {
  Transcript t(3);
  for (const char* s : {"a", "b", "c", "d"}) t.add(s, View::BOTH, "");
  EXPECT_EQ(t.lines(false, ""), (Lines{"b", "c", "d"}));
  EXPECT_EQ(Transcript::CAP, 20000);
}

TEST(Transcript, ShowsEachViewOnlyWhereItBelongs) {
  struct Row {
    View view;
    bool full;
    bool shown;
  };
  const Row rows[] = {
      {View::BOTH, false, true},  {View::BOTH, true, true},    {View::FOLDED, false, true},
      {View::FOLDED, true, false}, {View::FULL, false, false}, {View::FULL, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(static_cast<int>(row.view)) + (row.full ? " full" : " folded"));
    EXPECT_EQ(Transcript::shown(row.view, row.full), row.shown);
    Transcript t(10);
    t.add("x", row.view, "");
    EXPECT_EQ(t.lines(row.full, "").size(), row.shown ? 1u : 0u);
  }
}

TEST(Transcript, FoldedAndFullViewsOfOneTurn) {
  Transcript t(100);
  t.add("You: hi", View::BOTH, "");
  t.add("Thought for 1.0s", View::FOLDED, "");
  t.add("the whole thought", View::FULL, "");
  t.add("Answer", View::BOTH, "");
  EXPECT_EQ(t.lines(false, ""), (Lines{"You: hi", "Thought for 1.0s", "Answer"}));
  EXPECT_EQ(t.lines(true, ""), (Lines{"You: hi", "the whole thought", "Answer"}));
}

TEST(Transcript, KeepsOwnersApartByExactKey) {
  Transcript t(100);
  t.add("main", View::BOTH, "");
  t.add("viewed", View::BOTH, "sess-1");
  t.add("other", View::BOTH, "Sess-1");
  t.add("main again", View::BOTH, "");
  EXPECT_EQ(t.lines(false, ""), (Lines{"main", "main again"}));
  EXPECT_EQ(t.lines(true, "sess-1"), (Lines{"viewed"}));
  EXPECT_EQ(t.lines(true, "sess"), Lines{});
}

TEST(Transcript, CollapsesBlankLinesTheWayTheSessionPrints) {
  struct Row {
    const char* name;
    Lines added;
    Lines expected;
  };
  const std::string colouredNothing = "\x1b[38;5;242m\x1b[0m";
  const Row rows[] = {
      {"leading blank dropped, runs shrink, trailing blank kept",
       {"", "a", "", colouredNothing, "b", "   "},
       {"a", "", "b", "   "}},
      {"only blank lines", {"", " \t", colouredNothing}, {}},
      {"coloured text is not blank", {"", "\x1b[1mx\x1b[22m", ""}, {"\x1b[1mx\x1b[22m", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Transcript t(100);
    for (const std::string& s : row.added) t.add(s, View::BOTH, "");
    EXPECT_EQ(t.lines(false, ""), row.expected);
  }
}

TEST(Transcript, BlankCollapseLooksOnlyAtLinesOfTheSameViewAndOwner) {
  Transcript t(100);
  t.add("a", View::BOTH, "");
  t.add("", View::BOTH, "");
  t.add("full only", View::FULL, "");
  t.add("other owner", View::BOTH, "s");
  t.add("", View::BOTH, "");
  t.add("b", View::BOTH, "");
  EXPECT_EQ(t.lines(false, ""), (Lines{"a", "", "b"}));
}

TEST(Transcript, RecordsFromSeveralThreadsWhileAnotherReads) {
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  Transcript t(5000);
  std::vector<std::thread> writers;
  for (int w = 0; w < kThreads; ++w) {
    writers.emplace_back([&t, w] {
      for (int i = 0; i < kLines; ++i) t.add("w" + std::to_string(w) + "-" + std::to_string(i),
                                             View::BOTH, "");
    });
  }
  for (int i = 0; i < 50; ++i) EXPECT_LE(t.lines(false, "").size(), 5000u);
  for (auto& w : writers) w.join();
  Lines all = t.lines(false, "");
  ASSERT_EQ(all.size(), 5000u);
  // Each writer's surviving lines keep their order.
  std::vector<int> last(kThreads, -1);
  for (const std::string& s : all) {
    int w = s[1] - '0';
    int i = std::stoi(s.substr(3));
    EXPECT_GT(i, last[w]);
    last[w] = i;
  }
}

}  // namespace
}  // namespace lumeda
