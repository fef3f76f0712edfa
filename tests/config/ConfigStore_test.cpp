#include "config/ConfigStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/LumedaException.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;

class ConfigStoreTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  fs::path file_ = dir_ / "sub" / "lumeda-shell.json";
  fs::path tmp_ = dir_ / "sub" / "lumeda-shell.json.tmp";
  ConfigStore store_{file_};

  static mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
};

// Restores the process umask at the end of a test.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST_F(ConfigStoreTest, MissingOrBlankFileReadsAsDefaults) {
  EXPECT_EQ(store_.load(), Config());
  EXPECT_FALSE(store_.load().signedIn());
  EXPECT_FALSE(fs::exists(file_));  // a load never creates the file
  fs::create_directories(file_.parent_path());
  for (const char* blank : {"", "  \n\t\r\n "}) {
    test::writeFile(file_, blank);
    EXPECT_EQ(store_.load(), Config());
  }
}

TEST_F(ConfigStoreTest, SaveCreatesFoldersAndWritesOwnerOnlyUnderUmask022) {
  UmaskGuard mask(022);
  Config c = Config().copy([](Config& c) {
    c.server = "https://lumeda.example";
    c.token = "lmd_secret";
    c.cookies.put("sid", "abc");
  });
  store_.save(c);
  EXPECT_EQ(modeOf(file_), 0600u);
  EXPECT_FALSE(fs::exists(tmp_));
  std::string text = test::readFile(file_);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text, Json::pretty(c.toJson()) + "\n");
  EXPECT_EQ(store_.load(), c);
}

TEST_F(ConfigStoreTest, SaveTightensAFileThatWasReadableByOthers) {
  fs::create_directories(file_.parent_path());
  test::writeFile(file_, "{}");
  ::chmod(file_.c_str(), 0644);
  store_.save(Config());
  EXPECT_EQ(modeOf(file_), 0600u);
}

TEST_F(ConfigStoreTest, StaleTmpIsRemovedNeverFollowed) {
  fs::create_directories(file_.parent_path());
  // A leftover file, and then a link planted where the temporary file goes:
  // the victim it points at must stay untouched.
  test::writeFile(tmp_, "half-written");
  store_.save(Config().copy([](Config& c) { c.user = "ann"; }));
  EXPECT_FALSE(fs::exists(tmp_));
  EXPECT_EQ(store_.load().user, "ann");

  fs::path victim = dir_ / "victim.txt";
  test::writeFile(victim, "keep me");
  ::chmod(victim.c_str(), 0644);
  fs::create_symlink(victim, tmp_);
  store_.save(Config().copy([](Config& c) { c.user = "bob"; }));
  EXPECT_EQ(test::readFile(victim), "keep me");
  EXPECT_EQ(modeOf(victim), 0644u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp_)));
  EXPECT_EQ(store_.load().user, "bob");
  EXPECT_FALSE(fs::is_symlink(file_));
}

TEST_F(ConfigStoreTest, NotJsonFailsWithASentenceAndLeavesTheFile) {
  fs::create_directories(file_.parent_path());
  const std::string broken = "{\"mode\": \"ask\",, }";
  test::writeFile(file_, broken);
  try {
    store_.load();
    FAIL() << "expected a failure";
  } catch (const LumedaException& e) {
    std::string m = e.message();
    EXPECT_NE(m.find(file_.string()), std::string::npos) << m;
    EXPECT_NE(m.find("not valid JSON"), std::string::npos) << m;
    EXPECT_EQ(m.find("json.exception"), std::string::npos) << m;
    EXPECT_EQ(m.back(), '.');
  }
  EXPECT_THROW(store_.update([](const Config& c) { return c; }), LumedaException);
  EXPECT_EQ(test::readFile(file_), broken);
  EXPECT_FALSE(fs::exists(tmp_));
}

// Found by fuzzing: the parser quotes the bytes it stopped at, and a DEL or
// a C1 control from the file went into the sentence unchanged.
TEST_F(ConfigStoreTest, NotJsonSentenceHoldsNoControlsFromTheFile) {
  fs::create_directories(file_.parent_path());
  const std::string cases[] = {
      std::string(" \x7f\0\r\n", 5),        // DEL where a value should start
      "{\"a\":\"x\xc2\x9b" "1m\x01\"}",       // a C1 CSI, then a raw control in a string
      "{\"a\":\"\x1b[31m\"}",              // ESC in a string
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    test::writeFile(file_, text);
    try {
      store_.load();
      FAIL() << "expected a failure";
    } catch (const LumedaException& e) {
      std::string m = e.message();
      EXPECT_NE(m.find("not valid JSON"), std::string::npos) << m;
      EXPECT_EQ(m.find('\x7f'), std::string::npos) << m;
      EXPECT_EQ(m.find('\x1b'), std::string::npos) << m;
      EXPECT_EQ(m.find("\xc2\x9b"), std::string::npos) << m;
      for (char c : m) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << m;
    }
  }
}

