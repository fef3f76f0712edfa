// Tool-call summaries, the folded call line, thoughts folded and expanded,
// and the full view of a turn's details, with colours off unless a test is
// about the colours.

#include "render/ToolLines.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "render/TurnRenderer.h"

namespace lumeda {
namespace {

using Lines = std::vector<std::string>;

const Theme& plain() {
  static const Theme theme({}, ColourDepth::NONE);
  return theme;
}

const Theme& coloured() {
  static const Theme theme({}, ColourDepth::TRUE);
  return theme;
}

TEST(ToolLinesTest, ArgumentSummary) {
  struct Row {
    const char* name;
    std::string arguments;
    int32_t room;
    std::string expected;
  };
  std::vector<Row> rows;
  auto add = [&](const char* n, std::string a, int32_t r, std::string e) {
    rows.push_back({n, std::move(a), r, std::move(e)});
  };
  add("empty", "", 80, "");
  add("blank", " \n ", 80, "");
  add("not JSON, on one line", "not json\n  at all", 80, "not json at all");
  add("null command skipped", R"({"command":null,"path":"/tmp/a"})", 80, "/tmp/a");
  add("first three fields", R"({"a":1,"b":2,"c":3,"d":4})", 80, "a=1, b=2, c=3");
  add("fields as text", R"({"b":"x y","a":[1, 2],"c":null})", 80, "b=x y, a=[1,2], c=null");
  add("empty string is taken", R"({"query":"","path":"p"})", 80, "");
  add("order of the named fields", R"({"text":"t","url":"u","command":"c"})", 80, "c");
  add("object under a named field", R"({"name":{"x":1}})", 80, R"({"x":1})");
  add("array is not an object", "[1, 2]", 80, "[1, 2]");
  add("empty object", "{}", 80, "");
  add("white space folded", "{\"command\":\"ls  -la\\n\\tx \"}", 80, "ls -la x");
  add("room below the floor", "abcdefghijkl", 5, "abcdefg…");
  add("clipped to room", R"({"query":"a long query about cats"})", 10, "a long qu…");
  add("fits exactly", R"({"query":"12345678"})", 8, "12345678");
  add("leading value counts as JSON", R"({"path":"p"} and more)", 80, "p");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ToolLines::argumentSummary(r.arguments, r.room), r.expected);
  }
}

TEST(ToolLinesTest, AskedAgent) {
  EXPECT_EQ(ToolLines::askedAgent(ChatEvent::Call{1, "ask_agent", R"({"agent":"Writer","q":"?"})"}),
            "Writer");
  EXPECT_EQ(ToolLines::askedAgent(ChatEvent::Call{1, "ask_agent", "{}"}), "an agent");
  EXPECT_EQ(ToolLines::askedAgent(ChatEvent::Call{1, "ask_agent", "garbage"}), "an agent");
  EXPECT_EQ(ToolLines::askedAgent(ChatEvent::Call{1, "ask_agent", R"({"agent":null})"}), "an agent");
  EXPECT_EQ(ToolLines::askedAgent(ChatEvent::Call{1, "search", R"({"agent":"Writer"})"}),
            std::nullopt);
}

TEST(ToolLinesTest, ResultSummary) {
  struct Row {
    const char* name;
    std::string result;
    int32_t room;
    std::string expected;
  };
  std::vector<Row> rows;
  auto add = [&](const char* n, std::string r, int32_t room, std::string e) {
    rows.push_back({n, std::move(r), room, std::move(e)});
  };
  add("empty", "", 80, "(nothing)");
  add("blank lines only (no JSON value, yet no parse failure)", "  \n\t\n", 80, "(nothing)");
  add("first line blank", "\nsecond line\nthird", 80, "second line (+2 lines)");
  add("final line break counts", "a\n", 80, "a (+1 lines)");
  add("CR LF line breaks", "a\r\nb\r\nc", 80, "a (+2 lines)");
  add("one plain line", "all good", 80, "all good");
  add("nested exit code, empty output", R"({"result":{"exitCode":2,"stdout":""}})", 80, "exit 2 ·");
  add("exit code and output", R"({"exitCode":0,"stdout":"a\nb\n"})", 80, "exit 0 · a b");
  add("exit code, null output", R"({"exitCode":0,"stdout":null})", 80, "exit 0");
  add("exit code as text", R"({"exitCode":"7"})", 80, "exit 7");
  add("error text", R"({"error":"boom"})", 80, "boom");
  add("error object", R"({"error":{"code":5}})", 80, R"({"code":5})");
  add("null error gives the whole text", R"({"error":null,"x":1})", 80, R"({"error":null,"x":1})");
  add("error wins over exit code", R"({"exitCode":1,"error":"denied"})", 80, "denied");
  add("nested error", R"({"result":{"error":"inner"}})", 80, "inner");
  add("result that is text", R"({"result":"plain"})", 80, R"({"result":"plain"})");
  add("JSON first, text after", "42\nmore", 80, "42");
  add("JSON spread over lines", "{\n  \"ok\": true\n}", 80, "{");
  add("suffix keeps its length", "abcdefghijklmnopqrstuvwxyz\nx", 20, "abcdefghi… (+1 lines)");
  add("summary floor of 10", "abcdefghijklmnopqrstuvwxyz\nx", 5, "abcdefghi… (+1 lines)");
  add("clipped", R"({"exitCode":0,"stdout":"one two three four five six"})", 12, "exit 0 · on…");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ToolLines::resultSummary(r.result, r.room), r.expected);
  }
}

