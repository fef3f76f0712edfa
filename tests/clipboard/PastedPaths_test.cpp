#include "clipboard/PastedPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/Text.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;
using Paths = std::optional<std::vector<std::string>>;

TEST(PastedPathsTest, CleanTable) {
  using P = std::optional<std::string>;
  struct Case {
    std::string token;
    P want;
  };
  const Case cases[] = {
      {"/tmp/x.png", "/tmp/x.png"},
      {"~", "/home/me"},
      {"~/x", "/home/me/x"},
      {"~\\x", "/home/me\\x"},
      {"~x", std::nullopt},
      {"./notes.txt", "./notes.txt"},
      {"../b.txt", "../b.txt"},
      {"notes.txt", std::nullopt},
      {"C:\\Users\\me\\x.png", "C:\\Users\\me\\x.png"},
      {"C:/tmp/x.png", "C:/tmp/x.png"},
      {"\\\\server\\share\\x.png", "\\\\server\\share\\x.png"},
      {"file:///tmp/a%20b.png", "/tmp/a b.png"},
      {"file://otherhost/etc/passwd", std::nullopt},
      {"file:///tmp/%zz", std::nullopt},
      {"file:x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(PastedPaths::clean(c.token, "/home/me"), c.want);
  }
}

TEST(PastedPathsTest, UnquoteTable) {
  EXPECT_EQ(PastedPaths::unquote("\"a b\""), "a b");
  EXPECT_EQ(PastedPaths::unquote("'a b'"), "a b");
  EXPECT_EQ(PastedPaths::unquote("\"a b'"), "\"a b'");
  EXPECT_EQ(PastedPaths::unquote("\""), "\"");
  EXPECT_EQ(PastedPaths::unquote("''"), "");
}

TEST(PastedPathsTest, TokensTable) {
  using W = std::vector<std::string>;
  struct Case {
    std::string line;
    std::optional<W> want;
  };
  const Case cases[] = {
      {"a b\tc\nd", W{"a", "b", "c", "d"}},
      {"/tmp/a\\ b.png", W{"/tmp/a b.png"}},
      {"\"/tmp/a b.png\" '/x y'", W{"/tmp/a b.png", "/x y"}},
      {"a\"b c\"d", W{"ab cd"}},
      {"\"\" x", W{"", "x"}},
      {"'it\"s' \"don't\"", W{"it\"s", "don't"}},
      {"\"open", std::nullopt},
      {"a 'open", std::nullopt},
      {"end\\", W{"end\\"}},
      {"a\\\\b", W{"a\\b"}},
      {"C:\\Users\\me\\x.png", W{"C:\\Users\\me\\x.png"}},
      {"C:\\ D:\\x", W{"C:\\", "D:\\x"}},
      {"\\\\server\\share\\x.png", W{"\\\\server\\share\\x.png"}},
      {"\"C:\\a b\\x\"", W{"C:\\a b\\x"}},
      // Unicode spaces split, the no-break ones stay in the word (macOS
      // screenshot names hold U+202F).
      {"a\u2003b c\u00a0d e\u202ff", W{"a", "b", "c\u00a0d", "e\u202ff"}},
      {"   ", W{}},
      {"", W{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(PastedPaths::tokens(c.line), c.want);
  }
}

struct DetectTest : ::testing::Test {
  test::TempDir dir;
  std::string home = (dir / "home").string();
  fs::path old = fs::current_path();
  void SetUp() override {
    fs::create_directories(dir / "home/My Files");
    fs::create_directories(dir / "work/sub");
    for (const char* f : {"home/notes.txt", "home/My Files/a.png", "work/a b.png", "work/notes.txt",
                          "work/c.pdf", "work/\u202fshot.png"})
      test::writeFile(dir / f, "x");
    fs::create_symlink(dir / "work/c.pdf", dir / "work/link.pdf");
    fs::create_symlink(dir / "work/missing", dir / "work/dangling.pdf");
    ::mkfifo((dir / "work/pipe.png").c_str(), 0600);
    fs::current_path(dir / "work");
  }
  void TearDown() override { fs::current_path(old); }
  Paths detect(const std::string& line) { return PastedPaths::detect(line, home); }
};

TEST_F(DetectTest, Table) {
  using V = std::vector<std::string>;
  const std::string w = (dir / "work").string();
  const std::string ab = w + "/a b.png";
  struct Case {
    std::string line;
    Paths want;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {w + "/c.pdf\n" + w + "/notes.txt", std::nullopt},
      {home + "/My Files/a.png", V{home + "/My Files/a.png"}},
      {ab, V{ab}},
      {"'" + ab + "'", V{ab}},
      {"\"" + ab + "\"", V{ab}},
      {w + "/a\\ b.png", V{ab}},
      {"file://" + Text::replaceAll(ab, " ", "%20"), V{ab}},
      {"file://" + ab, std::nullopt},
      {"~", std::nullopt},
      {"~/notes.txt", V{home + "/notes.txt"}},
      {"./notes.txt", V{"./notes.txt"}},
      {"notes.txt", std::nullopt},
      {"./notes.txt ./c.pdf", V{"./notes.txt", "./c.pdf"}},
      {"./notes.txt ./c.pdf ./missing.txt", std::nullopt},
      {"./notes.txt plain", std::nullopt},
      {"./link.pdf", V{"./link.pdf"}},
      {"./dangling.pdf", std::nullopt},
      {"./sub", std::nullopt},
      {"./pipe.png", std::nullopt},
      {"  ./notes.txt  ", V{"./notes.txt"}},
      {"\"./notes.txt", std::nullopt},
      {"./\u202fshot.png", V{"./\u202fshot.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(detect(c.line), c.want);
  }
}

TEST(PastedPathsTest, DetectAsksTheGivenTest) {
  std::vector<std::string> asked;
  auto exists = [&](const std::string& p) {
    asked.push_back(p);
    return true;
  };
  EXPECT_EQ(PastedPaths::detect("C:\\Users\\me\\x.png", "/h", exists),
            std::vector<std::string>{"C:\\Users\\me\\x.png"});
  EXPECT_EQ(PastedPaths::detect("file://host/share/x", "/h", exists), std::nullopt);
}

}  // namespace
}  // namespace lumeda
