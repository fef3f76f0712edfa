#include "render/Theme.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include "base/Ansi.h"
#include "base/Text.h"
#include "support/TestSupport.h"

#include <atomic>
#include <thread>

namespace lumeda {
namespace {

const std::string E = "\x1b";

TEST(ColourDepthTest, DetectionOrder) {
  struct Case {
    const char* label;
    Platform::Env env;
    ColourDepth::Value want;
  };
  const Case cases[] = {
      {"empty NO_COLOR", {{"NO_COLOR", ""}}, ColourDepth::NONE},
      {"NO_COLOR beats truecolor", {{"NO_COLOR", "1"}, {"COLORTERM", "truecolor"}}, ColourDepth::NONE},
      {"dumb beats truecolor", {{"TERM", "dumb"}, {"COLORTERM", "truecolor"}}, ColourDepth::NONE},
      {"dumb-color is not dumb", {{"TERM", "dumb-color"}}, ColourDepth::INDEXED},
      {"DUMB is not dumb", {{"TERM", "DUMB"}}, ColourDepth::INDEXED},
      {"TrueColor mixed case", {{"COLORTERM", "TrueColor"}}, ColourDepth::TRUE},
      {"24bit", {{"COLORTERM", "24bit"}}, ColourDepth::TRUE},
      {"yes with WT_SESSION", {{"COLORTERM", "yes"}, {"WT_SESSION", ""}}, ColourDepth::TRUE},
      {"COLORTERM yes alone", {{"COLORTERM", "yes"}}, ColourDepth::INDEXED},
      {"nothing", {}, ColourDepth::INDEXED},
      {"xterm", {{"TERM", "xterm-256color"}}, ColourDepth::INDEXED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ColourDepth::detect(c.env), c.want);
  }
}

TEST(ColourDepthTest, ProcessEnvironment) {
  test::EnvGuard noColor("NO_COLOR", std::nullopt);
  test::EnvGuard term("TERM", "xterm-256color");
  test::EnvGuard colorTerm("COLORTERM", "24bit");
  test::EnvGuard wt("WT_SESSION", std::nullopt);
  EXPECT_EQ(ColourDepth::detect(), ColourDepth::TRUE);
  EXPECT_EQ(Theme({}).depth(), ColourDepth::TRUE);
  {
    test::EnvGuard set("NO_COLOR", "");
    EXPECT_EQ(ColourDepth::detect(), ColourDepth::NONE);
    EXPECT_EQ(Theme({}).accent("x"), "x");
  }
  test::EnvGuard plain("COLORTERM", std::nullopt);
  EXPECT_EQ(ColourDepth::detect(), ColourDepth::INDEXED);
}

TEST(ColourDepthTest, NamesInLowerCase) {
  EXPECT_EQ(ColourDepth(ColourDepth::TRUE).name(), "true");
  EXPECT_EQ(ColourDepth(ColourDepth::INDEXED).name(), "indexed");
  EXPECT_EQ(ColourDepth(ColourDepth::NONE).name(), "none");
}

TEST(ThemeTest, To256Table) {
  struct Case {
    const char* hex;
    int want;
  };
  const Case cases[] = {
      {"#4f7fc4", 68},  {"#e4e4e7", 254}, {"#71717a", 242}, {"#10b981", 36},
      {"#f59e0b", 214}, {"#f87171", 203}, {"#c4453d", 167}, {"#c084fc", 141},
      {"#26262b", 235}, {"#000000", 16},  {"#ffffff", 231}, {"#808080", 244},
      {"#ff0000", 196}, {"#fafafa", 231}, {"#080808", 232}, {"#040404", 16},
      {"#730000", 52},  // 115 ties between 95 and 135: the lower level wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    auto rgb = Theme::parseHex(c.hex);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(Theme::to256(rgb->r, rgb->g, rgb->b), c.want);
  }
}

TEST(ThemeTest, DefaultsPaintAtIndexedDepth) {
  Theme theme({}, ColourDepth::INDEXED);
  const std::pair<const char*, int> want[] = {{"accent", 68},   {"text", 254},    {"muted", 242},
                                              {"success", 36},  {"warning", 214}, {"danger", 203},
                                              {"thinking", 167}, {"code", 141}};
  for (const auto& [name, index] : want) {
    SCOPED_TRACE(name);
    EXPECT_EQ(theme.fg(name), E + "[38;5;" + std::to_string(index) + "m");
  }
  EXPECT_EQ(theme.accent("x"), E + "[38;5;68mx" + E + "[0m");
  EXPECT_EQ(theme.muted("x"), E + "[38;5;242mx" + E + "[0m");
  EXPECT_EQ(theme.code("x"), E + "[38;5;141mx" + E + "[0m");
}

TEST(ThemeTest, TrueColourSequences) {
  Theme theme({}, ColourDepth::TRUE);
  EXPECT_EQ(theme.fg("accent"), E + "[38;2;79;127;196m");
  EXPECT_EQ(theme.danger("no"), E + "[38;2;248;113;113mno" + E + "[0m");
  EXPECT_EQ(Theme::background("#26262b", ColourDepth::TRUE), E + "[48;2;38;38;43m");
  EXPECT_EQ(Theme::background("#26262b", ColourDepth::INDEXED), E + "[48;5;235m");
  EXPECT_EQ(Theme::foreground("#000000", ColourDepth::TRUE), E + "[38;2;0;0;0m");
  EXPECT_EQ(Theme::foreground("nonsense", ColourDepth::TRUE), "");
  EXPECT_EQ(Theme::foreground("#ffffff", ColourDepth::NONE), "");
}

TEST(ThemeTest, StylesAndNesting) {
  Theme theme({}, ColourDepth::INDEXED);
  EXPECT_EQ(theme.bold("b"), E + "[1mb" + E + "[22m");
  EXPECT_EQ(theme.dim("d"), E + "[2md" + E + "[22m");
  EXPECT_EQ(theme.italic("i"), E + "[3mi" + E + "[23m");
  EXPECT_EQ(theme.underline("u"), E + "[4mu" + E + "[24m");
  EXPECT_EQ(theme.dim(theme.muted("s")), E + "[2m" + E + "[38;5;242ms" + E + "[0m" + E + "[22m");
}

TEST(ThemeTest, NoneLeavesEveryTextUnchanged) {
  Theme theme({{"accent", "#ffffff"}}, ColourDepth::NONE);
  const std::string s = "plain ✓ text";
  EXPECT_EQ(theme.fg("accent"), "");
  EXPECT_EQ(theme.paint("accent", s), s);
  EXPECT_EQ(theme.thinking(s), s);
  EXPECT_EQ(theme.bold(s), s);
  EXPECT_EQ(theme.dim(s), s);
  EXPECT_EQ(theme.italic(s), s);
  EXPECT_EQ(theme.underline(s), s);
  EXPECT_EQ(theme.message(s), s);
  EXPECT_EQ(theme.hex("accent"), "#ffffff");
}

TEST(ThemeTest, MessageKeepsBackgroundAfterInnerReset) {
  Theme theme({}, ColourDepth::INDEXED);
  const std::string bg = E + "[48;5;235m";
  std::string line = "say " + theme.accent("hi") + " now";
  EXPECT_EQ(theme.message(line),
            bg + "say " + E + "[38;5;68mhi" + E + "[0m" + bg + " now" + E + "[K" + E + "[0m");
  EXPECT_EQ(theme.message(""), bg + E + "[K" + E + "[0m");
}

TEST(ThemeTest, OverridesAcceptedAndUnknownInOrder) {
  Theme theme({{"accent", " #ABCDEF "},
               {"accent", "#abc"},
               {"muted", "#123456"},
               {"accent", "#gggggg"},
               {"Accent", "#ffffff"},
               {"code", std::nullopt},
               {"nosuch", "#000000"}},
              ColourDepth::TRUE);
  EXPECT_EQ(theme.hex("accent"), "#abcdef");
  EXPECT_EQ(theme.hex("muted"), "#123456");
  EXPECT_EQ(theme.hex("code"), "#c084fc");
  EXPECT_EQ(theme.unknown(), (std::vector<std::string>{"accent=#abc", "accent=#gggggg",
                                                       "Accent=#ffffff", "code=null",
                                                       "nosuch=#000000"}));
  EXPECT_EQ(theme.overrides(),
            (Theme::ColourMap{{"accent", "#abcdef"}, {"muted", "#123456"}}));
}

TEST(ThemeTest, ColoursKeepDefaultsOrder) {
  Theme theme({{"message", "#000000"}, {"accent", "#111111"}}, ColourDepth::TRUE);
  Theme::ColourMap want = {{"accent", "#111111"},  {"text", "#e4e4e7"},   {"muted", "#71717a"},
                           {"success", "#10b981"}, {"warning", "#f59e0b"}, {"danger", "#f87171"},
                           {"thinking", "#c4453d"}, {"code", "#c084fc"},  {"message", "#000000"}};
  EXPECT_EQ(theme.colours(), want);
  EXPECT_EQ(theme.overrides(), (Theme::ColourMap{{"accent", "#111111"}, {"message", "#000000"}}));
  Theme plain({}, ColourDepth::TRUE);
  EXPECT_EQ(plain.colours(), Theme::DEFAULTS());
}

TEST(ThemeTest, DefaultWrittenDifferentlyIsNoOverride) {
  Theme theme({{"accent", "4F7FC4"}}, ColourDepth::TRUE);
  EXPECT_TRUE(theme.unknown().empty());
  EXPECT_EQ(theme.hex("accent"), "#4f7fc4");
  EXPECT_TRUE(theme.overrides().empty());
}

TEST(ThemeTest, SetChangesResetsAndRefuses) {
  Theme theme({}, ColourDepth::TRUE);
  EXPECT_TRUE(theme.set("accent", "#FF0000"));
  EXPECT_EQ(theme.hex("accent"), "#ff0000");
  EXPECT_EQ(theme.fg("accent"), E + "[38;2;255;0;0m");
  EXPECT_TRUE(theme.set("accent", std::nullopt));
  EXPECT_EQ(theme.hex("accent"), "#4f7fc4");
  EXPECT_FALSE(theme.set("purple", "#ffffff"));
  EXPECT_FALSE(theme.set("Accent", "#ffffff"));
  EXPECT_FALSE(theme.set("purple", std::nullopt));
  EXPECT_FALSE(theme.set("accent", "#12345"));
  EXPECT_FALSE(theme.set("accent", "red"));
  EXPECT_EQ(theme.colours(), Theme::DEFAULTS());
}

TEST(ThemeTest, UnknownNameIsAProgrammingError) {
  Theme theme({}, ColourDepth::NONE);
  EXPECT_THROW(theme.fg("purple"), std::invalid_argument);
  EXPECT_THROW(theme.paint("purple", "x"), std::invalid_argument);
  EXPECT_THROW(theme.hex("Accent"), std::invalid_argument);
}

TEST(ThemeTest, ParseAndNormalise) {
  struct Case {
    const char* in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"#abcdef", "#abcdef"}, {"ABCDEF", "#abcdef"}, {" \t#AbCdEf\n", "#abcdef"},
      {"##abcdef", {}},       {"#abc", {}},          {"#abcdefa", {}},
      {"#gggggg", {}},        {"", {}},              {"#", {}},
      {"# abcdef", {}},       {"0x1234", {}},        {"#ab cdef", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Theme::normalise(c.in), c.want);
    EXPECT_EQ(Theme::parseHex(c.in).has_value(), c.want.has_value());
  }
  EXPECT_EQ(Theme::parseHex("#0a10ff"), (Theme::Rgb{10, 16, 255}));
}

TEST(ThemeTest, ConstantsAreTheirSequences) {
  EXPECT_EQ(Theme::RESET, E + "[0m");
  EXPECT_EQ(Theme::ERASE_TO_EDGE, E + "[K");
  EXPECT_EQ(Theme::BOLD, E + "[1m");
  EXPECT_EQ(Theme::NOT_BOLD, E + "[22m");
  EXPECT_EQ(Theme::DIM, E + "[2m");
  EXPECT_EQ(Theme::ITALIC, E + "[3m");
  EXPECT_EQ(Theme::NOT_ITALIC, E + "[23m");
  EXPECT_EQ(Theme::UNDERLINE, E + "[4m");
  EXPECT_EQ(Theme::NOT_UNDERLINE, E + "[24m");
}

// Painting on other threads while the prompt changes a colour sees the old
// or the new colour whole, never a mixture.
TEST(ThemeTest, PaintWhileAnotherThreadSets) {
  Theme theme({}, ColourDepth::TRUE);
  const std::string a = E + "[38;2;255;0;0mx" + E + "[0m";
  const std::string b = E + "[38;2;0;0;255mx" + E + "[0m";
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  theme.set("accent", "#ff0000");
  std::thread painter([&] {
    for (int i = 0; i < 2000000 && !done; ++i) {
      std::string s = theme.accent("x");
      std::string h = theme.hex("accent");
      if ((s != a && s != b) || (h != "#ff0000" && h != "#0000ff")) ++bad;
    }
  });
  for (int i = 0; i < 50000; ++i) theme.set("accent", i % 2 ? "#ff0000" : "#0000ff");
  done = true;
  painter.join();
  EXPECT_EQ(bad, 0);
}

TEST(StripAnsiTest, Table) {
  struct Case {
    const char* label;
    std::string in;
    std::string want;
    size_t length;
  };
  const Case cases[] = {
      {"plain", "hello", "hello", 5},
      {"long plain", std::string(40, 'w') + " ~!", std::string(40, 'w') + " ~!", 43},
      {"tab and delete", "a\tb\x7f", "a\tb\x7f", 4},
      {"plain then a character", std::string(20, 'p') + "é", std::string(20, 'p') + "é", 21},
      {"sgr", E + "[38;5;68mhi" + E + "[0m", "hi", 2},
      {"true colour", E + "[38;2;1;2;3mab" + E + "[0m", "ab", 2},
      {"cursor and erase", E + "[2A" + E + "[Kx" + E + "[10;3H", "x", 1},
      {"private mode", E + "[?2026hframe" + E + "[?2026l", "frame", 5},
      {"osc 8 link", E + "]8;;https://a.example/x" + E + "\\link" + E + "]8;;" + E + "\\", "link", 4},
      {"osc 8 with params", E + "]8;id=1;file:///tmp" + E + "\\f" + E + "]8;;" + E + "\\", "f", 1},
      {"osc 8 ended by BEL stays", E + "]8;;u\alink", E + "]8;;u\alink", 11},
      {"colon parameters stay", E + "[38:2:1:2:3mx", E + "[38:2:1:2:3mx", 14},
      {"lone escape", "a" + E, "a" + E, 2},
      {"unfinished sequence", E + "[12", E + "[12", 4},
      {"emoji", "😀", "😀", 1},
      {"coloured CJK", E + "[1m漢字" + E + "[22m", "漢字", 2},
      {"a character cut by a sequence", "\xc3" + E + "[1m\xa9", "é", 1},
      {"a lead byte before a sequence", "\xc3" + E + "[1mx", "\xc3x", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(stripAnsi(c.in), c.want);
    EXPECT_EQ(visibleLength(c.in), c.length);
  }
}

TEST(StripAnsiTest, BlankMeansNothingButBlanksIsLeft) {
  struct Case {
    const char* label;
    std::string in;
    bool blank;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"spaces and a tab", "  \t ", true},
      {"styled spaces", E + "[2m  " + E + "[22m", true},
      {"a link with no label", E + "]8;;https://a.example" + E + "\\" + E + "]8;;" + E + "\\", true},
      {"a lone escape", " " + E, true},
      {"a letter", "x", false},
      {"a styled letter", E + "[1mx" + E + "[22m", false},
      {"a letter after blanks", "    " + E + "[38;5;68m│", false},
      {"an unfinished sequence", E + "[12", false},
      {"an OSC ended by BEL", E + "]8;;u\a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Ansi::blank(c.in), c.blank);
    EXPECT_EQ(Text::isBlank(stripAnsi(c.in)), c.blank);
  }
}

// The hand-written matcher and the shared pattern must agree: other code
// matches with the pattern.
TEST(StripAnsiTest, AgreesWithSharedPattern) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Theme::ANSI.data()),
                                 Theme::ANSI.size(), PCRE2_UTF, &err, &offset, nullptr);
  ASSERT_NE(re, nullptr);
  const std::string inputs[] = {
      E + "[0mA" + E + "[38;5;1mB" + E + "[K",
      E + "]8;;x" + E + "\\t" + E + "]8;;" + E + "\\" + E + "[?25l",
      E + "]8;;unterminated" + E + "[1mz",
      E + "E" + E + "(B" + E + "[3;4;5;6;7;8;9x",
      "ünïcödé " + E + "[1m😀" + E + "[22m",
  };
  for (const auto& in : inputs) {
    SCOPED_TRACE(stripAnsi(in));
    std::string out(in.size() + 1, '\0');
    PCRE2_SIZE outLen = out.size();
    int rc = pcre2_substitute(re, reinterpret_cast<PCRE2_SPTR>(in.data()), in.size(), 0,
                              PCRE2_SUBSTITUTE_GLOBAL, nullptr, nullptr,
                              reinterpret_cast<PCRE2_SPTR>(""), 0,
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &outLen);
    ASSERT_GE(rc, 0);
    out.resize(outLen);
    EXPECT_EQ(stripAnsi(in), out);
  }
  pcre2_code_free(re);
}

}  // namespace
}  // namespace lumeda
