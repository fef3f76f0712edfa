// `lumeda update` as the person runs it: a copy of the program in a folder of
// its own, asking a fake release site, replacing itself when the release is
// signed with a key it carries, and refusing otherwise.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Text.h"
#include "config/ConfigStore.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/ReleaseSite.h"
#include "proc/Exchange.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using fake::FakeServer;
using fake::Json;
using fake::ReleaseSite;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct UpdateWord : ::testing::Test {
  FakeServer server;
  ReleaseSite site{server};
  test::TempDir dir;
  fs::path copy = dir / "bin" / "lumeda";
  fs::path config = dir / "home" / "lumeda-shell.json";
  const std::string script = "#!/bin/sh\necho new build\n";

  void SetUp() override { ::chmod(dir.path().c_str(), 0755); }

  void install(const fs::path& program) {
    fs::create_directories(copy.parent_path());
    fs::create_directories(config.parent_path());
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
  }

  Exchange::Result run(const std::vector<std::string>& argv,
                       std::vector<std::string> extra = {}) {
    ChildProcess::Options options;
    options.argv = argv;
    options.program = argv[0];
    std::vector<std::string> env = {"LUMEDA_SHELL_CONFIG=" + config.string(),
                                    "LUMEDA_SHELL_UPDATE_URL=" + server.url(),
                                    "HOME=" + (dir / "home").string(), "PATH=/usr/bin:/bin",
                                    "ASAN_OPTIONS=detect_leaks=0"};
    env.insert(env.end(), extra.begin(), extra.end());
    options.environment = env;
    return Exchange::run(options, std::nullopt, {60s, 1 << 20, "wrote too much."});
  }

  std::string version() {
    std::string out = run({copy.string(), "version"}).output;
    return Text::trim(out.substr(std::string("Lumeda Shell ").size()));
  }

  void offer(const std::string& version, const fs::path& key) {
    site.serve("/files/lumeda", script);
    site.offer(site.offerOf(version, "/files/lumeda", script, ReleaseSite::sign(key, script)));
  }
};

TEST_F(UpdateWord, InstallsASignedRelease) {
  install(LUMEDA_TESTKEYS_BINARY);
  offer("1.0.55", LUMEDA_TEST_PRIVATE_KEY);
  Exchange::Result result = run({copy.string(), "update"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output,
            "Lumeda Shell 1.0.55, published 2025-06-01\n"
            "  ## What is new\n"
            "  - Faster start\n"
            "  - Fewer surprises\n"
            "Downloading 0 MB…\n"
            "Installed at " + copy.string() + "; its signature checked against Lumeda's release key.\n");
  EXPECT_EQ(test::readFile(copy), script);
  EXPECT_EQ(run({copy.string()}).output, "new build\n");
  Config saved = ConfigStore(config).load();
  EXPECT_TRUE(saved.updateCheckedAt.has_value());
  EXPECT_EQ(saved.updateLatest, "1.0.55");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(copy.parent_path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"lumeda"});
}

TEST_F(UpdateWord, NothingNewer) {
  install(LUMEDA_TESTKEYS_BINARY);
  std::string current = version();
  offer(current, LUMEDA_TEST_PRIVATE_KEY);
  Exchange::Result result = run({copy.string(), "update"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output, "Lumeda Shell " + current + " is the newest there is.\n");
  EXPECT_EQ(ConfigStore(config).load().updateLatest, current);
  EXPECT_TRUE(server.requests("GET", "/files/lumeda").empty());
}

TEST_F(UpdateWord, TheRealProgramRefusesATestSignature) {
  install(LUMEDA_BINARY);
  const std::string before = test::readFile(copy);
  offer("1.0.55", LUMEDA_TEST_PRIVATE_KEY);
  Exchange::Result result = run({copy.string(), "update"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors,
            "The download is not signed by Lumeda's release key, so it was not installed. "
            "Nothing was changed.\n");
  EXPECT_TRUE(test::readFile(copy) == before);
}

TEST_F(UpdateWord, AFolderThatCannotBeWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  install(LUMEDA_TESTKEYS_BINARY);
  ::chmod(copy.parent_path().c_str(), 0755);
  ::chmod(config.parent_path().c_str(), 0777);
  offer("1.0.55", LUMEDA_TEST_PRIVATE_KEY);
  Exchange::Result result =
      run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy.string(),
           "update"});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_EQ(result.errors, copy.parent_path().string() +
                               " cannot be written to by you, so the update cannot be put there. "
                               "Run the installer again, or update it the way it was installed.\n");
  EXPECT_NE(test::readFile(copy), script);
  EXPECT_TRUE(server.requests("GET", "/files/lumeda").empty());
}

}  // namespace
}  // namespace lumeda
