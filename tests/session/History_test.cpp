#include "session/History.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace lumeda {
namespace {

using Entries = std::vector<std::string>;

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(History, EncodingTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"hello", "hello"},
      {"#42 is the answer\nnext", "#42 is the answer\\nnext"},
      {"#1700000000", "#1700000000"},
      {"a\\b", "a\\\\b"},
      {"ends in a backslash\\", "ends in a backslash\\\\"},
      {"typed \\n literally", "typed \\\\n literally"},
      {"\\\n", "\\\\\\n"},
      {"tab\there", "tab\there"},
      {"naïve ✓", "naïve ✓"},
      {"pasted with a CR\r", "pasted with a CR\\r"},
      {"\r", "\\r"},
      {"typed \\r literally", "typed \\\\r literally"},
  };
  for (const auto& [entry, line] : cases) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(History::encode(entry), line);
    EXPECT_EQ(History::decode(line), entry);
    EXPECT_EQ(History::encode(entry).find('\n'), std::string::npos);
  }
  // Lines not written by us read leniently: a lone backslash stays.
  EXPECT_EQ(History::decode("a\\xb\\"), "a\\xb\\");
}

TEST(History, BesideTheConfiguration) {
  EXPECT_EQ(History::beside("/home/p/.config/lumeda/lumeda-shell.json"),
            std::filesystem::path("/home/p/.config/lumeda/lumeda-shell.history"));
  EXPECT_EQ(History::beside("/tmp/other/mine.json"),
            std::filesystem::path("/tmp/other/lumeda-shell.history"));
}

TEST(History, EntriesComeBackInANewRun) {
  test::TempDir dir;
  const auto file = dir / "lumeda-shell.history";
  {
    History history(file);
    history.load();
    for (std::string entry : {"first", "#42 is the answer\nnext", "back\\slash\\", "first"})
      history.add(entry);
  }
  EXPECT_EQ(contents(file), "first\n#42 is the answer\\nnext\nback\\\\slash\\\\\nfirst\n");
  History again(file);
  EXPECT_EQ(again.load(), (Entries{"first", "#42 is the answer\nnext", "back\\slash\\", "first"}));
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(History, EmptyLinesAndRepeatsAreNotRecorded) {
  test::TempDir dir;
  History history(dir / "h");
  history.add("");
  history.add("same");
  history.add("same");
  history.add("other");
  history.add("same");
  EXPECT_EQ(history.entries(), (Entries{"same", "other", "same"}));
  EXPECT_EQ(contents(dir / "h"), "same\nother\nsame\n");
}

TEST(History, TwoSessionsAppendingKeepBoth) {
  test::TempDir dir;
  const auto file = dir / "lumeda-shell.history";
  History one(file);
  History two(file);
  one.load();
  two.load();
  one.add("from one");
  two.add("from two");
  one.add("one again");
  one.save();
  two.save();
  EXPECT_EQ(History(file).load(), (Entries{"from one", "from two", "one again"}));
}

TEST(History, TheFileIsReadBeforeTheFirstLineIsAdded) {
  test::TempDir dir;
  const auto file = dir / "h";
  std::ofstream(file) << "old\r\n\nolder\\nstill\n";
  History history(file);
  history.add("new");
  EXPECT_EQ(history.load(), (Entries{"old", "older\nstill", "new"}));
  EXPECT_EQ(history.load(), (Entries{"old", "older\nstill", "new"}));
}

TEST(History, EntriesEndingInACarriageReturnComeBackWhole) {
  test::TempDir dir;
  const auto file = dir / "h";
  History history(file);
  for (std::string entry : {"one\r", "\r", "two\r\nthree"}) history.add(entry);
  EXPECT_EQ(History(file).load(), (Entries{"one\r", "\r", "two\r\nthree"}));
}

TEST(History, AFileWithoutAFinalLineEndKeepsItsLastLineApart) {
  test::TempDir dir;
  const auto file = dir / "h";
  std::ofstream(file) << "edited by hand\nno line end";
  History history(file);
  history.add("new");
  history.add("newer");
  EXPECT_EQ(contents(file), "edited by hand\nno line end\nnew\nnewer\n");
  EXPECT_EQ(History(file).load(), (Entries{"edited by hand", "no line end", "new", "newer"}));
}

TEST(History, AnUnwritablePlaceFailsNothing) {
  test::TempDir dir;
  History missing(dir / "no" / "such" / "place" / "h");
  EXPECT_TRUE(missing.load().empty());
  missing.add("kept in memory");
  EXPECT_NO_THROW(missing.save());
  EXPECT_EQ(missing.entries(), Entries{"kept in memory"});

  // A directory where the file should be.
  std::filesystem::create_directory(dir / "d");
  History directory(dir / "d");
  EXPECT_TRUE(directory.load().empty());
  directory.add("x");
  EXPECT_NO_THROW(directory.save());
}

TEST(History, SaveWritesWhatCouldNotBeAppended) {
  test::TempDir dir;
  const auto place = dir / "later";
  History history(place / "h");
  history.add("one");
  history.add("two");
  EXPECT_FALSE(std::filesystem::exists(place / "h"));
  std::filesystem::create_directory(place);
  history.add("three");
  // Order is kept: the later line waits for the earlier ones.
  EXPECT_FALSE(std::filesystem::exists(place / "h"));
  history.save();
  EXPECT_EQ(contents(place / "h"), "one\ntwo\nthree\n");
  history.save();
  EXPECT_EQ(contents(place / "h"), "one\ntwo\nthree\n");
}

}  // namespace
}  // namespace lumeda