TEST_F(ConfigStoreTest, UnreadableFileFailsWithASentence) {
  // A folder where the file should be cannot be read as one.
  fs::create_directories(file_);
  try {
    store_.load();
    FAIL() << "expected a failure";
  } catch (const LumedaException& e) {
    EXPECT_NE(e.message().find("Could not read the configuration file"), std::string::npos)
        << e.message();
  }
}

// A dotfile manager keeps the real file elsewhere and links to it.
TEST_F(ConfigStoreTest, ALinkedFileIsSavedThroughItsLinkWhichStays) {
  fs::path real = dir_ / "dotfiles" / "shell.json";
  fs::create_directories(real.parent_path());
  test::writeFile(real, "{\"user\":\"ann\"}\n");
  fs::create_directories(file_.parent_path());
  // Two hops, the second relative to the first link's folder.
  fs::create_symlink("../dotfiles/shell.json", dir_ / "sub" / "middle.json");
  fs::create_symlink("middle.json", file_);
  EXPECT_EQ(store_.load().user, "ann");
  store_.save(Config().copy([](Config& c) { c.user = "bob"; }));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_)));
  EXPECT_EQ(fs::read_symlink(file_), "middle.json");
  EXPECT_EQ(store_.load().user, "bob");
  EXPECT_NE(test::readFile(real).find("\"bob\""), std::string::npos);
  EXPECT_EQ(modeOf(real) & 0777, 0600u);
  EXPECT_FALSE(fs::exists(dir_ / "dotfiles" / "shell.json.tmp"));
  EXPECT_FALSE(fs::exists(tmp_));
}

TEST_F(ConfigStoreTest, APathThatIsNotARegularFileIsRefused) {
  auto sentence = [](const fs::path& path, const std::function<void()>& act) {
    try {
      act();
    } catch (const LumedaException& e) {
      return e.message();
    }
    return std::string("no failure for ") + path.string();
  };
  // A device reads for ever, a pipe waits for a writer; both end at once.
  ConfigStore zero("/dev/zero");
  EXPECT_EQ(sentence("/dev/zero", [&] { zero.load(); }),
            "Could not read the configuration file /dev/zero: it is not a regular file.");
  fs::create_directories(file_.parent_path());
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  EXPECT_EQ(sentence(file_, [&] { store_.load(); }),
            "Could not read the configuration file " + file_.string() + ": it is not a regular file.");
  EXPECT_EQ(sentence(file_, [&] { store_.save(Config()); }),
            "Could not save the configuration file " + file_.string() + ": it is not a regular file.");
  EXPECT_FALSE(fs::exists(tmp_));
}

// Both maps can be large (a generated theme, a server's many cookies); loading
// and saving must stay linear. The bound is loose (the benchmark has the
// figures): under the sanitizers a quadratic reading takes minutes at this
// size, a linear one seconds.
TEST_F(ConfigStoreTest, LargeThemeAndCookiesLoadAndSaveQuickly) {
  Config big;
  for (int i = 0; i < 100000; ++i) {
    big.theme.put("member" + std::to_string(i), "#00ff00");
    big.cookies.put("cookie" + std::to_string(i), "v" + std::to_string(i));
  }
  auto start = std::chrono::steady_clock::now();
  store_.save(big);
  Config back = store_.load();
  store_.save(back);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(90));
  EXPECT_EQ(back.theme.size(), 100000u);
  EXPECT_EQ(back.cookies.size(), 100000u);
  EXPECT_EQ(back.cookies.get("cookie99999"), "v99999");
  EXPECT_EQ(back.cookies.entries().front().first, "cookie0");
}

TEST_F(ConfigStoreTest, FailedSaveLeavesTheOldFileAndReportsIt) {
  store_.save(Config().copy([](Config& c) { c.user = "ann"; }));
  const std::string before = test::readFile(file_);
  // A folder in the temporary file's place makes the save fail early.
  fs::create_directories(tmp_ / "inner");
  EXPECT_THROW(store_.save(Config().copy([](Config& c) { c.user = "bob"; })), LumedaException);
  EXPECT_THROW(store_.update([](const Config& c) { return c.copy([](Config& c) { c.user = "x"; }); }),
               LumedaException);
  EXPECT_EQ(test::readFile(file_), before);
  fs::remove_all(tmp_);
  // The lock was released: the next save works.
  store_.save(Config().copy([](Config& c) { c.user = "cy"; }));
  EXPECT_EQ(store_.load().user, "cy");
}

