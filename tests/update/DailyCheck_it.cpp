// One pass of the periodic check, with the time and the environment given:
// when it asks the release site, what it remembers, and what it tells.

#include "update/DailyCheck.h"

#include <gtest/gtest.h>

#include "fakeserver/FakeServer.h"
#include "fakeserver/ReleaseSite.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using fake::FakeServer;
using fake::Json;
using fake::ReleaseSite;

constexpr int64_t NOW = 1'750'000'000'000;
constexpr int64_t HOUR = 3'600'000;

struct DailyCheckIt : ::testing::Test {
  FakeServer server;
  ReleaseSite site{server};
  test::TempDir dir;
  ConfigStore store{dir / "lumeda-shell.json"};

  Updater updater(bool installed = true) {
    return Updater(server.url(),
                   installed ? std::optional<Installed>(Installed{"linux-x64", dir / "lumeda"})
                             : std::nullopt,
                   "1.0.54", {}, false);
  }
  Json offer(std::string version) { return site.offerOf(std::move(version), "/files/lumeda", "x", "c2ln"); }
  size_t asked() { return server.requests("GET", "/api/clients/shell/latest").size(); }
};

TEST_F(DailyCheckIt, WhenItAsksAndWhatItTells) {
  struct Row {
    const char* name;
    Config config;
    Platform::Env env;
    bool installed;
    bool force;
    std::function<void()> site;
    bool asks;
    std::optional<UpdateNews> news;
    std::optional<int64_t> checkedAt;      // afterwards
    std::optional<std::string> latest;     // afterwards
  };
  auto config = [](std::optional<int64_t> at, std::optional<std::string> latest, bool updates = true) {
    Config c;
    c.updates = updates;
    c.updateCheckedAt = at;
    c.updateLatest = std::move(latest);
    return c;
  };
  auto newer = [&] { site.offer(offer("1.0.55")); };
  const std::vector<Row> rows = {
      {"updates off in the configuration", config(std::nullopt, std::nullopt, false), {}, true,
       true, newer, false, std::nullopt, std::nullopt, std::nullopt},
      {"LUMEDA_SHELL_UPDATES=0", config(std::nullopt, std::nullopt), {{"LUMEDA_SHELL_UPDATES", "0"}},
       true, true, newer, false, std::nullopt, std::nullopt, std::nullopt},
      {"not an installed build", config(std::nullopt, std::nullopt), {}, false, true, newer, false,
       std::nullopt, std::nullopt, std::nullopt},
      {"never asked", config(std::nullopt, std::nullopt), {}, true, false, newer, true,
       UpdateNews{"1.0.55", std::nullopt}, NOW, "1.0.55"},
      {"asked 59 minutes ago, a newer one known", config(NOW - 59 * 60'000, "1.0.56"), {}, true,
       false, newer, false, UpdateNews{"1.0.56", std::nullopt}, NOW - 59 * 60'000, "1.0.56"},
      {"asked 59 minutes ago, nothing newer known", config(NOW - 59 * 60'000, "1.0.54"), {}, true,
       false, newer, false, std::nullopt, NOW - 59 * 60'000, "1.0.54"},
      {"asked 59 minutes ago, nothing known", config(NOW - 59 * 60'000, std::nullopt), {}, true,
       false, newer, false, std::nullopt, NOW - 59 * 60'000, std::nullopt},
      {"forced within the hour", config(NOW - 60'000, "1.0.54"), {}, true, true, newer, true,
       UpdateNews{"1.0.55", std::nullopt}, NOW, "1.0.55"},
      {"asked exactly an hour ago", config(NOW - HOUR, std::nullopt), {}, true, false, newer, true,
       UpdateNews{"1.0.55", std::nullopt}, NOW, "1.0.55"},
      {"asked an hour in the future", config(NOW + HOUR, "1.0.54"), {}, true, false, newer, true,
       UpdateNews{"1.0.55", std::nullopt}, NOW, "1.0.55"},
      {"the site fails", config(NOW - 2 * HOUR, "1.0.56"), {}, true, false,
       [&] { site.fail(500, "down"); }, true, std::nullopt, NOW, std::nullopt},
      {"the same version", config(std::nullopt, std::nullopt), {}, true, true,
       [&] { site.offer(offer("1.0.54")); }, true, std::nullopt, NOW, "1.0.54"},
      {"this version withdrawn, nothing newer", config(std::nullopt, std::nullopt), {}, true, true,
       [&] {
         Json o = offer("1.0.54");
         o["withdrawnCurrent"] = Json{{"reason", "it loses history"}};
         site.offer(o);
       },
       true, UpdateNews{std::nullopt, "it loses history"}, NOW, "1.0.54"},
      {"withdrawn and newer", config(std::nullopt, std::nullopt), {}, true, true,
       [&] {
         Json o = offer("1.0.55");
         o["withdrawnCurrent"] = Json::object();
         site.offer(o);
       },
       true, UpdateNews{"1.0.55", "no reason given"}, NOW, "1.0.55"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    store.save(row.config);
    server.clearLog();
    row.site();
    EXPECT_EQ(DailyCheck::run(store, updater(row.installed), NOW, row.env, row.force), row.news);
    EXPECT_EQ(asked(), row.asks ? 1u : 0u);
    Config after = store.load();
    EXPECT_EQ(after.updateCheckedAt, row.checkedAt);
    EXPECT_EQ(after.updateLatest, row.latest);
  }
}

TEST_F(DailyCheckIt, AConfigurationThatCannotBeReadFails) {
  test::writeFile(dir / "lumeda-shell.json", "{ not json");
  EXPECT_THROW(DailyCheck::run(store, updater(), NOW, {}, true), LumedaException);
}

}  // namespace
}  // namespace lumeda