TEST(ToolLinesTest, CalledLine) {
  struct Row {
    const char* name;
    std::string tool, arguments, result;
    bool failed;
    std::optional<int64_t> millis;
    int32_t width;
    std::string expected;
  };
  std::vector<Row> rows;
  auto add = [&](Row r) { rows.push_back(std::move(r)); };
  add({"the worked example", "search", R"({"query":"cats"})", R"({"exitCode":0,"stdout":"a\nb"})",
       false, 1234, 80, "✓ search cats · 1.2s · exit 0 · a b"});
  add({"exit code 1 is bad", "bash", R"({"command":"false"})", R"({"exitCode":1,"stdout":""})",
       false, std::nullopt, 80, "✗ bash false · exit 1 ·"});
  add({"nested exit code is bad", "bash", R"({"command":"x"})", R"({"result":{"exitCode":3}})",
       false, std::nullopt, 80, "✗ bash x · exit 3"});
  add({"failed flag", "read", R"({"path":"a.txt"})", "no such file", true, 20, 80,
       "✗ read a.txt · 0.0s · no such file"});
  add({"empty label", "now", "", "12:00", false, 500, 80, "✓ now  · 0.5s · 12:00"});
  add({"asked agent", "ask_agent", R"({"agent":"Writer","question":"Why?"})", "Because.", false,
       61500, 80, "✓ ask_agent asked Writer · 1m 1s · Because."});
  add({"asked nobody", "ask_agent", "{}", "", false, std::nullopt, 80,
       "✓ ask_agent asked an agent · (nothing)"});
  add({"narrow: label 20, summary 12", "q", R"({"query":"abcdefghijklmnopqrstuvwxyz"})",
       "0123456789abcdefghij", false, std::nullopt, 20,
       "✓ q abcdefghijklmnopqrs… · 0123456789a…"});
  add({"label is half the width", "q", R"({"query":"abcdefghijklmnopqrstuvwxyz0123456789"})", "ok",
       false, std::nullopt, 60, "✓ q abcdefghijklmnopqrstuvwxyz012… · ok"});
  add({"outside controls shown", "to\x1bol", "{\"command\":\"a\\u0007b\"}", "x\x1b[2Jy", false,
       std::nullopt, 80, "✓ to␛ol a␇b · x␛[2Jy"});
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ToolLines::calledLine(plain(), r.tool, r.arguments, r.result, r.failed, r.millis,
                                    r.width),
              r.expected);
  }
}

TEST(ToolLinesTest, CalledLineColours) {
  const Theme& t = coloured();
  std::string bad = ToolLines::calledLine(t, "bash", R"({"command":"false"})", R"({"exitCode":1})",
                                          false, std::nullopt, 80);
  EXPECT_EQ(bad, t.danger("✗") + " " + t.bold("bash") + t.muted(" false") + t.muted(" · ") +
                     t.danger("exit 1"));
  std::string good = ToolLines::calledLine(t, "bash", R"({"command":"true"})", R"({"exitCode":0})",
                                           false, 1500, 80);
  EXPECT_EQ(good, t.success("✓") + " " + t.bold("bash") + t.muted(" true · 1.5s") + t.muted(" · ") +
                      t.dim(t.muted("exit 0")));
}

TEST(ToolLinesTest, Fold) {
  ThinkingBlock block("Cats sleep a lot. They also purr.", 2300);
  EXPECT_EQ(ToolLines::fold(block, "collapsed", plain(), 80), Lines{"▸ Thought for 2.3s"});
  EXPECT_EQ(ToolLines::fold(block, "anything", plain(), 80), Lines{"▸ Thought for 2.3s"});
  EXPECT_EQ(ToolLines::fold(block, "hidden", plain(), 80), Lines{});
  EXPECT_EQ(ToolLines::fold(block, "expanded", plain(), 80),
            (Lines{"▾ Thought for 2.3s", "  │ Cats sleep a lot. They also purr."}));
  EXPECT_EQ(ToolLines::fold(ThinkingBlock("x", -1), "collapsed", plain(), 80), Lines{"▸ Thought"});
  // Width 10 wraps as 20 does.
  ThinkingBlock wide(std::string(30, 'z'), 0);
  EXPECT_EQ(ToolLines::fold(wide, "expanded", plain(), 10),
            (Lines{"▾ Thought for 0.0s", "  │ " + std::string(20, 'z'), "  │ " + std::string(10, 'z')}));
  // The empty duration is still painted muted.
  const Theme& t = coloured();
  EXPECT_EQ(ToolLines::fold(ThinkingBlock("x", -1), "collapsed", t, 80),
            Lines{t.thinking("▸ Thought") + t.muted("")});
  EXPECT_EQ(ToolLines::fold(ThinkingBlock("why", 1000), "expanded", t, 80),
            (Lines{t.thinking("▾ Thought") + t.muted(" for 1.0s"),
                   "  " + t.muted("│ ") + t.dim(t.muted("why"))}));
}

