#include "voice/SoundPreparation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Clips.h"
#include "base/Version.h"
#include "voice/Sound.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;

struct Loaded {
  std::vector<fs::path> files;
  std::string problem;
};

SoundPreparation::Loader loader(std::shared_ptr<Loaded> loaded) {
  return [loaded](const fs::path& file, std::string& problem) -> std::shared_ptr<AudioSystem> {
    loaded->files.push_back(file);
    if (!loaded->problem.empty()) {
      problem = loaded->problem;
      return nullptr;
    }
    return std::shared_ptr<AudioSystem>(reinterpret_cast<AudioSystem*>(0x1), [](AudioSystem*) {});
  };
}

class SoundPreparationTest : public testing::Test {
 protected:
  SoundPlace place(std::optional<std::string> carried = "library bytes, version one") {
    SoundPlace p;
    p.executable = dir_ / "bin" / "lumeda";
    p.configFile = [this] {
      ++configAsked_;
      return dir_ / "home" / ".config" / "lumeda" / "lumeda-shell.json";
    };
    p.carried = [this, carried]() -> std::optional<std::string_view> {
      ++carriedAsked_;
      if (!carried) return std::nullopt;
      carried_ = *carried;
      return carried_;
    };
    p.version = "1.2.3";
    return p;
  }
  fs::path versionDir() const { return dir_ / "home" / ".config" / "lumeda" / "sound" / "1.2.3"; }
  fs::path library() const { return versionDir() / "liblumeda-sound.so"; }
  static int mode(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  }

  test::TempDir dir_;
  std::string carried_;
  int configAsked_ = 0, carriedAsked_ = 0;
};

TEST_F(SoundPreparationTest, UnpacksTheCarriedCopyIntoFoldersOfItsOwner) {
  fs::create_directories(dir_ / "home");
  auto loaded = std::make_shared<Loaded>();
  SoundPreparation preparation(place(), loader(loaded));
  EXPECT_EQ(preparation.prepare(), std::nullopt);
  ASSERT_EQ(loaded->files, std::vector<fs::path>{library()});
  EXPECT_EQ(test::readFile(library()), "library bytes, version one");
  for (const fs::path& made : {dir_ / "home" / ".config", dir_ / "home" / ".config" / "lumeda",
                               versionDir().parent_path(), versionDir()}) {
    SCOPED_TRACE(made);
    EXPECT_EQ(mode(made), 0700);
  }
  EXPECT_NE(preparation.system(), nullptr);
}

TEST_F(SoundPreparationTest, AnIdenticalCopyIsLeftAndADifferentOneReplaced) {
  auto loaded = std::make_shared<Loaded>();
  ASSERT_EQ(SoundPreparation(place(), loader(loaded)).prepare(), std::nullopt);
  struct stat before {}, after {};
  ::stat(library().c_str(), &before);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(SoundPreparation(place(), loader(loaded)).prepare(), std::nullopt);
  ::stat(library().c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

  // A truncated earlier write is replaced through a ".part" file that does not stay.
  test::writeFile(library(), "library by");
  ASSERT_EQ(SoundPreparation(place(), loader(loaded)).prepare(), std::nullopt);
  EXPECT_EQ(test::readFile(library()), "library bytes, version one");
  ASSERT_EQ(SoundPreparation(place("library bytes, version two"), loader(loaded)).prepare(),
            std::nullopt);
  EXPECT_EQ(test::readFile(library()), "library bytes, version two");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(versionDir()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"liblumeda-sound.so"});
}

TEST_F(SoundPreparationTest, ACopyBesideTheExecutableIsUsedAsItIs) {
  fs::create_directories(dir_ / "bin");
  test::writeFile(dir_ / "bin" / "liblumeda-sound.so", "the build's own");
  auto loaded = std::make_shared<Loaded>();
  EXPECT_EQ(SoundPreparation(place(), loader(loaded)).prepare(), std::nullopt);
  EXPECT_EQ(loaded->files, std::vector<fs::path>{dir_ / "bin" / "liblumeda-sound.so"});
  EXPECT_FALSE(fs::exists(dir_ / "home"));
  EXPECT_EQ(carriedAsked_, 0);
}

TEST_F(SoundPreparationTest, AFailureIsKeptAndNotRetried) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::optional<std::string> carried;
    std::string loaderProblem;
    std::string problem;
  } cases[] = {
      {"nothing carried", [] {}, std::nullopt, "",
       "this build of the Shell carries no sound library (liblumeda-sound.so)"},
      {"loader", [] {}, "bytes", "cannot open shared object", "cannot open shared object"},
      {"folder blocked by a file",
       [this] {
         fs::create_directories(dir_ / "home" / ".config");
         test::writeFile(dir_ / "home" / ".config" / "lumeda", "a file where a folder goes");
       },
       "bytes", "", ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "home");
    c.arrange();
    auto loaded = std::make_shared<Loaded>();
    loaded->problem = c.loaderProblem;
    SoundPreparation preparation(place(c.carried), loader(loaded));
    std::optional<std::string> first = preparation.prepare();
    ASSERT_TRUE(first);
    if (!c.problem.empty()) {
      EXPECT_EQ(*first, c.problem);
    }
    int config = configAsked_, carried = carriedAsked_;
    size_t loads = loaded->files.size();
    EXPECT_EQ(preparation.prepare(), first);
    EXPECT_EQ(configAsked_, config);
    EXPECT_EQ(carriedAsked_, carried);
    EXPECT_EQ(loaded->files.size(), loads);
    EXPECT_EQ(preparation.system(), nullptr);
  }
}

