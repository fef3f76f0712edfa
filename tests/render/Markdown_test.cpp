#include "render/Markdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/Text.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

// Sequences at the 256-colour depth with the default colours.
const std::string R = "\x1b[0m";
std::string A(const std::string& s) { return "\x1b[38;5;68m" + s + R; }   // accent
std::string M(const std::string& s) { return "\x1b[38;5;242m" + s + R; }  // muted
std::string S(const std::string& s) { return "\x1b[38;5;36m" + s + R; }   // success
std::string C(const std::string& s) { return "\x1b[38;5;141m" + s + R; }  // code
std::string B(const std::string& s) { return "\x1b[1m" + s + "\x1b[22m"; }
std::string I(const std::string& s) { return "\x1b[3m" + s + "\x1b[23m"; }
std::string U(const std::string& s) { return "\x1b[4m" + s + "\x1b[24m"; }
std::string LINK(const std::string& s) { return U(A(s)); }

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A renderer with a width the test controls. The environment is read when
// the renderer is made, so WSL and HOME are pinned first.
struct Renderer {
  explicit Renderer(ColourDepth depth, bool osc8 = false,
                    std::optional<std::string> server = std::nullopt)
      : theme({}, depth), md(theme, [this] { return width; }, Links(osc8, std::move(server))) {}
  test::EnvGuard wsl{"WSL_DISTRO_NAME", std::nullopt};
  test::EnvGuard home{"HOME", "/home/me"};
  Theme theme;
  int width = 80;
  Markdown md;
};

std::string renderPlain(std::string_view text, int width = 80) {
  Renderer r(ColourDepth::NONE);
  r.width = width;
  return r.md.render(text);
}