// A user name typed at a Latin-1 terminal, a cookie of raw bytes from a
// server, a rule edited by hand: the saved file must still read back, or the
// next start would refuse its own configuration.
TEST_F(ConfigStoreTest, TextThatIsNotUtf8IsSavedAsAFileThatReadsBack) {
  const std::string bad = "jos\xE9";           // Latin-1 é
  const std::string repaired = "jos\xEF\xBF\xBD";  // U+FFFD in its place
  Config c = Config().copy([&](Config& c) {
    c.server = "https://lumeda.example";
    c.user = bad;
    c.token = "lmd_\xFF";
    c.cookies.put("sid", "a\xC3");
    c.theme.put("acc\xE9", "red");
    c.keys.put("paste", "ctrl+\xFE");
    c.commands = CommandRules({"caf\xE9"}, {}, {"\xC0\xAF"});
  });
  store_.save(c);
  Config back = store_.load();
  EXPECT_EQ(back.user, repaired);
  EXPECT_EQ(back.token, "lmd_\xEF\xBF\xBD");
  EXPECT_EQ(back.cookies.get("sid"), "a\xEF\xBF\xBD");
  EXPECT_EQ(back.theme.get("acc\xEF\xBF\xBD"), "red");
  EXPECT_EQ(back.keys.get("paste"), "ctrl+\xEF\xBF\xBD");
  EXPECT_EQ(back.commands.allow(), std::vector<std::string>{"caf\xEF\xBF\xBD"});
  EXPECT_EQ(back.commands.deny().size(), 1u);
  EXPECT_TRUE(back.signedIn());
  // Valid text, accents included, is written as it is.
  Config fine = Config().copy([](Config& c) { c.user = "josé"; });
  store_.save(fine);
  EXPECT_EQ(store_.load(), fine);
}

TEST_F(ConfigStoreTest, UnknownKeysAreGoneAfterTheNextSave) {
  fs::create_directories(file_.parent_path());
  test::writeFile(file_, R"({"colour":"red","mode":"ask","commands":{"ask":[]}})");
  Config saved = store_.update([](const Config& c) { return c; });
  EXPECT_EQ(saved.mode, "ask");
  JsonNode root = Json::parse(test::readFile(file_));
  EXPECT_EQ(member(root, "colour"), nullptr);
  EXPECT_EQ(Json::write(root["commands"]), R"({"allow":[],"ask":[],"deny":[]})");
  EXPECT_TRUE(store_.load().commands.ask().empty());
}

TEST_F(ConfigStoreTest, UpdateReturnsWhatItSaved) {
  Config got = store_.update([](const Config& c) {
    return c.copy([](Config& c) { c.commands = c.commands.withAllow("^ls$"); });
  });
  EXPECT_EQ(got.commands.allow(), (std::vector<std::string>{"^ls$"}));
  EXPECT_EQ(store_.load(), got);
}

TEST_F(ConfigStoreTest, TwoThreadsOfUpdatesLoseNothingAndLeaveNoTmp) {
  constexpr int kEach = 100;
  auto work = [this](const std::string& who) {
    for (int i = 0; i < kEach; ++i)
      store_.update([&](const Config& c) {
        return c.copy([&](Config& c) {
          c.keys.put(who + std::to_string(i), "x");
          c.updateCheckedAt = c.updateCheckedAt.value_or(0) + 1;
        });
      });
  };
  std::thread a(work, "a");
  std::thread b(work, "b");
  a.join();
  b.join();
  Config end = store_.load();
  EXPECT_EQ(end.keys.size(), 2u * kEach);
  EXPECT_EQ(end.updateCheckedAt, 2 * kEach);
  EXPECT_FALSE(fs::exists(tmp_));
  EXPECT_EQ(modeOf(file_), 0600u);
}

TEST_F(ConfigStoreTest, LoadsDuringSavesSeeWholeFiles) {
  Config one = Config().copy([](Config& c) { c.user = "one"; c.theme.put("accent", "red"); });
  Config two = Config().copy([](Config& c) {
    c.user = "two";
    // Names that sort as they are put, so the record reads back equal.
    for (int i = 100; i < 300; ++i) c.keys.put("k" + std::to_string(i), std::string(40, 'v'));
  });
  store_.save(one);
  std::atomic<bool> done = false;
  std::atomic<int> bad = 0;
  std::atomic<int> seen = 0;
  std::thread reader([&] {
    for (int i = 0; i < 1000000 && !done; ++i, ++seen) {
      try {
        Config c = store_.load();
        if (c != one && c != two) ++bad;
      } catch (...) {
        ++bad;
      }
    }
  });
  std::thread writerA([&] { for (int i = 0; i < 100; ++i) store_.save(one); });
  std::thread writerB([&] { for (int i = 0; i < 100; ++i) store_.save(two); });
  writerA.join();
  writerB.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  EXPECT_GT(seen, 0);
  Config end = store_.load();
  EXPECT_TRUE(end == one || end == two);
  EXPECT_FALSE(fs::exists(tmp_));
}

TEST(ConfigStore, RelativePathWithoutFolder) {
  test::TempDir dir;
  fs::path old = fs::current_path();
  fs::current_path(dir.path());
  {
    ConfigStore store("plain.json");
    store.save(Config().copy([](Config& c) { c.mode = "plan"; }));
    EXPECT_EQ(store.load().mode, "plan");
  }
  fs::current_path(old);
  EXPECT_TRUE(fs::exists(dir / "plain.json"));
}

}  // namespace
}  // namespace lumeda
