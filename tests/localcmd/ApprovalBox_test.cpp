#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Text.h"
#include "localcmd/ApprovalBox.h"
#include "render/Theme.h"

namespace lumeda {
namespace {

using Lines = std::vector<std::string>;

const Theme& plain() {
  static const Theme theme({}, ColourDepth::NONE);
  return theme;
}

Decision asking(std::string why) { return Decision{Verdict::ASK, std::move(why), std::nullopt}; }

TEST(ApprovalBox, GoldenAtWidth20) {
  RunRequest request{"ls -la", std::nullopt, std::nullopt, false, std::nullopt};
  Lines expected = {
      "╭─ Run a command on this computer? ─╮",
      "│                                │",
      "│ $ ls -la                       │",
      "│                                │",
      "│ in /home/ana                   │",
      "│ …d is asked about in ask mode. │",
      "╰────────────────────────────────╯",
  };
  Lines lines = ApprovalBox::lines(plain(), request, asking("Every command is asked about in ask mode."),
                                   "/home/ana", 20);
  EXPECT_EQ(lines, expected);
  // The rows are 34 columns; the title does not fit, so the top border is wider.
  EXPECT_EQ(Text::codePoints(lines[0]), 37u);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(Text::codePoints(lines[i]), 34u) << i;
}

TEST(ApprovalBox, GoldenAtWidth80) {
  RunRequest request{"git push --force origin main", "ignored: the box shows the directory given",
                     30, true, "Publish the fix.\nThe branch is mine."};
  Lines expected = {
      "╭─ Run a command on this computer? ────────────────────────────────────────────╮",
      "│                                                                              │",
      "│ $ git push --force origin main                                               │",
      "│                                                                              │",
      "│ in /home/ana/projects/lumeda                                                 │",
      "│ why Publish the fix.                                                         │",
      "│     The branch is mine.                                                      │",
      "│ ▲ dangerous - the agent marked this command dangerous                        │",
      "│ It matches your ask rule \\bgit\\s+push\\b.*--force|\\bgit\\s+push\\b.*\\s-f\\b      │",
      "╰──────────────────────────────────────────────────────────────────────────────╯",
  };
  Lines lines = ApprovalBox::lines(
      plain(), request,
      asking("It matches your ask rule \\bgit\\s+push\\b.*--force|\\bgit\\s+push\\b.*\\s-f\\b"),
      "/home/ana/projects/lumeda", 80);
  EXPECT_EQ(lines, expected);
  for (const std::string& line : lines) EXPECT_EQ(Text::codePoints(line), 80u) << line;
}

TEST(ApprovalBox, GoldenAtWidth100) {
  std::string command = "for f in *.log; do gzip -9 \"$f\"; done\n";
  for (int i = 0; i < 5; ++i) command += "find . -name '*.tmp' -delete ";
  std::string directory = "/home/ana/";
  for (int i = 0; i < 5; ++i) directory += "very-long-folder-name/";
  directory += "logs";
  RunRequest request{command, std::nullopt, std::nullopt, false, "   "};
  Lines expected = {
      "╭─ Run a command on this computer? ────────────────────────────────────────────────────────────────╮",
      "│                                                                                                  │",
      "│ $ for f in *.log; do gzip -9 \"$f\"; done                                                          │",
      "│   find . -name '*.tmp' -delete find . -name '*.tmp' -delete find . -name '*.tmp' -delete find .  │",
      "│   -name '*.tmp' -delete find . -name '*.tmp' -delete                                             │",
      "│                                                                                                  │",
      "│ in …very-long-folder-name/very-long-folder-name/very-long-folder-name/very-long-folder-name/logs │",
      "│ Every command is asked about in plan mode.                                                       │",
      "╰──────────────────────────────────────────────────────────────────────────────────────────────────╯",
  };
  Lines lines = ApprovalBox::lines(plain(), request,
                                   asking("Every command is asked about in plan mode."), directory, 100);
  EXPECT_EQ(lines, expected);
  for (const std::string& line : lines) EXPECT_EQ(Text::codePoints(line), 100u) << line;
}

TEST(ApprovalBox, GoldenAtWidth200ShowsControlsVisibly) {
  RunRequest request{"echo \x1b[31mred\x07 done", std::nullopt, std::nullopt, false,
                     "Check the colours."};
  Lines expected = {
      "╭─ Run a command on this computer? ──────────────────────────────────────────────────────────────────────────────╮",
      "│                                                                                                                │",
      "│ $ echo ␛[31mred␇ done                                                                                          │",
      "│                                                                                                                │",
      "│ in /srv                                                                                                        │",
      "│ why Check the colours.                                                                                         │",
      "│ It runs with elevated rights.                                                                                  │",
      "╰────────────────────────────────────────────────────────────────────────────────────────────────────────────────╯",
  };
  Lines lines = ApprovalBox::lines(plain(), request, asking("It runs with elevated rights."), "/srv", 200);
  EXPECT_EQ(lines, expected);
  for (const std::string& line : lines) EXPECT_EQ(Text::codePoints(line), 114u) << line;
  // The request itself is untouched: that is what runs.
  EXPECT_EQ(request.command, "echo \x1b[31mred\x07 done");
}

TEST(ApprovalBox, ControlsInReasonAndDirectoryAreShownVisibly) {
  RunRequest request{"ls", std::nullopt, std::nullopt, false, "a\x1b]0;x\x07"};
  Lines lines = ApprovalBox::lines(plain(), request, asking("why"), "/tmp/\x1b[2J", 80);
  for (const std::string& line : lines) EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  EXPECT_NE(lines[4].find("in /tmp/\xE2\x90\x9B[2J"), std::string::npos) << lines[4];
  EXPECT_NE(lines[5].find("why a\xE2\x90\x9B]0;x\xE2\x90\x87"), std::string::npos) << lines[5];
}

TEST(ApprovalBox, BidirectionalOverridesInTheCommandAreShown) {
  RunRequest request{"cat \u202Etxt.hs\u202C", std::nullopt, std::nullopt, false, std::nullopt};
  Lines lines = ApprovalBox::lines(plain(), request, asking("why"), "/tmp", 80);
  EXPECT_EQ(lines[2].rfind("│ $ cat \uFFFDtxt.hs\uFFFD ", 0), 0u) << lines[2];
  for (const std::string& line : lines) EXPECT_EQ(Text::codePoints(line), Text::codePoints(lines[1]));
  EXPECT_EQ(request.command, "cat \u202Etxt.hs\u202C");
}

TEST(ApprovalBox, WidthBounds) {
  struct Case {
    int width;
    size_t row, top;
  };
  const Case cases[] = {{1, 34, 37}, {20, 34, 37}, {34, 34, 37}, {36, 36, 37},
                        {37, 37, 37}, {80, 80, 80}, {114, 114, 114}, {500, 114, 114}};
  RunRequest request{"x", std::nullopt, std::nullopt, false, std::nullopt};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Lines lines = ApprovalBox::lines(plain(), request, asking("w"), "/", c.width);
    EXPECT_EQ(Text::codePoints(lines.front()), c.top);
    EXPECT_EQ(Text::codePoints(lines[1]), c.row);
    EXPECT_EQ(Text::codePoints(lines.back()), c.row);
  }
}

TEST(ApprovalBox, CommandRows) {
  struct Case {
    std::string name;
    std::string command;
    Lines rows;  // the command rows, without the frame
  };
  std::string long250(250, 'c');
  const Case cases[] = {
      {"250 characters at w = 76", long250,
       {"$ " + std::string(74, 'c'), "  " + std::string(74, 'c'), "  " + std::string(74, 'c'),
        "  " + std::string(28, 'c')}},
      {"empty command", "", {"$ "}},
      {"ending with a line break", "make\n", {"$ make", "  "}},
      {"CR LF and CR break lines", "a\r\nb\rc", {"$ a", "  b", "  c"}},
      {"blank line kept", "a\n\nb", {"$ a", "  ", "  b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRequest request{c.command, std::nullopt, std::nullopt, false, std::nullopt};
    Lines lines = ApprovalBox::lines(plain(), request, asking("w"), "/", 80);
    ASSERT_EQ(lines.size(), c.rows.size() + 6);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      std::string expected = "│ " + c.rows[i] + std::string(76 - Text::codePoints(c.rows[i]), ' ') + " │";
      EXPECT_EQ(lines[2 + i], expected);
    }
  }
}

TEST(ApprovalBox, WrapAndClip) {
  EXPECT_EQ(ApprovalBox::wrap("", 20), Lines{""});
  EXPECT_EQ(ApprovalBox::wrap("abcdefghijkl", 3), (Lines{"abcdefghij", "kl"}));
  EXPECT_EQ(ApprovalBox::wrap("\xC3\xA9\xC3\xA9\xC3\xA9", 10), Lines{"\xC3\xA9\xC3\xA9\xC3\xA9"});
  EXPECT_EQ(ApprovalBox::clip("/a/b", 4), "/a/b");
  EXPECT_EQ(ApprovalBox::clip("/a/b/c", 4), "\xE2\x80\xA6" "b/c");
  EXPECT_EQ(ApprovalBox::clip("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3), "\xE2\x80\xA6\xC3\xA9\xC3\xA9");
}

TEST(ApprovalBox, ColouredBoxHasTheSameLayoutAndPaintsByRole) {
  Theme theme({}, ColourDepth::TRUE);
  RunRequest request{"rm -rf build", std::nullopt, std::nullopt, true, "clean"};
  Decision decision = asking("It matches your ask rule rm");
  Lines coloured = ApprovalBox::lines(theme, request, decision, "/w", 80);
  Lines flat = ApprovalBox::lines(plain(), request, decision, "/w", 80);
  ASSERT_EQ(coloured.size(), flat.size());
  for (size_t i = 0; i < flat.size(); ++i) EXPECT_EQ(stripAnsi(coloured[i]), flat[i]);

  EXPECT_TRUE(coloured[0].starts_with(theme.accent("╭─") + theme.bold(" Run a command on this computer? ")));
  EXPECT_TRUE(coloured[2].starts_with(theme.accent("│ ") + theme.bold("$ ") + theme.text("rm -rf build")));
  EXPECT_TRUE(coloured[2].ends_with(theme.accent(" │")));
  EXPECT_TRUE(coloured[4].starts_with(theme.accent("│ ") + theme.muted("in ") + "/w "));
  EXPECT_TRUE(coloured[5].starts_with(theme.accent("│ ") + theme.muted("why ") + "clean "));
  EXPECT_TRUE(coloured[6].starts_with(theme.accent("│ ") + theme.danger("▲ dangerous") +
                                      theme.muted(" - the agent marked this command dangerous")));
  EXPECT_TRUE(coloured[7].starts_with(theme.accent("│ ") + theme.muted("It matches your ask rule rm")));
}

TEST(ApprovalBox, ChoicesRow) {
  struct Case {
    ApprovalChoice selected;
    std::string row;
  };
  const Case cases[] = {
      {ApprovalChoice::ONCE,
       "  › Approve (a)     Approve for pattern (p)     Decline (d)   ←/→ Enter · Esc declines"},
      {ApprovalChoice::PATTERN,
       "    Approve (a)   › Approve for pattern (p)     Decline (d)   ←/→ Enter · Esc declines"},
      {ApprovalChoice::DECLINE,
       "    Approve (a)     Approve for pattern (p)   › Decline (d)   ←/→ Enter · Esc declines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.selected.label()));
    std::string row = ApprovalBox::choices(plain(), c.selected);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(Text::codePoints(row), 86u);
  }
  Theme theme({}, ColourDepth::TRUE);
  EXPECT_EQ(ApprovalBox::choices(theme, ApprovalChoice::PATTERN),
            "  " + theme.muted("  Approve (a)") + "   " +
                theme.bold(theme.accent("› Approve for pattern (p)")) + "   " +
                theme.muted("  Decline (d)") + theme.muted("   ←/→ Enter · Esc declines"));
}

TEST(ApprovalChoice, LabelsAndKeysInRowOrder) {
  ASSERT_EQ(ApprovalChoice::ALL.size(), 3u);
  EXPECT_EQ(ApprovalChoice(ApprovalChoice::ALL[0]).label(), "Approve");
  EXPECT_EQ(ApprovalChoice(ApprovalChoice::ALL[0]).key(), 'a');
  EXPECT_EQ(ApprovalChoice(ApprovalChoice::ALL[1]).label(), "Approve for pattern");
  EXPECT_EQ(ApprovalChoice(ApprovalChoice::ALL[1]).key(), 'p');
  EXPECT_EQ(ApprovalChoice(ApprovalChoice::ALL[2]).label(), "Decline");
  EXPECT_EQ(ApprovalChoice(ApprovalChoice::ALL[2]).key(), 'd');
}

}  // namespace
}  // namespace lumeda
