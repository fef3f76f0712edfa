#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/CommandRules.h"
#include "localcmd/CommandPolicy.h"

namespace lumeda {
namespace {

using List = std::vector<std::string>;

TEST(CommandPolicy, Decides) {
  struct Case {
    std::string name;
    List allow, ask, deny;
    std::string command;
    bool dangerous;
    std::string mode;
    Verdict verdict;
    std::string why;
    std::optional<std::string> rule;
  };
  const std::string askGitPush = "\\bgit\\s+push\\b";
  const Case cases[] = {
      {"deny wins over allow", {"^rm\\b"}, {}, {"\\brm\\s+-rf\\b"}, "rm -rf build", false, "auto",
       Verdict::DENY, "Your rules forbid this command.", "\\brm\\s+-rf\\b"},
      {"first deny rule in list order", {}, {}, {"nope", "rm", "\\brm\\b"}, "rm x", false, "auto",
       Verdict::DENY, "Your rules forbid this command.", "rm"},
      {"deny wins in plan mode", {}, {"rm"}, {"rm"}, "rm x", false, "plan", Verdict::DENY,
       "Your rules forbid this command.", "rm"},
      {"ask wins over allow", {"^git\\b"}, {askGitPush}, {}, "git push origin", false, "auto",
       Verdict::ASK, "It matches your ask rule " + askGitPush, askGitPush},
      {"plan mode asks even with an allow rule", {"^ls\\b"}, {}, {}, "ls -la", false, "plan",
       Verdict::ASK, "Every command is asked about in plan mode.", std::nullopt},
      {"ask mode asks", {}, {}, {}, "ls", false, "ask", Verdict::ASK,
       "Every command is asked about in ask mode.", std::nullopt},
      {"unknown mode asks and names itself", {}, {}, {}, "ls", false, "AUTO", Verdict::ASK,
       "Every command is asked about in AUTO mode.", std::nullopt},
      {"allow rule runs", {"^ls\\b"}, {}, {}, "ls -la", false, "auto", Verdict::RUN,
       "Your allow rule ^ls\\b", "^ls\\b"},
      {"allow rule runs a plain elevated command", {"^sudo apt\\b"}, {}, {}, "sudo apt update",
       false, "auto", Verdict::RUN, "Your allow rule ^sudo apt\\b", "^sudo apt\\b"},
      {"allow rule runs a plain dangerous command", {"^make\\b"}, {}, {}, "make install", true,
       "auto", Verdict::RUN, "Your allow rule ^make\\b", "^make\\b"},
      // An allow rule for the first program says nothing about what is chained to it.
      {"elevation after ; beats allow", {"^git\\b"}, {}, {}, "git status; sudo rm -rf /", false,
       "auto", Verdict::ASK, "It runs with elevated rights.", std::nullopt},
      {"elevation after && beats allow", {"^ls\\b"}, {}, {}, "ls && sudo reboot", false, "auto",
       Verdict::ASK, "It runs with elevated rights.", std::nullopt},
      {"elevation inside $( beats allow", {"^echo\\b"}, {}, {}, "echo $(sudo cat /etc/shadow)",
       false, "auto", Verdict::ASK, "It runs with elevated rights.", std::nullopt},
      {"elevation inside backquotes beats allow", {"^git\\b"}, {}, {}, "git log `sudo reboot`",
       false, "auto", Verdict::ASK, "It runs with elevated rights.", std::nullopt},
      {"elevation after a line break beats allow", {"^ls\\b"}, {}, {}, "ls\nsudo id", false, "auto",
       Verdict::ASK, "It runs with elevated rights.", std::nullopt},
      {"elevation after | beats allow", {"^cat\\b"}, {}, {}, "cat x | sudo tee /etc/y", false,
       "auto", Verdict::ASK, "It runs with elevated rights.", std::nullopt},
      {"danger mark on a pipe beats allow", {"^make\\b"}, {}, {}, "make | tee log", true, "auto",
       Verdict::ASK, "The agent marked it dangerous.", std::nullopt},
      {"danger mark with a backquote beats allow", {"^echo\\b"}, {}, {}, "echo `date`", true,
       "auto", Verdict::ASK, "The agent marked it dangerous.", std::nullopt},
      {"compound but harmless still allowed", {"^git\\b"}, {}, {}, "git add . && git commit",
       false, "auto", Verdict::RUN, "Your allow rule ^git\\b", "^git\\b"},
      {"sudo at the start", {}, {}, {}, "sudo apt update", false, "auto", Verdict::ASK,
       "It runs with elevated rights.", std::nullopt},
      {"SUDO after a semicolon", {}, {}, {}, "ls; SUDO rm x", false, "auto", Verdict::ASK,
       "It runs with elevated rights.", std::nullopt},
      {"ending in && sudo", {}, {}, {}, "make && sudo", false, "auto", Verdict::ASK,
       "It runs with elevated rights.", std::nullopt},
      {"doas after (", {}, {}, {}, "(doas id)", false, "auto", Verdict::ASK,
       "It runs with elevated rights.", std::nullopt},
      {"PowerShell RunAs", {}, {}, {}, "Start-Process pwsh -verb  runas", false, "auto",
       Verdict::ASK, "It runs with elevated rights.", std::nullopt},
      {"pseudo is not sudo", {}, {}, {}, "pseudo ls", false, "auto", Verdict::RUN,
       "Nothing asks about it.", std::nullopt},
      {"sudoku is not sudo", {}, {}, {}, "sudoku --solve", false, "auto", Verdict::RUN,
       "Nothing asks about it.", std::nullopt},
      {"dangerous without rules", {}, {}, {}, "make clean", true, "auto", Verdict::ASK,
       "The agent marked it dangerous.", std::nullopt},
      {"nothing asks", {}, {}, {}, "ls", false, "auto", Verdict::RUN, "Nothing asks about it.",
       std::nullopt},
      {"empty pattern matches everything", {}, {}, {""}, "anything at all", false, "auto",
       Verdict::DENY, "Your rules forbid this command.", ""},
      {"rules are case-sensitive", {}, {}, {"rm"}, "RM x", false, "auto", Verdict::RUN,
       "Nothing asks about it.", std::nullopt},
      {"inline flag ignores case", {}, {}, {"(?i)rm"}, "RM x", false, "auto", Verdict::DENY,
       "Your rules forbid this command.", "(?i)rm"},
      {"^ anchors at the whole command only", {}, {}, {"^rm"}, "ls\nrm x", false, "auto",
       Verdict::RUN, "Nothing asks about it.", std::nullopt},
      {"dot does not cross a line break", {}, {}, {"ls.rm"}, "ls\nrm", false, "auto", Verdict::RUN,
       "Nothing asks about it.", std::nullopt},
      {"look-behind and word boundaries", {}, {"(?<=git )push\\b"}, {}, "git push", false, "auto",
       Verdict::ASK, "It matches your ask rule (?<=git )push\\b", "(?<=git )push\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandPolicy policy(CommandRules(c.allow, c.ask, c.deny));
    EXPECT_TRUE(policy.problems().empty());
    Decision d = policy.decide(c.command, c.dangerous, c.mode);
    EXPECT_EQ(d.verdict, c.verdict);
    EXPECT_EQ(d.why, c.why);
    EXPECT_EQ(d.rule, c.rule);
  }
}

// Spellings a shell reads as the elevating program although the pattern for a
// command's start does not see them; each alone and after an allowed command.
TEST(CommandPolicy, ElevationInDisguiseIsAskedAbout) {
  const std::string disguised[] = {
      "/usr/bin/sudo -n id", "env sudo -n id", "X=1 sudo id", "\\sudo id", "\"sudo\" id",
      "exec sudo id", "{ sudo id; }", "if true; then sudo id; fi", "sh -c 'sudo id'",
      "eval sudo id", "timeout 5 sudo id", "xargs sudo", "s\\udo id", "nice -n 5 /bin/SU root",
      "command pkexec id", "busybox doas id", "x$(runas id)", "echo sudo"};
  CommandPolicy none{CommandRules({}, {}, {})};
  CommandPolicy echo{CommandRules({"^echo\\b"}, {}, {})};
  for (const std::string& command : disguised) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(CommandPolicy::elevatingWord(command));
    Decision alone = none.decide(command, false, "auto");
    EXPECT_EQ(alone.verdict, Verdict::ASK);
    EXPECT_EQ(alone.why, "It runs with elevated rights.");
    EXPECT_EQ(echo.decide("echo hi; " + command, false, "auto").verdict, Verdict::ASK);
  }
  for (const std::string command : {"pseudo ls", "sudoku", "ls /tmp/sudo-notes", "sum x", "issue"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(none.decide(command, false, "auto").verdict, Verdict::RUN);
  }
}

TEST(CommandPolicy, BadPatternsAreSkippedWithOneProblemEach) {
  CommandPolicy policy(CommandRules({"[z-a]", "^ls\\b"}, {"(", "\\bnpm\\b"}, {"ok", "a{2,1}"}));
  ASSERT_EQ(policy.problems().size(), 3u);
  EXPECT_EQ(policy.problems()[0],
            "commands.deny[1] \"a{2,1}\" is not a regular expression (numbers out of order in {} "
            "quantifier); it is skipped.");
  EXPECT_EQ(policy.problems()[1],
            "commands.ask[0] \"(\" is not a regular expression (missing closing parenthesis); it "
            "is skipped.");
  EXPECT_EQ(policy.problems()[2],
            "commands.allow[0] \"[z-a]\" is not a regular expression (range out of order in "
            "character class); it is skipped.");

  ASSERT_EQ(policy.ask().size(), 1u);
  EXPECT_EQ(policy.ask()[0].first, "\\bnpm\\b");
  ASSERT_EQ(policy.allow().size(), 1u);
  EXPECT_EQ(policy.allow()[0].first, "^ls\\b");
  ASSERT_EQ(policy.deny().size(), 1u);

  Decision d = policy.decide("npm install", false, "auto");
  EXPECT_EQ(d.verdict, Verdict::ASK);
  EXPECT_EQ(d.why, "It matches your ask rule \\bnpm\\b");
}

TEST(CommandPolicy, DefaultAskRulesCatchDestructiveCommands) {
  CommandPolicy policy{CommandRules()};
  EXPECT_TRUE(policy.problems().empty());
  EXPECT_EQ(policy.decide("rm -rf /tmp/x", false, "auto").verdict, Verdict::ASK);
  EXPECT_EQ(policy.decide("git push --force", false, "auto").verdict, Verdict::ASK);
  EXPECT_EQ(policy.decide("git status", false, "auto").verdict, Verdict::RUN);
}

TEST(CommandPolicy, PathologicalRuleOnLongInputStaysInControl) {
  // Catastrophic backtracking hits the match limit: a deny rule counts as
  // found, an allow rule as not found; neither hangs.
  std::string command(40, 'a');
  command += "!";
  CommandPolicy deny(CommandRules({}, {}, {"^(a+)+$"}));
  EXPECT_EQ(deny.decide(command, false, "auto").verdict, Verdict::DENY);
  CommandPolicy allow(CommandRules({"^(a+)+$"}, {}, {}));
  EXPECT_EQ(allow.decide(command, true, "auto").why, "The agent marked it dangerous.");
}

TEST(CommandPolicy, DecidesFromSeveralThreads) {
  CommandPolicy policy(CommandRules({"^ls\\b"}, {"\\bgit\\s+push\\b"}, {"\\brm\\b"}));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        if (policy.decide("ls -la", false, "auto").verdict != Verdict::RUN) ++wrong;
        if (policy.decide("rm x", false, "auto").verdict != Verdict::DENY) ++wrong;
        if (policy.decide("git push", false, "auto").verdict != Verdict::ASK) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(CommandPolicy, Elevates) {
  struct Case {
    std::string command;
    bool elevated;
  };
  const Case cases[] = {
      {"sudo ls", true},   {"  sudo ls", true},   {"su", true},       {"pkexec x", true},
      {"x || runas y", true}, {"a|sudo b", true}, {"echo $(sudo id)", true},
      {"echo `sudo id`", true},
      {"x -Verb RunAs", true}, {"x -Verb RunAsAdmin", false}, {"pseudo ls", false},
      // Any word naming the program counts, wherever it stands.
      {"ls sudo", true}, {"sudox", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(CommandPolicy::elevates(c.command), c.elevated);
  }
}

TEST(CommandPolicy, Escape) {
  EXPECT_EQ(CommandPolicy::escape(""), "");
  EXPECT_EQ(CommandPolicy::escape("\\.[]{}()*+?^$|"),
            "\\\\\\.\\[\\]\\{\\}\\(\\)\\*\\+\\?\\^\\$\\|");
  EXPECT_EQ(CommandPolicy::escape("a-b_c/d é"), "a-b_c/d é");
}

TEST(CommandPolicy, ProposePattern) {
  struct Case {
    std::string command;
    std::string proposal;
  };
  const Case cases[] = {
      {"git status --short", "^git\\s+status\\b"},
      {"ls -la", "^ls\\b"},
      {"  ls  ", "^ls\\b"},
      {"   ", "^$"},
      {"", "^$"},
      {"g++ -O2 main.cpp", "^g\\+\\+(?=\\s|$)"},
      {"npm run:build", "^npm\\s+run:build\\b"},
      {"python3.11 tool.py x", "^python3\\.11\\s+tool\\.py\\b"},
      {"kubectl get- pods", "^kubectl\\s+get-(?=\\s|$)"},
      {"echo 123", "^echo\\b"},
      {"./run.sh", "^\\./run\\.sh\\b"},
      {"caf\xC3\xA9 -x", "^caf\xC3\xA9\\b"},
      {"caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9", "^caf\xC3\xA9\\b"},
      {"cargo\tbuild\n--release", "^cargo\\s+build\\b"},
      {"make test_all", "^make\\s+test_all\\b"},
      {"x $(id)", "^x\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(CommandPolicy::proposePattern(c.command), c.proposal);
  }
}

TEST(CommandPolicy, ProposedPatternAllowsTheCommandItCameFrom) {
  for (std::string command : {"git status --short", "g++ -O2 main.cpp", "./run.sh now", "caf\xC3\xA9 -x"}) {
    SCOPED_TRACE(command);
    CommandPolicy policy(CommandRules({CommandPolicy::proposePattern(command)}, {}, {}));
    EXPECT_TRUE(policy.problems().empty());
    EXPECT_EQ(policy.decide(command, true, "auto").verdict, Verdict::RUN);
  }
}

}  // namespace
}  // namespace lumeda
