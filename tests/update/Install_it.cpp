// Installing an offered build in-process, over a fake release site and a
// stand-in executable in a temporary folder: the replacement, and every
// refusal leaving the executable as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/LumedaException.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/ReleaseSite.h"
#include "support/TestSupport.h"
#include "update/Updater.h"

namespace lumeda {
namespace {

using fake::FakeServer;
using fake::Json;
using fake::ReleaseSite;
namespace fs = std::filesystem;

struct Install : ::testing::Test {
  FakeServer server;
  ReleaseSite site{server};
  test::TempDir dir;
  fs::path target = dir / "lumeda";
  const std::string oldBuild = "#!/bin/sh\necho old build\n";
  const std::string script = "#!/bin/sh\necho new build\n";
  const fs::path privateKey = LUMEDA_TEST_PRIVATE_KEY;
  std::vector<ReleaseKey> keys = Updater::keysFrom(test::readFile(LUMEDA_TEST_PUBLIC_KEYS));

  void SetUp() override {
    ASSERT_EQ(keys.size(), 1u);
    test::writeFile(target, oldBuild);
    ::chmod(target.c_str(), 0755);
    site.serve("/files/lumeda", script);
  }

  Updater updater(bool windows = false, std::optional<fs::path> ca = std::nullopt) {
    return Updater(server.url(), Installed{"linux-x64", target}, "1.0.54", keys, windows,
                   std::move(ca));
  }

  Offer offer(std::string version = "1.0.55") {
    return Updater::offerOf(
        site.offerOf(std::move(version), "/files/lumeda", script, ReleaseSite::sign(privateKey, script)));
  }

  struct stat stated() {
    struct stat st {};
    EXPECT_EQ(::stat(target.c_str(), &st), 0);
    return st;
  }

  // Only the executable (and what a test put there) is left in the folder.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Install, ReplacesTheExecutableKeepingItsMode) {
  for (mode_t mode : {0755, 0700}) {
    SCOPED_TRACE(mode);
    test::writeFile(target, oldBuild);
    ::chmod(target.c_str(), mode);
    std::vector<int64_t> progress;
    fs::path installed =
        updater().install(offer(), [&](int64_t written, int64_t) { progress.push_back(written); });
    EXPECT_EQ(installed, target);
    EXPECT_EQ(test::readFile(target), script);
    EXPECT_EQ(stated().st_mode & 07777, mode);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"lumeda"});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), static_cast<int64_t>(script.size()));
  }
  auto fetched = server.requests("GET", "/files/lumeda");
  ASSERT_FALSE(fetched.empty());
  EXPECT_EQ(fetched[0].first("User-Agent"), "LumedaShell/1.0.54");
  EXPECT_EQ(fetched[0].first("Cookie"), std::nullopt);
}

TEST_F(Install, UpperCaseDigestAndPlainRedirectsPass) {
  Offer o = offer();
  std::transform(o.file.sha256.begin(), o.file.sha256.end(), o.file.sha256.begin(), ::toupper);
  site.serve("/files/moved", "");
  site.redirect("/files/moved", server.url() + "/files/lumeda");
  o.file.downloadUrl = server.url() + "/files/moved";
  EXPECT_EQ(updater().install(o), target);
  EXPECT_EQ(test::readFile(target), script);
}

