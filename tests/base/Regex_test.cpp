#include "base/Regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace lumeda {
namespace {

TEST(Regex, GroupsAndOffsets) {
  Regex r(R"((\w+)@(\w+)?(x)?)");
  auto m = r.search("mail: alice@example", 2);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(), "alice@example");
  EXPECT_EQ(m->start(), 6u);
  EXPECT_EQ(m->end(), 19u);
  EXPECT_EQ(m->group(1), "alice");
  EXPECT_EQ(m->group(2), "example");
  EXPECT_FALSE(m->has(3));
  EXPECT_EQ(m->group(3), "");
  EXPECT_FALSE(m->has(9));
}

TEST(Regex, AnchoringModes) {
  Regex r("a|ab");
  // A whole-subject match must try the longer alternative.
  EXPECT_TRUE(r.matches("ab"));
  EXPECT_FALSE(r.matches("abc"));
  EXPECT_TRUE(r.matchAt("xab", 1));
  EXPECT_FALSE(r.matchAt("xab", 0));
  EXPECT_TRUE(r.search("xab"));
  EXPECT_FALSE(r.search("xab", 3));
  EXPECT_FALSE(r.search("ab", 5));
}

TEST(Regex, PersonsRuleSyntax) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool found;
  };
  const Case cases[] = {
      {"(?i)^GIT\\b", "git status", true},
      {"^git\\b", "github", false},
      {"(?<=sudo )rm", "sudo rm -rf", true},
      {"(?m)^b$", "a\nb\nc", true},
      {"(?s)a.c", "a\nc", true},
      {"a.c", "a\nc", false},
      {"^é+$", "ééé", true},  // UTF mode: one character, not two bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Regex(c.pattern).contains(c.subject), c.found);
  }
}

TEST(Regex, OptionsAndUcp) {
  EXPECT_TRUE(Regex("abc", Regex::CASELESS).contains("xABCx"));
  EXPECT_FALSE(Regex("^\\w$").matches("é"));
  EXPECT_TRUE(Regex("^\\w$", Regex::UCP).matches("é"));
}

TEST(Regex, InvalidUtf8SubjectDoesNotFail) {
  Regex r("b+");
  std::string subject = "a\xff\xfe" "bb";
  auto m = r.search(subject);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(), "bb");
  EXPECT_FALSE(Regex("^.*$").matches(subject));
}

TEST(Regex, MalformedPatternThrows) {
  EXPECT_THROW(Regex("(unclosed"), RegexError);
  EXPECT_THROW(Regex("[z-a]"), RegexError);
}

TEST(Regex, CatastrophicBacktrackingEndsWithError) {
  Regex r("^(a+)+$");
  std::string subject(64, 'a');
  subject += 'b';
  EXPECT_THROW(r.search(subject), RegexError);
}

TEST(Regex, SharedBetweenThreads) {
  Regex r(R"((\d+)-(\d+))");
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        std::string s = std::to_string(t) + "-" + std::to_string(i);
        auto m = r.search(s);
        if (m && m->group(2) == std::to_string(i)) ++ok[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int v : ok) EXPECT_EQ(v, 2000);
}

TEST(Regex, MovedFromKeepsWorkingInTarget) {
  Regex a("x+");
  Regex b = std::move(a);
  EXPECT_TRUE(b.contains("axxb"));
  EXPECT_EQ(b.pattern(), "x+");
}

}  // namespace
}  // namespace lumeda
