#include "render/Transcript.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumeda {
namespace {

using Lines = std::vector<std::string>;

// Lines laid out only when asked, noting how often they were.
class Block : public Transcript::Later {
 public:
  Block(Lines lines, size_t bytes = 10) : lines_(std::move(lines)), bytes_(bytes) {}
  Lines lines() const override {
    ++laidOut;
    return lines_;
  }
  size_t count() const override {
    ++counts;
    return lines_.size();
  }
  bool counted() const override { return known; }
  size_t size() const override { return bytes_; }

  mutable std::atomic<int> laidOut{0}, counts{0};
  bool known = false;

 private:
  const Lines lines_;
  const size_t bytes_;
};

Lines numbered(const std::string& name, int n) {
  Lines out;
  for (int i = 0; i < n; ++i) out.push_back(name + std::to_string(i));
  return out;
}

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

// A block recorded to be laid out later reads back, in both views and under
// the capacity, exactly as its lines recorded one by one.
TEST(Transcript, ABlockLaidOutLaterReadsAsItsLinesAddedOneByOne) {
  struct Item {
    Lines lines;
    View view;
    bool block;  // recorded as one block laid out later
    bool known = false;  // its count known when recorded
    size_t bytes = 10;
  };
  struct Row {
    const char* name;
    int32_t cap;
    std::vector<Item> items;
  };
  const Row rows[] = {
      {"well under the capacity",
       100,
       {{{"You: hi"}, View::BOTH, false},
        {{"▸ Thought"}, View::FOLDED, false},
        {{"", "▾ Thought", "  │ a", "  │ b"}, View::FULL, true},
        {{"Answer"}, View::BOTH, false}}},
      {"the block's oldest lines go with the capacity",
       5,
       {{{"old"}, View::BOTH, false},
        {numbered("t", 6), View::FULL, true},
        {{"a1", "a2"}, View::BOTH, false}}},
      {"a block counted when recorded pushes older lines out at once",
       4,
       {{{"old1", "old2"}, View::BOTH, false},
        {numbered("t", 3), View::FULL, true, true},
        {{"after"}, View::BOTH, false}}},
      {"a block larger than the capacity keeps only its end",
       3,
       {{{"x"}, View::BOTH, false}, {numbered("t", 8), View::FULL, true}}},
      {"blocks whose text outgrows the bound are counted and let go",
       4,
       {{numbered("first", 3), View::FULL, true, false, 900},
        {{"between"}, View::BOTH, false},
        {numbered("second", 3), View::FULL, true, false, 900},
        {{"end"}, View::FOLDED, false}}},
      {"blank lines collapse across a block's edges",
       50,
       {{{"a", ""}, View::BOTH, false},
        {{"", "t", ""}, View::FULL, true},
        {{"", "b"}, View::BOTH, false}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Transcript lazy(row.cap), eager(row.cap);
    for (const Item& item : row.items) {
      for (const std::string& line : item.lines) eager.add(line, item.view, "");
      if (!item.block) {
        for (const std::string& line : item.lines) lazy.add(line, item.view, "");
        continue;
      }
      auto block = std::make_shared<Block>(item.lines, item.bytes);
      block->known = item.known;
      lazy.add(block, item.view, "");
    }
    for (bool full : {false, true}) {
      SCOPED_TRACE(full ? "full view" : "folded view");
      EXPECT_EQ(lazy.lines(full, ""), eager.lines(full, ""));
    }
  }
}

TEST(Transcript, ABlockIsLaidOutOnlyWhenItsViewIsRead) {
  Transcript t(100);
  auto block = std::make_shared<Block>(Lines{"▾ Thought", "  │ deep"});
  t.add("▸ Thought", View::FOLDED, "");
  t.add(block, View::FULL, "");
  t.add("after", View::BOTH, "");
  EXPECT_EQ(block->laidOut.load(), 0);
  EXPECT_EQ(block->counts.load(), 0);
  EXPECT_EQ(t.lines(false, ""), (Lines{"▸ Thought", "after"}));
  EXPECT_EQ(block->laidOut.load(), 0);
  EXPECT_EQ(t.lines(true, ""), (Lines{"▾ Thought", "  │ deep", "after"}));
  EXPECT_EQ(t.lines(true, "other"), Lines{});
  EXPECT_EQ(block->laidOut.load(), 1);
}

// The text kept for later is bounded as the lines are: once older blocks
// that are not laid out hold more than the bound, the oldest are counted and
// those beyond the capacity are let go. The newest is not counted, however
// large: its text is the last turn's, kept anyway.
TEST(Transcript, TextKeptForLaterIsLetGoWithTheCapacity) {
  const int32_t cap = 10;
  const size_t bound = cap * Transcript::LATER_BYTES_PER_LINE;
  Transcript t(cap);
  auto huge = std::make_shared<Block>(numbered("h", 3), 100 * bound);
  t.add(huge, View::FULL, "");
  EXPECT_EQ(huge->counts.load(), 0);
  std::vector<std::weak_ptr<Block>> blocks;
  for (int i = 0; i < 20; ++i) {
    auto block = std::make_shared<Block>(numbered("b" + std::to_string(i) + "-", 6), bound / 2);
    blocks.push_back(block);
    t.add(block, View::FULL, "");
  }
  EXPECT_EQ(huge.use_count(), 1);
  // The newest, two older ones within the bound, and two counted ones whose
  // lines reach into the capacity.
  int kept = 0;
  for (const auto& b : blocks) kept += b.expired() ? 0 : 1;
  EXPECT_LE(kept, 5);
  EXPECT_FALSE(blocks.back().expired());
  const Lines all = t.lines(true, "");
  ASSERT_EQ(all.size(), static_cast<size_t>(cap));
  EXPECT_EQ(all.front(), "b18-2");
  EXPECT_EQ(all.back(), "b19-5");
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
