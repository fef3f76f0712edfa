// The session's side of the update: release notes, start-up news lines and
// the status row's offer.

#include "update/SessionUpdate.h"

#include <gtest/gtest.h>

#include "session/Interactive.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

std::string lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

std::vector<std::string> shown(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("  line " + std::to_string(i));
  return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ReleaseNotes, KeptLinesAndThePointerToTheRest) {
  Theme theme({}, ColourDepth::NONE);
  const std::vector<std::string> more = {"", "  …and more: " + SessionUpdate::NOTES()};
  struct Row {
    const char* name;
    std::optional<std::string> changelog;
    std::vector<std::string> expected;
  };
  // Markdown keeps a blank line between paragraphs: "line N\n\n" is a paragraph each.
  std::string sixty;
  for (int i = 1; i <= 60; ++i) sixty += "line " + std::to_string(i) + (i == 37 ? "\n\n" : "\n");
  const std::vector<Row> rows = {
      {"none", std::nullopt, {}},
      {"white space", " \n\t\n", {}},
      {"a few lines", "line 1\nline 2\n", shown(1, 2)},
      {"sixty lines, the last blank among the first forty at 38", sixty,
       shown(1, 37) + more},
      {"forty-five lines without a blank", lines(1, 45), shown(1, 40) + more},
      {"exactly forty", lines(1, 40), shown(1, 40)},
      {"forty-one, the only blank second", "line 1\n\n" + lines(2, 40),
       std::vector<std::string>{"  line 1"} + more},
      {"forty-one, a blank first is dropped", "\n\n\n" + lines(1, 41), shown(1, 40) + more},
      {"leading and doubled blanks", "\n\n\nline 1\n\n\n\nline 2\n",
       std::vector<std::string>{"  line 1", "  ", "  line 2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> got = SessionUpdate::releaseNotes(theme, row.changelog, 100);
    EXPECT_EQ(got, row.expected);
  }
}

TEST(ReleaseNotes, RenderedAsMarkdownWithPlainLinks) {
  Theme theme({}, ColourDepth::NONE);
  std::vector<std::string> got = SessionUpdate::releaseNotes(
      theme, "## New\n\n- **Faster** start, see [notes](https://r.example/n)\n", 100);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "  New");
  EXPECT_EQ(got[1], "  ");
  EXPECT_NE(got[2].find("Faster start, see notes (https://r.example/n)"), std::string::npos) << got[2];
  EXPECT_EQ(got[2].find("\x1b]8"), std::string::npos);
}

using SessionNews = test::SessionFixture;

TEST_F(SessionNews, TheSameOfferRedrawsTheFooterOnce) {
  conversation();
  region();
  session->screen()->openStatus();
  terminal->take();
  SessionUpdate::offer(*session, "1.0.55");
  std::string first = terminal->take();
  EXPECT_NE(first.find("update to 1.0.55"), std::string::npos) << first;
  SessionUpdate::offer(*session, "1.0.55");
  EXPECT_EQ(terminal->take(), "");
  SessionUpdate::offer(*session, "1.0.56");
  EXPECT_NE(terminal->take().find("update to 1.0.56"), std::string::npos);
}

}  // namespace
}  // namespace lumeda