TEST_F(SoundPreparationTest, FoldersOthersCanChangeAreRefused) {
  fs::create_directories(versionDir());
  auto loaded = std::make_shared<Loaded>();
  // The version folder is limited to its owner on the way; "sound" is not.
  fs::permissions(versionDir(), fs::perms::all);
  EXPECT_EQ(SoundPreparation(place(), loader(loaded)).prepare(), std::nullopt);
  EXPECT_EQ(mode(versionDir()), 0700);

  fs::permissions(versionDir().parent_path(), fs::perms::all);
  loaded->files.clear();
  EXPECT_EQ(SoundPreparation(place(), loader(loaded)).prepare(),
            versionDir().parent_path().string() + " can be changed by other users");
  EXPECT_TRUE(loaded->files.empty());
  fs::permissions(versionDir().parent_path(), fs::perms::owner_all, fs::perm_options::replace);

  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(versionDir().c_str(), 65534, 65534), 0);
    EXPECT_EQ(SoundPreparation(place(), loader(loaded)).prepare(),
              versionDir().string() + " can be changed by other users");
    EXPECT_TRUE(loaded->files.empty());
    ASSERT_EQ(::chown(versionDir().c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(library().c_str(), 65534, 65534), 0);
    EXPECT_EQ(SoundPreparation(place(), loader(loaded)).prepare(),
              library().string() + " can be changed by other users");
  }
}

TEST_F(SoundPreparationTest, ConcurrentCallersShareOneOutcome) {
  auto loaded = std::make_shared<Loaded>();
  SoundPreparation preparation(place(), loader(loaded));
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (!preparation.prepare()) ++ready;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ready, 8);
  EXPECT_EQ(loaded->files.size(), 1u);
}

TEST(SoundLibraryTest, NamesAndSearchList) {
  EXPECT_EQ(SoundPreparation::libraryName(false), "liblumeda-sound.so");
  EXPECT_EQ(SoundPreparation::libraryName(true), "lumeda-sound.dll");
  struct Case {
    std::string dir, earlier;
    bool windows;
    std::string list;
  } cases[] = {
      {"/c/sound/1", "", false, "/c/sound/1"},
      {"/c/sound/1", "/usr/lib", false, "/c/sound/1:/usr/lib"},
      {"C:\\sound\\1", "C:\\Windows", true, "C:\\sound\\1;C:\\Windows"},
      {"C:\\sound\\1", "", true, "C:\\sound\\1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(SoundPreparation::searchList(c.dir, c.earlier, c.windows), c.list);
  }
}

// The carried copy as a built Shell meets it: a probe linked like `lumeda`,
// alone in an empty folder, in a fresh home.
class FreshHomeTest : public testing::Test {
 protected:
  std::string run() {
    std::string command = "cd " + test::quoted(dir_.path()) + " && env -i HOME=" +
                          test::quoted(home_) + " PATH=/usr/bin:/bin LUMEDA_SHELL_MICROPHONE=" +
                          test::quoted(wav_) + " ./sound_probe";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    return out;
  }
  void SetUp() override {
    fs::copy_file(SOUND_PROBE, dir_ / "sound_probe");
    home_ = dir_ / "home";
    fs::create_directory(home_);
    wav_ = dir_ / "mic.wav";
    test::writeFile(wav_, Sound::wav(std::string(6400, '\x03'), Sound::RECORDING));
  }
  fs::path soundDir() const { return home_ / ".config" / "lumeda" / "sound"; }

  test::TempDir dir_;
  fs::path home_, wav_;
};

TEST_F(FreshHomeTest, FirstUseUnpacksTheLibraryAndLaterUsesLeaveIt) {
  EXPECT_EQ(run(), "frame: 640\nloaded: yes\n");
  fs::path library = soundDir() / Version::VERSION() / "liblumeda-sound.so";
  ASSERT_TRUE(fs::is_regular_file(library));
  for (const fs::path& made : {home_ / ".config", home_ / ".config" / "lumeda", soundDir(),
                               soundDir() / Version::VERSION()}) {
    SCOPED_TRACE(made);
    struct stat st {};
    ::stat(made.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  struct stat before {}, after {};
  ::stat(library.c_str(), &before);
  EXPECT_EQ(run(), "frame: 640\nloaded: yes\n");
  ::stat(library.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

  fs::permissions(soundDir(), fs::perms::all);
  EXPECT_EQ(run(), "failure: " + soundDir().string() + " can be changed by other users\nloaded: no\n");
}

}  // namespace
}  // namespace lumeda
