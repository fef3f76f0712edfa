// One fixed answer through the whole streaming path (event-stream bytes, chat
// events, turn renderer) must print the same bytes however the stream is
// cut: whole, in events of 1 to 7 bytes, and with the stream's bytes fed one
// at a time. The printed bytes are also pinned by a checksum, so a change
// that speeds the path up cannot quietly change what the person sees.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Json.h"
#include "client/ChatEvent.h"
#include "client/SseParser.h"
#include "render/TurnCapture.h"
#include "render/TurnRenderer.h"

namespace lumeda {
namespace {

using E = ChatEvent;

// Every construct the renderer knows, with the awkward cases that a faster
// path could get wrong: escapes a JSON writer makes, control characters,
// wide and combining characters, CR LF line ends, a table that must wrap,
// a table row with an escaped bar, a long line, links and bare URLs.
std::string document() {
  std::string d;
  d += "# A heading with **bold** and `code`\n\n";
  d += "## Second level\n### Third level, *italic* words\n\n";
  d += "Prose with **bold**, __also bold__, *italic*, `a code span`, a [link](https://lumeda.test/a)"
       " and a bare URL https://lumeda.test/path?q=1&r=(2)). End.\n";
  d += "Quotes \"double\" and 'single', a backslash \\ and a tab\there.\r\n";
  d += "Control characters: \x1b[31mred\x1b[0m, bell \x07, delete \x7f, C1 \xc2\x9b.\n";
  d += "Wide: 日本語のテキスト, emoji 😀🎉, combining e\xcc\x81, ideographic\xe3\x80\x80space.\n";
  d += "Not a link: ahttps://lumeda.test/x and [broken](no close, **unclosed and *lone.\n\n";
  d += "- first bullet with `code`\n* second bullet\n+ third bullet\n  - nested bullet\n";
  d += "- [ ] open task\n- [x] done task\n- [X] done too\n\n";
  d += "1. one\n2) two\n10. ten with [a link](https://lumeda.test/ten)\n\n";
  d += "> quoted **text** with https://lumeda.test/quoted\n>\n\n";
  d += "---\n* * *\n___\n\n";
  d += "```cpp\nint main() {\n  return 0;  // **not bold** in code\n}\n```\n";
  d += "~~~\nplain fence\n~~~\n\n";
  d += "| Left | Centre | Right |\n|:---|:---:|---:|\n| a | b | c |\n"
       "| `x \\| y` | **bold** cell | [l](https://lumeda.test/l) |\n\n";
  d += "| Long | Table |\n|---|---|\n| ";
  for (int i = 0; i < 40; ++i) d += "word" + std::to_string(i) + " ";
  d += "| short |\n\n";
  d += "|not a table because|no alignment row|\n| just | rows |\n\n";
  d += "![a chart](/api/attachments/chart.png) and ![](https://lumeda.test/plot.png)\n";
  for (int i = 0; i < 400; ++i) d += "long line " + std::to_string(i) + " **b** `c` ";
  d += "\n\nThe last line has no line feed: **bold at the end**";
  return d;
}

// A text cut into pieces of 1, 2, ... 7, 1, 2, ... bytes, each cut moved back
// to a character boundary (events carry whole characters).
std::vector<std::string> pieces(std::string_view text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t n = 0; at < text.size(); ++n) {
    auto inside = [&](size_t i) {
      return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    size_t end = std::min(text.size(), at + 1 + n % 7);
    while (end > at && inside(end)) --end;
    // A character longer than the piece is taken whole.
    if (end == at) {
      end = at + 1;
      while (inside(end)) ++end;
    }
    out.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

std::string frame(std::string_view event, const JsonNode& data) {
  return "event: " + std::string(event) + "\ndata: " + Json::write(data) + "\n\n";
}

// The stream a server sends for the answer given in these pieces.
std::string stream(const std::vector<std::string>& chunks) {
  std::string s;
  for (const auto& c : chunks) s += frame("chunk", JsonNode{{"text", c}});
  s += frame("answered", Json::obj());
  s += frame("done", JsonNode{{"inputTokens", 10}, {"outputTokens", 20}});
  return s;
}

// The stream's bytes fed `step` at a time through the parser, the events
// into a renderer; what it printed.
std::string printed(const std::string& bytes, size_t step, const Theme& theme, bool osc8) {
  test::TurnCapture out;
  out.columns = 100;
  TurnRenderer renderer(theme, out, "collapsed", Links(osc8, "https://lumeda.test"),
                        [] { return int64_t{0}; });
  SseParser parser([&](const SseFrame& f) { renderer.handle(E::of(f)); });
  for (size_t at = 0; at < bytes.size(); at += step)
    parser.feed(std::string_view(bytes).substr(at, step));
  parser.finish();
  renderer.flush();
  std::string text;
  for (const auto& line : out.folded) text += line + "\n";
  return text;
}

uint64_t fnv1a(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

TEST(StreamedAnswer, SameBytesHoweverTheStreamIsCut) {
  const std::string doc = document();
  const std::string whole = stream({doc});
  const std::string split = stream(pieces(doc));
  for (ColourDepth::Value depth : {ColourDepth::NONE, ColourDepth::TRUE}) {
    Theme theme({}, depth);
    const bool osc8 = depth != ColourDepth::NONE;
    const std::string expected = printed(whole, whole.size(), theme, osc8);
    EXPECT_EQ(printed(whole, 1, theme, osc8), expected) << "whole event, bytes one by one";
    EXPECT_EQ(printed(split, split.size(), theme, osc8), expected) << "events of 1-7 bytes";
    EXPECT_EQ(printed(split, 1, theme, osc8), expected) << "events of 1-7 bytes, bytes one by one";
    EXPECT_EQ(printed(split, 4093, theme, osc8), expected) << "as a socket might cut them";
  }
}

TEST(StreamedAnswer, PrintedBytesArePinned) {
  const std::string doc = document();
  const std::string split = stream(pieces(doc));
  Theme plain({}, ColourDepth::NONE);
  Theme coloured({}, ColourDepth::TRUE);
  const std::string bare = printed(split, 4093, plain, false);
  const std::string painted = printed(split, 4093, coloured, true);
  // Taken from the renderer as it was before its streaming path was made
  // faster; a deliberate change of the rendering updates them.
  EXPECT_EQ(bare.size(), 10900u);
  EXPECT_EQ(fnv1a(bare), 8887849337757686006ull);
  EXPECT_EQ(painted.size(), 25410u);
  EXPECT_EQ(fnv1a(painted), 8923927680971788664ull);
}

}  // namespace
}  // namespace lumeda