TEST(ToolLinesTest, DetailLinesOfTheWorkedExample) {
  std::vector<Detail> details = {
      Detail(Detail::Tool("search", R"({"query":"cats"})",
                          R"({"exitCode":0,"stdout":"a\nb","truncated":false})", false, 1234)),
      Detail(Detail::Thought(ThinkingBlock("Look it up.", 2300))),
  };
  const Lines expected = {
      "✓ search · 1.2s",
      "  given",
      "    {",
      "      \"query\" : \"cats\"",
      "    }",
      "  answered",
      "    exitCode 0 · truncated false",
      "    a",
      "    b",
      "",
      "▾ Thought for 2.3s",
      "  │ Look it up.",
      "",
  };
  EXPECT_EQ(ToolLines::detailLines(details, plain(), 80), expected);
  EXPECT_EQ(ToolLines::detailLines({}, plain(), 80), Lines{});
}

TEST(ToolLinesTest, DetailLinesLayouts) {
  struct Row {
    const char* name;
    Detail::Tool tool;
    Lines expected;
  };
  std::vector<Row> rows;
  rows.push_back({"exit 1 alone keeps the tick, long duration in seconds",
                  Detail::Tool("bash", "", R"({"exitCode":1})", false, 61500),
                  {"✓ bash · 61.5s", "  given", "    { }", "  answered", "    {", "      \"exitCode\" : 1",
                   "    }", ""}});
  rows.push_back({"failed, no duration, plain text result",
                  Detail::Tool("read", R"(["a", "b"])", "line1\r\nline2", true, std::nullopt),
                  {"✗ read", "  given", "    [ \"a\", \"b\" ]", "  answered", "    line1",
                   "    line2", ""}});
  rows.push_back({"nested object pretty",
                  Detail::Tool("t", R"({"a":{"b":[]},"c":1.5})", "", false, std::nullopt),
                  {"✓ t", "  given", "    {", "      \"a\" : {", "        \"b\" : [ ]", "      },",
                   "      \"c\" : 1.5", "    }", "  answered", "    ", ""}});
  rows.push_back({"output of other kinds",
                  Detail::Tool("t", "{}", R"({"stdout":42,"stderr":null})", false, std::nullopt),
                  {"✓ t", "  given", "    { }", "  answered", "    42", "    null", ""}});
  rows.push_back({"output objects show nothing, trailing white space dropped",
                  Detail::Tool("t", "{}", R"({"stdout":{"a":1},"stderr":"warn  \n\n"})", false,
                               std::nullopt),
                  {"✓ t", "  given", "    { }", "  answered", "    warn", ""}});
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ToolLines::detailLines({Detail(r.tool)}, plain(), 80), r.expected);
  }
}

TEST(ToolLinesTest, LongErrorLinesAreWrappedWithoutColour) {
  const Theme& t = coloured();
  const std::string longLine = "warning: this line is longer than the room left for it here";
  Detail tool(Detail::Tool("bash", R"({"command":"make"})",
                           R"({"exitCode":0,"stdout":"one\ntwo","stderr":")" + longLine + R"("})",
                           false, std::nullopt));
  Lines lines = ToolLines::detailLines({tool}, t, 40);  // W = 34
  auto answered = std::find(lines.begin(), lines.end(), t.muted("  answered"));
  ASSERT_NE(answered, lines.end());
  Lines after(answered + 1, lines.end());
  const Lines expected = {
      "    exitCode 0",
      "    one",
      "    two",
      "    warning: this line is longer than",
      "    the room left for it here",
      "",
  };
  EXPECT_EQ(after, expected);
  // A short error line keeps its colour.
  Detail shortErr(Detail::Tool("bash", "{}", R"({"stderr":"oops"})", false, std::nullopt));
  EXPECT_EQ(ToolLines::detailLines({shortErr}, t, 40).at(4), "    " + t.warning("oops"));
}

TEST(ToolLinesTest, TurnRendererNamesTheSameFunctions) {
  EXPECT_EQ(TurnRenderer::calledLine(plain(), "search", R"({"query":"cats"})",
                                     R"({"exitCode":0,"stdout":"a\nb"})", false, 1234, 80),
            "✓ search cats · 1.2s · exit 0 · a b");
  EXPECT_EQ(TurnRenderer::tokens(1250), "1.3k");
  EXPECT_EQ(TurnRenderer::forHowLong(-1), "");
}

}  // namespace
}  // namespace lumeda