TEST_F(Install, EveryRefusalLeavesTheExecutable) {
  const std::string size = std::to_string(script.size());
  FakeServer& secure = server.tls();
  secure.writeCertificate((dir / "ca.pem").string());
  ReleaseSite secureSite(secure);
  secureSite.serve("/files/lumeda", "");
  secureSite.redirect("/files/lumeda", server.url() + "/files/lumeda");
  struct Row {
    const char* name;
    std::function<Offer()> arrange;
    std::string message;  // exact, or a beginning when it ends in "…"
    bool fetches = true;
  };
  const std::vector<Row> rows = {
      {"the same version", [&] { return offer("1.0.54"); },
       "Lumeda Shell 1.0.54 is not newer than 1.0.54; nothing was changed.", false},
      {"an older version", [&] { return offer("1.0.9"); },
       "Lumeda Shell 1.0.9 is not newer than 1.0.54; nothing was changed.", false},
      {"another platform",
       [&] {
         Offer o = offer();
         o.file.platform = "windows-x64";
         return o;
       },
       "The update offered is for windows-x64, not linux-x64; nothing was changed.", false},
      {"the file is missing",
       [&] {
         site.missing("/files/lumeda");
         return offer();
       },
       "The download answered 404. Nothing was changed."},
      {"one byte longer",
       [&] {
         site.lengthen("/files/lumeda", 1);
         return offer();
       },
       "The download is longer than the " + size + " bytes offered. Nothing was changed."},
      {"cut short",
       [&] {
         site.cut("/files/lumeda", 5);
         return offer();
       },
       "The download is " + std::to_string(script.size() - 5) + " bytes, not the " + size +
           " offered. Nothing was changed."},
      {"a flipped byte",
       [&] {
         site.flip("/files/lumeda", 12);
         return offer();
       },
       "The download's sha256 is not the one offered. Nothing was changed."},
      {"a flipped byte with its own sha256",
       [&] {
         site.flip("/files/lumeda", 12);
         Offer o = offer();
         std::string flipped = script;
         flipped[12] ^= 0x01;
         o.file.sha256 = ReleaseSite::sha256(flipped);
         return o;
       },
       "The download is not signed by Lumeda's release key, so it was not installed. Nothing was "
       "changed."},
      {"signed with another key",
       [&] {
         ReleaseSite::makeKey(dir / "other.pem");
         Offer o = offer();
         o.file.signature = ReleaseSite::sign(dir / "other.pem", script);
         fs::remove(dir / "other.pem");
         fs::remove(dir / "other.pem.pub");
         return o;
       },
       "The download is not signed by Lumeda's release key, so it was not installed. Nothing was "
       "changed."},
      {"redirected from https to http",
       [&] {
         Offer o = offer();
         o.file.downloadUrl = secure.url() + "/files/lumeda";
         return o;
       },
       "The download failed: …", false},
      {"a file address",
       [&] {
         Offer o = offer();
         o.file.downloadUrl = "file://" + target.string();
         return o;
       },
       "The download failed: …", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    site.serve("/files/lumeda", script);
    server.clearLog();
    struct stat before = stated();
    Offer o = row.arrange();
    int64_t most = 0;
    try {
      updater(false, dir / "ca.pem").install(o, [&](int64_t written, int64_t) {
        most = std::max(most, written);
        // Never more on disk than was offered.
        EXPECT_LE(static_cast<int64_t>(fs::file_size(dir / ".lumeda.download")), o.file.size);
      });
      ADD_FAILURE() << "installed";
    } catch (const LumedaException& e) {
      std::string want = row.message;
      if (want.ends_with("…")) {
        want.resize(want.size() - std::string("…").size());
        EXPECT_TRUE(e.message().starts_with(want)) << e.message();
        EXPECT_TRUE(e.message().ends_with(". Nothing was changed.")) << e.message();
      } else {
        EXPECT_EQ(e.message(), want);
      }
    }
    EXPECT_LE(most, o.file.size);
    struct stat after = stated();
    EXPECT_EQ(test::readFile(target), oldBuild);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(leftovers(), (std::vector<std::string>{"ca.pem", "lumeda"}));
    EXPECT_EQ(server.requests("GET", "/files/lumeda").empty(), !row.fetches);
  }
}

TEST_F(Install, NotInstalledRefusesFirst) {
  Updater u(server.url(), std::nullopt, "1.0.54", keys, false);
  try {
    u.install(offer());
    ADD_FAILURE() << "installed";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), Updater::NOT_INSTALLED);
  }
  EXPECT_TRUE(server.requests("GET", "/files/lumeda").empty());
}

TEST_F(Install, WhatStandsAtTheDownloadNameIsRemovedUnfollowed) {
  const fs::path download = dir / ".lumeda.download";
  test::TempDir outside;
  test::writeFile(outside / "precious", "keep me");
  fs::create_symlink(outside / "precious", download);
  EXPECT_EQ(updater().install(offer()), target);
  EXPECT_EQ(test::readFile(outside / "precious"), "keep me");
  EXPECT_EQ(test::readFile(target), script);
  EXPECT_FALSE(fs::exists(fs::symlink_status(download)));

  // A stale download from a run that was killed.
  test::writeFile(target, oldBuild);
  test::writeFile(download, "half of an older download");
  EXPECT_EQ(updater().install(offer()), target);
  EXPECT_EQ(test::readFile(target), script);
  EXPECT_FALSE(fs::exists(download));

  // A folder refuses.
  test::writeFile(target, oldBuild);
  fs::create_directories(download / "inside");
  try {
    updater().install(offer());
    ADD_FAILURE() << "installed";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(),
              "The download failed: " + download.string() + ": Is a directory. Nothing was changed.");
  }
  EXPECT_EQ(test::readFile(target), oldBuild);
  EXPECT_TRUE(fs::exists(download / "inside"));
}

TEST_F(Install, PermissionsThatCannotBeGivenRefuse) {
  Updater u = updater();
  u.files.chmod = [](int, mode_t) {
    errno = EPERM;
    return -1;
  };
  struct stat before = stated();
  try {
    u.install(offer());
    ADD_FAILURE() << "installed";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "The new version could not be given the permissions of " +
                               target.string() + " (Operation not permitted). Nothing was changed.");
  }
  EXPECT_EQ(test::readFile(target), oldBuild);
  EXPECT_EQ(stated().st_ino, before.st_ino);
  EXPECT_EQ(leftovers(), std::vector<std::string>{"lumeda"});
}

TEST_F(Install, WindowsMovesTheOldBuildAside) {
  const fs::path old = dir / "lumeda.old";
  test::writeFile(old, "left from an earlier update");
  EXPECT_EQ(updater(true).install(offer()), target);
  EXPECT_EQ(test::readFile(target), script);
  EXPECT_EQ(test::readFile(old), oldBuild);
  EXPECT_EQ(leftovers(), (std::vector<std::string>{"lumeda", "lumeda.old"}));

  // The new build cannot be moved in: the old one goes back.
  fs::remove(old);
  test::writeFile(target, oldBuild);
  Updater failing = updater(true);
  auto move = failing.files.move;
  failing.files.move = [&](const fs::path& from, const fs::path& to) {
    if (from.filename() == ".lumeda.download") {
      errno = EACCES;
      return -1;
    }
    return move(from, to);
  };
  try {
    failing.install(offer());
    ADD_FAILURE() << "installed";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(),
              "The new version could not be moved into place (Permission denied). Nothing was "
              "changed.");
  }
  EXPECT_EQ(test::readFile(target), oldBuild);
  EXPECT_EQ(leftovers(), std::vector<std::string>{"lumeda"});
}

}  // namespace
}  // namespace lumeda
