#include "clipboard/ImageChips.h"

#include <gtest/gtest.h>

namespace lumeda {
namespace {

Attachment picture(int64_t id, std::string name = "shot.png") {
  return Attachment(id, std::move(name), "image/png", 86016);
}

TEST(ImageChipsTest, ChipsAreNumberedFromOneInEveryLine) {
  ImageChips chips;
  EXPECT_EQ(chips.add(picture(7), "shot.png", "84 KB"), "[image 1: shot.png · 84 KB]");
  EXPECT_EQ(chips.add(picture(8), "/tmp/b.png", "2 KB"), "[image 2: /tmp/b.png · 2 KB]");
  auto taken = chips.take("look [image 1: shot.png · 84 KB] [image 2: /tmp/b.png · 2 KB] ");
  EXPECT_EQ(taken.text, "look");
  EXPECT_EQ(taken.pictures, (std::vector<Attachment>{picture(7), picture(8, "shot.png")}));
  EXPECT_EQ(chips.add(picture(9), "c.png", "1 KB"), "[image 1: c.png · 1 KB]");
  // A label from outside cannot bring control characters into the line.
  EXPECT_EQ(chips.add(picture(10), "a\x1b[2Jb.png", "1 KB"), "[image 2: a\u241b[2Jb.png · 1 KB]");
}

TEST(ImageChipsTest, TakeTable) {
  const std::string c1 = "[image 1: a.png · 1 KB]", c2 = "[image 2: b.png · 2 KB]";
  struct Case {
    std::string what, line, text;
    std::vector<int64_t> pictures, dropped;
  };
  const Case cases[] = {
      {"only chips", c1 + " " + c2 + " ", "", {1, 2}, {}},
      {"blanks around a chip become one", "look at  " + c1 + "  please", "look at please", {1}, {2}},
      {"tabs too", "a\t" + c1 + "\t \tb", "a b", {1}, {2}},
      {"chip at the start and end", c1 + " middle " + c2, "middle", {1, 2}, {}},
      {"a chip written twice", c1 + " x " + c1, "x", {1}, {2}},
      {"a chip typed by hand counts", "see [image 2: b.png · 2 KB]", "see", {2}, {1}},
      {"no chip: the line unchanged", "def f():\n    return 1  ", "def f():\n    return 1  ", {}, {1, 2}},
      {"a chip keeps the rest's indentation", "def f():\n    return 1 " + c1, "def f():\n    return 1", {1}, {2}},
      {"a similar text is no chip", "[image 1: a.png · 1 KB", "[image 1: a.png · 1 KB", {}, {1, 2}},
      {"empty line", "", "", {}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageChips chips;
    chips.add(picture(1, "a.png"), "a.png", "1 KB");
    chips.add(picture(2, "b.png"), "b.png", "2 KB");
    auto taken = chips.take(c.line);
    EXPECT_EQ(taken.text, c.text);
    std::vector<int64_t> pictures, dropped;
    for (const auto& a : taken.pictures) pictures.push_back(a.id());
    for (const auto& a : taken.dropped) dropped.push_back(a.id());
    EXPECT_EQ(pictures, c.pictures);
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_TRUE(chips.attachments().empty());
  }
}

TEST(ImageChipsTest, EndingAtTable) {
  ImageChips chips;
  const std::string chip = chips.add(picture(1), "é.png", "1 KB");
  const size_t n = chip.size();  // bytes: the chip holds "·" and "é"
  struct Case {
    std::string what, line;
    size_t cursor;
    std::optional<size_t> count;
  };
  const Case cases[] = {
      {"right after the chip", "x " + chip, 2 + n, n},
      {"after the chip and its blank", "x " + chip + " ", 3 + n, n + 1},
      {"two blanks after: none", "x " + chip + "  ", 4 + n, std::nullopt},
      {"at the start of the line", chip + " y", n, n},
      {"inside the chip", "x " + chip, 1 + n, std::nullopt},
      {"past the end", chip, n + 1, std::nullopt},
      {"empty line", "", 0, std::nullopt},
      {"cursor after one blank only", " ", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto found = chips.endingAt(c.line, c.cursor);
    EXPECT_EQ(found ? std::optional<size_t>(found->second) : std::nullopt, c.count);
    if (found) {
      EXPECT_EQ(found->first, chip);
    }
  }
}

TEST(ImageChipsTest, RemoveAndUnnamedAttachments) {
  ImageChips chips;
  const std::string chip = chips.add(picture(1), "p.png", "1 KB");
  Attachment notes(2, "notes.txt", "text/plain", 300);
  EXPECT_EQ(chips.unnamedAttachments({picture(1), notes}), std::vector<Attachment>{notes});
  EXPECT_EQ(chips.remove(chip), picture(1));
  EXPECT_EQ(chips.remove(chip), std::nullopt);
  EXPECT_EQ(chips.unnamedAttachments({picture(1), notes}), (std::vector<Attachment>{picture(1), notes}));
  // A chip registered again gets the new attachment.
  ImageChips again;
  again.add(picture(1), "p.png", "1 KB");
  again.take("");
  again.add(picture(5), "p.png", "1 KB");
  EXPECT_EQ(again.attachments(), std::vector<Attachment>{picture(5)});
}

}  // namespace
}  // namespace lumeda
