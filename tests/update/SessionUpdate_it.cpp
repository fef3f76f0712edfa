// /update in a session over a fake terminal and a fake release site.

#include "update/SessionUpdate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "fakeserver/FakeServer.h"
#include "fakeserver/ReleaseSite.h"
#include "session/Interactive.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

using fake::FakeServer;
using fake::Json;
using fake::ReleaseSite;
namespace fs = std::filesystem;

constexpr int64_t NOW = 1'750'000'000'000;

struct SlashUpdate : test::SessionFixture {
  FakeServer server;
  ReleaseSite site{server};
  test::TempDir bin;
  fs::path target = bin / "lumeda";
  std::vector<ReleaseKey> keys = Updater::keysFrom(test::readFile(LUMEDA_TEST_PUBLIC_KEYS));

  void SetUp() override {
    test::SessionFixture::SetUp();
    test::writeFile(target, "#!/bin/sh\necho old\n");
    ::chmod(target.c_str(), 0755);
  }
  Updater updater() {
    return Updater(server.url(), Installed{"linux-x64", target}, "1.0.54", keys, false);
  }
  Json release(const std::string& bytes, std::string version = "1.0.55") {
    site.serve("/files/lumeda", bytes);
    return site.offerOf(std::move(version), "/files/lumeda", bytes,
                        ReleaseSite::sign(LUMEDA_TEST_PRIVATE_KEY, bytes));
  }
  std::vector<std::string> said() { return session->transcript.lines(true, ""); }
};

TEST_F(SlashUpdate, InstallsAndSaysSo) {
  std::string script = "#!/bin/sh\necho new build\n";
  script += std::string(1'258'291 - script.size() - 1, '#') + "\n";
  site.offer(release(script));
  session->updateWaiting.store(std::make_shared<const std::string>("1.0.55"));
  SessionUpdate::update(*session, updater(), [] { return NOW; });
  const std::vector<std::string> expected = {
      "Lumeda Shell 1.0.55 · published 2025-06-01",
      "",
      "  What is new",
      "  ",
      "    • Faster start",
      "    • Fewer surprises",
      "",
      "Downloading 1.2 MB…",
      "",
      "✓ Lumeda Shell 1.0.55 is installed at " + target.string() +
          "; its signature checked against Lumeda's release key.",
      "This session goes on as 1.0.54. /quit and start lumeda again to use it.",
  };
  EXPECT_EQ(said(), expected);
  EXPECT_EQ(test::readFile(target), script);
  EXPECT_EQ(session->updateWaiting.load(), nullptr);
  EXPECT_EQ(session->store().load().updateCheckedAt, NOW);
  EXPECT_EQ(session->store().load().updateLatest, "1.0.55");
  EXPECT_EQ(session->config()->updateLatest, "1.0.55");
}

TEST_F(SlashUpdate, WithoutDateOrNotes) {
  Json offer = release("#!/bin/sh\necho new\n");
  offer.erase("publishedAt");
  offer.erase("changelog");
  site.offer(offer);
  SessionUpdate::update(*session, updater(), [] { return NOW; });
  std::vector<std::string> lines = said();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Lumeda Shell 1.0.55");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Downloading 19 B…");
}

TEST_F(SlashUpdate, NothingNewer) {
  site.offer(release("x", "1.0.54"));
  SessionUpdate::update(*session, updater(), [] { return NOW; });
  EXPECT_EQ(said(), std::vector<std::string>{"Lumeda Shell 1.0.54 is the newest there is."});
  EXPECT_EQ(session->store().load().updateLatest, "1.0.54");
  EXPECT_TRUE(server.requests("GET", "/files/lumeda").empty());
}

TEST_F(SlashUpdate, FailuresEndTheCommand) {
  // The check fails: nothing is noted.
  site.fail(500, "down");
  try {
    SessionUpdate::update(*session, updater(), [] { return NOW; });
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), server.url() + " answered 500 when asked for an update: down");
  }
  EXPECT_EQ(session->store().load().updateCheckedAt, std::nullopt);
  EXPECT_TRUE(said().empty());

  // The install fails after the lines before it were said.
  Json offer = release("#!/bin/sh\necho new\n");
  site.offer(offer);
  site.flip("/files/lumeda", 3);
  session->updateWaiting.store(std::make_shared<const std::string>("1.0.55"));
  try {
    SessionUpdate::update(*session, updater(), [] { return NOW; });
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "The download's sha256 is not the one offered. Nothing was changed.");
  }
  EXPECT_EQ(said().back(), "Downloading 19 B…");
  ASSERT_NE(session->updateWaiting.load(), nullptr);
  EXPECT_EQ(test::readFile(target), "#!/bin/sh\necho old\n");
}

TEST_F(SlashUpdate, StartUpNewsPutsANewerReleaseInTheStatusRow) {
  auto watchOver = [&] {
    std::string url = server.url();
    fs::path exe = target;
    return std::make_unique<UpdateWatch>(
        std::shared_ptr<ConfigStore>(std::shared_ptr<ConfigStore>{}, &session->store()),
        [url, exe] { return Updater(url, Installed{"linux-x64", exe}, "1.0.54", {}, false); },
        Platform::Env{});
  };
  Json withdrawn = release("x", "1.0.54");
  withdrawn["withdrawnCurrent"] = Json{{"reason", "it loses history"}};
  site.offer(withdrawn);
  auto first = watchOver();
  EXPECT_EQ(SessionUpdate::startingNews(*session, *first),
            (UpdateNews{std::nullopt, "it loses history"}));
  EXPECT_EQ(session->updateWaiting.load(), nullptr);
  first->stop();

  site.offer(release("x", "1.0.55"));
  auto second = watchOver();
  EXPECT_EQ(SessionUpdate::startingNews(*session, *second), (UpdateNews{"1.0.55", std::nullopt}));
  ASSERT_NE(session->updateWaiting.load(), nullptr);
  EXPECT_EQ(*session->updateWaiting.load(), "1.0.55");

  // The hourly check offers what it finds; the same version changes nothing.
  site.offer(release("x", "1.0.56"));
  session->updateWaiting.store(nullptr);
  SessionUpdate::lookForUpdate(*session, *second);
  for (int i = 0; i < 500 && !session->updateWaiting.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  second->stop();
  ASSERT_NE(session->updateWaiting.load(), nullptr);
  // Not forced (the start-up had news): the version the start-up noted.
  EXPECT_EQ(*session->updateWaiting.load(), "1.0.55");
}

}  // namespace
}  // namespace lumeda