std::vector<std::string> linesOf(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t lf = out.find('\n', start);
    if (lf == std::string::npos) lf = out.size();
    lines.push_back(out.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

TEST(Markdown, DrawsTheTableExample) {
  std::string out = renderPlain("| Name | Size |\n|:-----|-----:|\n| a.txt | 12 |\n");
  EXPECT_EQ(out,
            "┌───────┬──────┐\n"
            "│ Name  │ Size │\n"
            "├───────┼──────┤\n"
            "│ a.txt │   12 │\n"
            "└───────┴──────┘\n");
}

TEST(Markdown, LineRules) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const std::string rule30 = M(repeat("─", 30));
  const Case cases[] = {
      {"fence with language", "```python\n  x = 1\n```\nafter",
       "  " + M("python") + "\n  " + C("  x = 1") + "\n\nafter\n"},
      {"fence without language", "```\ncode\n```\n", "\n  " + C("code") + "\n\n"},
      {"tilde closes backquotes", "```\n| a | b |\n~~~ trailing words\n# H",
       "\n  " + C("| a | b |") + "\n\n" + B(A("H")) + "\n"},
      {"fence language is trimmed", "~~~   sh  \nls\n~~~", "  " + M("sh") + "\n  " + C("ls") + "\n\n"},
      {"heading 1", "# Title *x*", B(A("Title " + I("x"))) + "\n"},
      {"heading 2", "##\tTwo", B(A("Two")) + "\n"},
      {"heading 3", "### Three", B("Three") + "\n"},
      {"heading 6", "###### Six", B("Six") + "\n"},
      {"heading 7 is text", "####### Seven", "####### Seven\n"},
      {"hash without blank is text", "#Tag", "#Tag\n"},
      {"indented heading", "  # Deep", B(A("Deep")) + "\n"},
      {"dash rule", "---", rule30 + "\n"},
      {"spaced star rule", "* * *", rule30 + "\n"},
      {"underscore rule with tail blanks", "_ _  _   ", rule30 + "\n"},
      {"two dashes are text", "--", "--\n"},
      {"mixed marks are text", "-*-", "-*-\n"},
      {"bullet dash", "- item", "  " + A("•") + " item\n"},
      {"bullet star", "* item", "  " + A("•") + " item\n"},
      {"bullet plus", "+ item", "  " + A("•") + " item\n"},
      {"indented bullet", "  - item", "    " + A("•") + " item\n"},
      {"tab indented bullet", "\t- item", "   " + A("•") + " item\n"},
      {"bullet holding a dash", "- - x", "  " + A("•") + " - x\n"},
      {"marker without blank", "-item", "-item\n"},
      {"empty box", "- [ ] todo", "  " + A("☐") + " todo\n"},
      {"ticked box", "- [x] done", "  " + S("☑") + " done\n"},
      {"ticked box capital", "* [X] done", "  " + S("☑") + " done\n"},
      {"box without text after it", "- [x]", "  " + A("•") + " [x]\n"},
      {"numbered with paren", "1) one", "  " + A("1.") + " one\n"},
      {"numbered keeps zeros", "  007. seven", "    " + A("007.") + " seven\n"},
      {"number without blank", "1.x", "1.x\n"},
      {"quote", "> said **so**", M("│ ") + M("said " + B("so")) + "\n"},
      {"quote keeps second mark", ">> # x", M("│ ") + M("> # x") + "\n"},
      {"blank line", "   \t ", "\n"},
      {"plain keeps indent", "   text", "   text\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer r(ColourDepth::INDEXED);
    r.width = 30;
    EXPECT_EQ(r.md.render(c.input), c.expected);
  }
}

TEST(Markdown, RuleLengthFollowsWidthClamped) {
  for (auto [width, length] : {std::pair{5, 10}, {10, 10}, {47, 47}, {80, 80}, {300, 80}}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(renderPlain("***", width), repeat("─", length) + "\n");
  }
}

TEST(Markdown, InlineRules) {
  struct Case {
    const char* input;
    std::string expected;
  };
  const Case cases[] = {
      {"**bold `code`**", B("bold " + C("code"))},
      {"__bold__ and **[l](http://x.io/a)**", B("bold") + " and " + B(LINK("l") + " (http://x.io/a)")},
      {"*it `c`*", I("it `c`")},
      {"*it **b***", "*it " + B("b") + "*"},
      {"* not*", "* not*"},
      {"*not *", "*not *"},
      {"a*b*c", "a" + I("b") + "c"},
      {"**", "**"},
      {"**x", "**x"},
      {"a_b_c and _x_", "a_b_c and _x_"},
      {"`unclosed", "`unclosed"},
      {"``", C("")},
      {"`**no bold**`", C("**no bold**")},
      {"[label](http://x.io/a)", LINK("label") + " (http://x.io/a)"},
      {"[**l**](http://x.io)", LINK("**l**") + " (http://x.io)"},
      {"[](http://x.io)", "[](" + LINK("http://x.io") + ")"},
      {"[a b](http://x.io/a b)", "[a b](" + LINK("http://x.io/a") + " b)"},
      {"[x]", "[x]"},
      {"see https://example.com.", "see " + LINK("https://example.com") + "."},
      {"https://e.io/a,;:!?]", LINK("https://e.io/a") + ",;:!?]"},
      {"(https://en.wikipedia.org/wiki/Foo_(bar))",
       "(" + LINK("https://en.wikipedia.org/wiki/Foo_(bar)") + ")"},
      {"<https://e.io/x>", "<" + LINK("https://e.io/x") + ">"},
      {"\"https://e.io/q\"'", "\"" + LINK("https://e.io/q") + "\"'"},
      {"xhttps://example.com", "xhttps://example.com"},
      {"9http://example.com", "9http://example.com"},
      {"éhttps://example.com", "éhttps://example.com"},
      {"-https://e.io", "-" + LINK("https://e.io")},
      {"http://a", "http://a"},
      {"http://ab", LINK("http://ab")},
      {"http://é", "http://é"},  // eight characters in nine bytes
      {"http://éé", LINK("http://éé")},
      {"ftp://example.com", "ftp://example.com"},
      {"見てhttps://example.com\u3000次", "見てhttps://example.com\u3000次"},
      {"見て https://example.com/路\u3000次。", "見て " + LINK("https://example.com/路") + "\u3000次。"},
      {"https://e.io/a\u2003b \u00a0https://e.io/c\u00a0d",
       LINK("https://e.io/a") + "\u2003b \u00a0" + LINK("https://e.io/c") + "\u00a0d"},
      {"\\*no escape*", "\\" + I("no escape")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Renderer r(ColourDepth::INDEXED);
    EXPECT_EQ(r.md.renderInline(c.input), c.expected);
  }
}

// Plain text around a construct, with the letters that only sometimes begin
// one ("h", "_"), moves it to every place in a block of sixteen bytes and to
// the very end of the text: it is found wherever it lies.
TEST(Markdown, InlineRulesFindAConstructAtEveryPlace) {
  struct Case {
    const char* input;
    std::string expected;
  };
  const Case cases[] = {
      {"**b**", B("b")},
      {"__b__", B("b")},
      {"`c`", C("c")},
      {"*i*", I("i")},
      {"[l](http://x.io/a)", LINK("l") + " (http://x.io/a)"},
      {"https://e.io/x", LINK("https://e.io/x")},
  };
  const std::string words = "wh_ich ht th_e shell hat the_re oh_ hth";
  for (const auto& c : cases) {
    for (size_t n = 0; n <= words.size(); ++n) {
      for (const std::string tail : {"", " h_ ht"}) {
        const std::string before = words.substr(0, n) + " ";
        SCOPED_TRACE(before + c.input + tail);
        Renderer r(ColourDepth::INDEXED);
        EXPECT_EQ(r.md.renderInline(before + c.input + tail), before + c.expected + tail);
      }
    }
  }
}

TEST(Markdown, InlineAppliesNoLineRules) {
  Renderer r(ColourDepth::NONE);
  EXPECT_EQ(r.md.renderInline("# not a heading"), "# not a heading");
  EXPECT_EQ(r.md.renderInline("| a | b |"), "| a | b |");
  EXPECT_EQ(r.md.renderInline("- [x](/p)"), "- x (/p)");
  ASSERT_EQ(r.md.found().size(), 1u);
}

TEST(Markdown, RemembersLinksOnceWithFirstLabelAndServer) {
  Renderer r(ColourDepth::NONE, false, "https://srv.io");
  std::string out = r.md.render(
      "[docs](/docs/a) and [again](/docs/a)\n"
      "[cdn](//cdn.io/x) https://srv.io/docs/a\n"
      "| `~/notes/x.md` | [cell](rel/path) |\n|---|---|\n"
      "`relative/file.txt` `/etc/hosts` `/etc`\n");
  Markdown::Found expected = {
      {"docs", "https://srv.io/docs/a"},
      {"cdn", "//cdn.io/x"},
      {"~/notes/x.md", "file:///home/me/notes/x.md"},
      {"cell", "rel/path"},
      {"/etc/hosts", "file:///etc/hosts"},
  };
  EXPECT_EQ(r.md.found(), expected);
  EXPECT_NE(out.find("docs (https://srv.io/docs/a) and again (https://srv.io/docs/a)"),
            std::string::npos);
  // A code span that names a file is written as a link, the others as code.
  EXPECT_NE(out.find("/etc/hosts (file:///etc/hosts)"), std::string::npos);
  EXPECT_NE(out.find("relative/file.txt /etc/hosts (file:///etc/hosts) /etc\n"),
            std::string::npos);
}

TEST(Markdown, Osc8LinksAndCodeSpans) {
  Renderer r(ColourDepth::INDEXED, true, "https://srv.io");
  EXPECT_EQ(r.md.renderInline("[p](/x) `/etc/hosts`"),
            "\x1b]8;;https://srv.io/x\x1b\\" + LINK("p") + "\x1b]8;;\x1b\\ " +
                "\x1b]8;;file:///etc/hosts\x1b\\" + C("/etc/hosts") + "\x1b]8;;\x1b\\");
}

TEST(Markdown, CodeSpanUnderWslLinksThroughTheShareHost) {
  test::EnvGuard wsl("WSL_DISTRO_NAME", "Deb");
  Theme theme({}, ColourDepth::NONE);
  Markdown md(theme, [] { return 80; }, Links(false, std::nullopt));
  md.renderInline("`/mnt/c/tmp/x.log` `/home/me/x.md`");
  Markdown::Found expected = {{"/mnt/c/tmp/x.log", "file:///C:/tmp/x.log"},
                              {"/home/me/x.md", "file://wsl.localhost/Deb/home/me/x.md"}};
  EXPECT_EQ(md.found(), expected);
}

const std::string kDocument =
    "# Report\r\n"
    "Intro with **bold**, *it* and `code`, see https://example.com/a_(b).\n"
    "\n"
    "| Col | Value |\n"
    "|:---:|------:|\n"
    "| `a\\|b` | [x](http://x.io/é) |\n"
    "| long long long long words in this cell | 2 | extra |\n"
    "after table\n"
    "```cpp\n"
    "| not a row |\n"
    "int main() {}\n"
    "```\n"
    "- [ ] task é ü 漢字 😀\n"
    "  1) nested\n"
    "> quote\n"
    "---\n"
    "| tail | row |\n"
    "|---|---|\n"
    "| last | one |";

TEST(Markdown, StreamingGivesTheSameResultForEverySplit) {
  Renderer whole(ColourDepth::INDEXED, true);
  whole.width = 40;
  const std::string expected = whole.md.render(kDocument);
  ASSERT_NE(expected.find("┌"), std::string::npos);

  auto streamed = [&](const std::vector<std::string>& pieces) {
    Renderer r(ColourDepth::INDEXED, true);
    r.width = 40;
    std::string out;
    for (const auto& p : pieces) out += r.md.feed(p);
    out += r.md.finish();
    EXPECT_EQ(r.md.found(), whole.md.found());
    return out;
  };
  std::vector<std::string> bytes, lines;
  for (char c : kDocument) bytes.emplace_back(1, c);
  for (size_t start = 0; start < kDocument.size();) {
    size_t lf = kDocument.find('\n', start);
    size_t end = lf == std::string::npos ? kDocument.size() : lf + 1;
    lines.push_back(kDocument.substr(start, end - start));
    start = end;
  }
  EXPECT_EQ(streamed(bytes), expected);
  EXPECT_EQ(streamed(lines), expected);
  for (size_t cut = 0; cut <= kDocument.size(); ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(streamed({kDocument.substr(0, cut), kDocument.substr(cut)}), expected);
  }
}

TEST(Markdown, FeedReturnsOnlyCompletedLines) {
  Renderer r(ColourDepth::NONE);
  EXPECT_EQ(r.md.feed("# Hea"), "");
  EXPECT_EQ(r.md.feed("d\r\nsecond li"), "Head\n");
  EXPECT_EQ(r.md.feed("ne"), "");
  EXPECT_EQ(r.md.finish(), "second line\n");
  EXPECT_EQ(r.md.finish(), "");
  // A last line with a carriage return and no line feed loses the return.
  EXPECT_EQ(r.md.feed("tail\r"), "");
  EXPECT_EQ(r.md.finish(), "tail\n");
}

// A text fed in the given pieces to a renderer that gives long lines out in
// pieces from `from` bytes on; `early` tells whether some output came before
// the line feed that ended it.
struct Pieces {
  std::string out;
  Markdown::Found found;
  bool early = false;
};
Pieces inPieces(const std::vector<std::string_view>& pieces, size_t from) {
  Renderer r(ColourDepth::INDEXED, true, "https://lumeda.example");
  r.md.piecesFrom(from);
  Pieces got;
  for (std::string_view p : pieces) {
    std::string out = r.md.feed(p);
    got.early = got.early || (!out.empty() && !out.ends_with('\n'));
    got.out += out;
  }
  got.out += r.md.finish();
  got.found = r.md.found();
  return got;
}

// Equal texts, or where they first differ (long texts are not printed whole).
::testing::AssertionResult sameText(std::string_view got, std::string_view expected) {
  const size_t at = static_cast<size_t>(
      std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin());
  if (at == got.size() && at == expected.size()) return ::testing::AssertionSuccess();
  auto near = [at](std::string_view s) {
    const size_t from = at > 60 ? at - 60 : 0;
    return ::testing::PrintToString(std::string(s.substr(from, 120)));
  };
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << expected.size()
                                       << ", first difference at " << at << ":\n  " << near(got)
                                       << "\n  " << near(expected);
}

std::string renderWhole(std::string_view text, Markdown::Found* found = nullptr) {
  Renderer r(ColourDepth::INDEXED, true, "https://lumeda.example");
  std::string out = r.md.render(text);
  if (found) *found = r.md.found();
  return out;
}

std::vector<std::string_view> cutEvery(std::string_view text, size_t size) {
  std::vector<std::string_view> pieces;
  for (size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
  return pieces;
}

// Random paragraph lines of every inline construct, closed or not, with
// characters of several bytes and controls, after lines of every kind, cut
// anywhere: the pieces joined are the bytes of the whole line rendered at
// once, and the same links are found in the same order.
TEST(Markdown, ALongLineInPiecesIsTheWholeLine) {
  const std::vector<std::string> parts = {
      "word ", "the shell ", "**bold words** ", "__bold__ ", "`code_span()` ", "*quietly* ",
      "[the docs](https://lumeda.example/docs/0) ", "[rel](/p/q) ", "https://lumeda.example/page/1 ",
      "(http://a.io/(x)) ", "`/tmp/file.txt` ", "http://x ", "`", "**", "__", "*", "_", "[", "]",
      "](", "(", ")", "h", "ht", "http", "https://", "\t", "  ", "é ", "漢字", "\u3000", "x*y",
      "\x1b[31m", "\r", "\xff", "\xe6\xbc", ".", "]",
  };
  const std::vector<std::string> before = {
      "", "  ", "text\n", "| a | b |\n|---|---|\n| 1 | 2 |\n", "# Head\n", "```\nco de\n```\n",
      "- - - -", "---x ", "1234567", "12) ", "> ", "- ", "## ", "| ",
  };
  const std::vector<std::string> after = {"", "\n", "\r\n", "\nnext line\n", "\n| c |\n"};
  std::mt19937 random(34);
  auto pick = [&random](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  size_t early = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = before[pick(before.size())];
    for (size_t n = 20 + pick(200); n > 0; --n) text += parts[pick(parts.size())];
    text += after[pick(after.size())];
    std::vector<std::string_view> pieces;
    for (size_t at = 0; at < text.size();) {
      const size_t size = 1 + pick(pick(4) == 0 ? 300 : 20);
      pieces.push_back(std::string_view(text).substr(at, size));
      at += size;
    }
    const size_t from = std::vector<size_t>{1, 9, 40, 200}[pick(4)];
    SCOPED_TRACE(::testing::Message() << "round " << round << " from " << from << ": " << text);
    Markdown::Found found;
    const std::string expected = renderWhole(text, &found);
    const Pieces got = inPieces(pieces, from);
    ASSERT_TRUE(sameText(got.out, expected));
    ASSERT_EQ(got.found, found);
    early += got.early;
  }
  EXPECT_GT(early, 100u);
}

// Only a plain paragraph line comes in pieces, once its start says it is
// one; the others wait for their end as before.
TEST(Markdown, WhichLinesComeInPieces) {
  const std::string words = repeat("some words and **more** words ", 20);
  struct Case {
    std::string text;
    bool early;
  };
  const std::vector<Case> cases = {
      {words, true},
      {"   " + words, true},
      {"#hashtag " + words, true},
      {"---x " + words, true},
      {"12345 " + words, true},
      {"# " + words, false},
      {"- " + words, false},
      {"* " + words, false},
      {"12. " + words, false},
      {"> " + words, false},
      {"| " + words, false},
      {"```" + words, false},
      {"```\n" + words, false},
      {"- - - - - - - - - - - - - - - - - - - - - - - - - " + words, false},
      {std::string(600, '*') + words, true},
      {std::string(600, '7') + words, true},
      {"`" + words, false},
      {"[" + words, false},
      {"\x1b" + words, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const Pieces got = inPieces(cutEvery(c.text, 7), 16);
    EXPECT_TRUE(sameText(got.out, renderWhole(c.text)));
    EXPECT_EQ(got.early, c.early);
  }
}

// A line of a megabyte comes out as it arrives, each piece a small part of
// it, and the work stays linear also when its start keeps a construct open
// to the end.
TEST(Markdown, ALongLineInPiecesStaysSmallAndLinear) {
  const size_t mb = 1 << 20;
  const std::string prose =
      repeat("The shell with **bold words** and `code_span()` see [the docs](https://x.io/d) at "
             "https://x.io/page *quietly*. ",
             mb / 100);
  {
    Renderer r(ColourDepth::INDEXED, true);
    r.md.piecesFrom(Markdown::LONG_LINE);
    size_t fed = 0, firstOut = 0, largest = 0;
    std::string out;
    for (std::string_view p : cutEvery(prose, 1000)) {
      std::string piece = r.md.feed(p);
      fed += p.size();
      if (!piece.empty() && firstOut == 0) firstOut = fed;
      largest = std::max(largest, piece.size());
      out += piece;
    }
    out += r.md.finish();
    EXPECT_TRUE(sameText(out, renderWhole(prose)));
    EXPECT_GT(firstOut, 0u);
    EXPECT_LE(firstOut, 4 * Markdown::LONG_LINE);
    EXPECT_LE(largest, 8 * Markdown::LONG_LINE);
  }
  for (const std::string open : {"`", "**", "*x", "[", "[a](", "http://x.io/"}) {
    SCOPED_TRACE(open);
    const std::string text = open + prose;
    auto start = std::chrono::steady_clock::now();
    const Pieces got = inPieces(cutEvery(text, 1000), Markdown::LONG_LINE);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(sameText(got.out, renderWhole(text)));
    EXPECT_LT(seconds, 30.0);
  }
}

TEST(Markdown, TableRowsWaitForTheirEnd) {
  Renderer r(ColourDepth::NONE);
  EXPECT_EQ(r.md.feed("| a | b |\n"), "");
  EXPECT_EQ(r.md.feed("|---|---|\n| 1 | 2 |\n"), "");
  EXPECT_EQ(r.md.feed("next"), "");
  EXPECT_EQ(r.md.feed("\n"),
            "┌───┬───┐\n│ a │ b │\n├───┼───┤\n│ 1 │ 2 │\n└───┴───┘\nnext\n");
  // The fence line draws the waiting rows before it opens.
  EXPECT_EQ(r.md.feed("| x |\n```\n"), "| x |\n\n");
}

// In colour the frame is muted and the header bold, on lines that fit and
// on the lines of a wrapped row alike.
TEST(Markdown, ColouredTableWithAWrappedRow) {
  Renderer r(ColourDepth::INDEXED);
  r.width = 12;
  EXPECT_EQ(r.md.render("| h | i |\n|:-:|--:|\n| **b** | 1 |\n| 1 2 3 4 5 | x |\n"),
            M("┌───────┬───┐") + "\n" +                                            //
                M("│") + " " + B("  h  ") + " " + M("│") + " " + B("i") + " " + M("│") + "\n" +  //
                M("├───────┼───┤") + "\n" +                                        //
                M("│") + "   " + B("b") + "   " + M("│") + " 1 " + M("│") + "\n" +        //
                M("│") + " 1 2 3 " + M("│") + " x " + M("│") + "\n" +                      //
                M("│") + "  4 5  " + M("│") + "   " + M("│") + "\n" +                      //
                M("└───────┴───┘") + "\n");
}

TEST(Markdown, FinishClosesAnOpenFence) {
  Renderer r(ColourDepth::NONE);
  EXPECT_EQ(r.md.render("```\nstill code"), "\n  still code\n");
  EXPECT_EQ(r.md.render("# Heading\n| a |\n|--|"), "Heading\n┌───┐\n│ a │\n└───┘\n");
}

TEST(Markdown, TablesPrintedAsText) {
  struct Case {
    const char* name;
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"single row", "| a | b |", "| a | b |\n"},
      {"no alignment row", "| a | b |\n| c | d |\nx", "| a | b |\n| c | d |\nx\n"},
      {"alignment cell with text", "  | a |\n| -- | x |", "  | a |\n| -- | x |\n"},
      {"blank alignment row", "| a |\n||", "| a |\n||\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(renderPlain(c.input), c.expected);
  }
}

// Rows are padded to the widest row, so a short crafted answer could ask for
// a drawing of billions of cells; such a table comes out as its raw rows.
TEST(Markdown, HugeTablesArePrintedAsText) {
  std::string header;
  for (int c = 0; c < 2000; ++c) header += "|a";
  header += "|";
  std::string text = header + "\n|-|\n";
  for (int r = 0; r < 501; ++r) text += "|b|\n";  // 502 rows of 2000 columns: over a million
  std::string out = renderPlain(text);
  EXPECT_EQ(out, text);

  // Wide but short is still drawn.
  EXPECT_EQ(renderPlain(header + "\n|-|\n|b|\n").rfind("┌", 0), 0u);
}

TEST(Markdown, TableShapes) {
  struct Case {
    const char* name;
    const char* input;
    int width;
    const char* expected;
  };
  const Case cases[] = {
      {"header and alignment only", "| H | I |\n|---|:-:|", 80,
       "┌───┬───┐\n│ H │ I │\n└───┴───┘\n"},
      {"extra and missing cells", "| a |\n|---|\n| 1 | 2 |\n|", 80,
       "┌───┬───┐\n│ a │   │\n├───┼───┤\n│ 1 │ 2 │\n│   │   │\n└───┴───┘\n"},
      {"escaped pipe and code pipe", "| `x|y` | a\\|b |\n|--|--|", 80,
       "┌─────┬─────┐\n│ x|y │ a|b │\n└─────┴─────┘\n"},
      {"rows without closing pipes", "| a | b\n|:-:|-:\n| ccc | dddd", 80,
       "┌─────┬──────┐\n│  a  │    b │\n├─────┼──────┤\n│ ccc │ dddd │\n└─────┴──────┘\n"},
      {"a line that is no row ends the table", "a | b\n|:-:|-:|\n|ccc|dddd|", 80,
       "a | b\n|:-:|-:|\n|ccc|dddd|\n"},
      {"centre puts the odd blank right", "| x |\n|:---:|\n| abcd |", 80,
       "┌──────┐\n│  x   │\n├──────┤\n│ abcd │\n└──────┘\n"},
      {"wrapped cell", "| k | v |\n|---|---|\n| a | one two three four |", 20,
       "┌───┬─────────────┐\n│ k │ v           │\n├───┼─────────────┤\n│ a │ one two     │\n"
       "│   │ three four  │\n└───┴─────────────┘\n"},
      {"word longer than the column", "| v |\n|---|\n| abcdefghijklmnopqrstuvwxyz |", 12,
       "┌─────────┐\n│ v       │\n├─────────┤\n│ abcdefg │\n│ hijklmn │\n│ opqrstu │\n"
       "│ vwxyz   │\n└─────────┘\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(renderPlain(c.input, c.width), c.expected);
  }
}

TEST(Markdown, WrappedCellLosesItsStyling) {
  Renderer r(ColourDepth::INDEXED, true);
  r.width = 16;
  std::string out = r.md.render("| v |\n|---|\n| **bold** [link](http://x.io) words |");
  EXPECT_EQ(out.find("\x1b]8;;"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[1mbold"), std::string::npos);
  EXPECT_NE(out.find(" bold link  "), std::string::npos);
  ASSERT_EQ(r.md.found().size(), 1u);  // remembered although not drawn as a link
}

// Column widths as the top rule shows them.
std::vector<size_t> drawnWidths(const std::string& out) {
  std::string top = linesOf(out).at(0);
  std::vector<size_t> widths;
  size_t run = 0;
  size_t pos = 0;
  while (pos < top.size()) {
    char32_t cp = Text::decode(top, pos);
    if (cp == U'─') {
      ++run;
    } else if (cp == U'┬' || cp == U'┐') {
      widths.push_back(run - 2);
      run = 0;
    }
  }
  return widths;
}

std::string tableOf(const std::vector<size_t>& widths) {
  std::string header = "|", align = "|";
  for (size_t w : widths) {
    header += " " + std::string(w, 'x') + " |";
    align += "---|";
  }
  return header + "\n" + align + "\n";
}

TEST(Markdown, ColumnBudget) {
  struct Case {
    const char* name;
    int width;
    std::vector<size_t> natural;
    std::vector<size_t> drawn;
  };
  const Case cases[] = {
      {"fits", 80, {5, 10}, {5, 10}},
      {"width 20, 3 columns: budget 9", 20, {6, 6, 6}, {3, 3, 3}},
      {"width 20, leftmost widest first", 20, {5, 1, 5}, {4, 1, 4}},
      {"width 10, 4 columns: budget 12, stops at 3", 10, {9, 9, 9, 9}, {3, 3, 3, 3}},
      {"narrow columns untouched", 30, {2, 30, 1}, {2, 16, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawnWidths(renderPlain(tableOf(c.natural), c.width)), c.drawn);
  }
}

TEST(Markdown, ColumnBudgetMatchesOneStepAtATime) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    size_t columns = 1 + rng() % 6;
    std::vector<size_t> natural;
    for (size_t c = 0; c < columns; ++c) natural.push_back(1 + rng() % 25);
    int width = static_cast<int>(rng() % 70);
    // The narrowing as it reads: the widest (leftmost of equals) loses one.
    std::vector<size_t> expected = natural;
    long budget = std::max<long>(3 * columns, width - 3 * static_cast<long>(columns) - 2);
    auto sum = [&] {
      size_t s = 0;
      for (size_t w : expected) s += w;
      return static_cast<long>(s);
    };
    for (int guard = 0; guard < 1000 && sum() > budget; ++guard) {
      auto widest = std::max_element(expected.begin(), expected.end());
      if (*widest <= 3) break;
      --*widest;
    }
    SCOPED_TRACE(testing::Message() << "width " << width << " round " << round);
    ASSERT_EQ(drawnWidths(renderPlain(tableOf(natural), width)), expected);
  }
}

TEST(Markdown, OutsideTextCannotDriveTheTerminal) {
  const std::string evil =
      "hi \x1b]0;title\x07 \x1b[2J\x1b[1;1H \x1b]52;c;ZXZpbA==\x1b\\ \x9b" "31m \xc2\x9b" "31m \x08\r\n"
      "| \x1b[A | b |\n|---|---|\n"
      "[x](http://a.io/\x1b]8;;http://evil\x1b\\) `\x1b[K`\n"
      "```\n\x1b[2K\n```\n";
  Renderer r(ColourDepth::NONE, true);
  std::string out = r.md.render(evil);
  // Colours are off, so every escape left is one of the two hyperlink
  // sequences the renderer wrote itself.
  size_t escapes = std::count(out.begin(), out.end(), '\x1b');
  EXPECT_EQ(escapes, 4u) << out;
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(out.find('\x08'), std::string::npos);
  EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
  EXPECT_NE(out.find("hi ␛]0;title␇ ␛[2J"), std::string::npos);
  EXPECT_NE(out.find("\x1b]8;;http://a.io/␛]8;;http://evil␛\\\x1b\\x\x1b]8;;\x1b\\"),
            std::string::npos);
  EXPECT_EQ(r.md.renderInline("\x1b[31mred"), "␛[31mred");
}

TEST(Markdown, SplitUtf8SurvivesByteFeeding) {
  Renderer r(ColourDepth::NONE);
  std::string text = "é漢😀\n";
  std::string out;
  for (char c : text) out += r.md.feed(std::string(1, c));
  EXPECT_EQ(out, "é漢😀\n");
  EXPECT_EQ(r.md.render("bad \xff byte\n"), "bad \xEF\xBF\xBD byte\n");
}

// Generous bounds only: the benchmark measures; this catches quadratic or
// recursive blow-ups, which take minutes on a megabyte, not seconds.
TEST(Markdown, LinearOnLargeInputs) {
  const size_t mb = 1 << 20;
  struct Case {
    const char* name;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"prose line", repeat("word **bold** *it* `code` [l](http://x.io) ", mb / 44)});
  cases.push_back({"link label", "[" + std::string(mb, 'a') + "](http://x.io)"});
  cases.push_back({"open brackets", std::string(mb, '[')});
  cases.push_back({"unclosed link tails", repeat("[a](x", mb / 5)});
  cases.push_back({"brackets without tail", repeat("[a]", mb / 3)});
  cases.push_back({"star pairs", repeat("** ", mb / 3)});
  cases.push_back({"lone stars", repeat("*a ", mb / 3)});
  cases.push_back({"stars", "x" + std::string(mb, '*')});
  cases.push_back({"underscores", "x" + std::string(mb, '_')});
  cases.push_back({"dashes", std::string(mb, '-')});
  cases.push_back({"spaced dashes", repeat("- ", mb / 2)});
  cases.push_back({"backquotes", "`" + std::string(mb, 'x')});
  cases.push_back({"urls", repeat("http://a.io/(x)) ", mb / 17)});
  cases.push_back({"url closers", "http://a.io/" + std::string(mb, ')')});
  cases.push_back({"heading", "# " + std::string(mb, '#')});
  cases.push_back({"digits", std::string(mb, '7') + "x"});
  cases.push_back({"bullet blanks", "-" + std::string(mb, ' ') + "[x"});
  cases.push_back({"wide table cell", "| a |\n|---|\n| " + repeat("word ", mb / 5) + "|"});
  cases.push_back({"many columns", "|" + repeat("a|", mb / 8) + "\n|" + repeat("-|", mb / 8)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer r(ColourDepth::INDEXED, true);
    auto start = std::chrono::steady_clock::now();
    std::string out;
    for (size_t i = 0; i < c.text.size(); i += 10) out += r.md.feed(c.text.substr(i, 10));
    out += r.md.finish();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(out.empty());
    EXPECT_LT(seconds, 30.0);
  }
}

}  // namespace
}  // namespace lumeda
