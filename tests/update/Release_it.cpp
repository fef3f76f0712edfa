// The release check against a fake release site: the request as sent, the
// offer read back, and every refusal with its sentence.

#include <gtest/gtest.h>

#include <chrono>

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

struct ReleaseCheck : ::testing::Test {
  FakeServer server;
  ReleaseSite site{server};
  test::TempDir dir;

  Updater updater(std::string current = "1.0.54", std::optional<std::string> at = std::nullopt) {
    return Updater(at.value_or(server.url()), Installed{"linux-x64", dir / "lumeda"},
                   std::move(current), {}, false);
  }

  std::string refusal(const Updater& u) {
    try {
      u.latest();
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.status(), 0);
      EXPECT_EQ(e.code(), std::nullopt);
      return e.message();
    }
    ADD_FAILURE() << "no refusal";
    return "";
  }
};

TEST_F(ReleaseCheck, AsksWithPlatformVersionAndAgent) {
  site.offer(site.offerOf("1.0.55", "/files/lumeda", "new build", "c2ln"));
  Offer offer = updater("1.2.3-rc 1+x").latest();
  EXPECT_EQ(offer.version, "1.0.55");
  EXPECT_EQ(offer.publishedAt, "2025-06-01T09:30:00Z");
  EXPECT_EQ(offer.file.downloadUrl, server.url() + "/files/lumeda");
  EXPECT_EQ(offer.file.size, 9);
  auto asked = server.requests("GET", "/api/clients/shell/latest");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target, "/api/clients/shell/latest?platform=linux-x64&current=1.2.3-rc+1%2Bx");
  EXPECT_EQ(asked[0].first("User-Agent"), "LumedaShell/1.2.3-rc 1+x");
  EXPECT_EQ(asked[0].first("Accept"), "application/json");
  EXPECT_EQ(asked[0].first("Cookie"), std::nullopt);
  EXPECT_EQ(asked[0].first("Authorization"), std::nullopt);
}

TEST_F(ReleaseCheck, EveryRefusalHasItsSentence) {
  const std::string at = server.url();
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"nothing published", [&] { site.noRelease(); },
       "Nothing of Lumeda Shell has been published on " + at + " yet."},
      {"nothing for this platform", [&] { site.noPlatform(); },
       "The newest release has no file for linux-x64."},
      {"another 404", [&] { site.offer(Json{{"error", "gone"}}); server.knobs("GET", "/api/clients/shell/latest", fake::Knobs(404)); },
       at + " answered 404 when asked for an update."},
      {"a 404 page", [&] { site.notJson(404, "<h1>no</h1>"); },
       at + " answered 404 when asked for an update."},
      {"a 500 with a message", [&] { site.fail(500, "Down for repairs"); },
       at + " answered 500 when asked for an update: Down for repairs"},
      {"a 500 with an empty message", [&] { site.fail(500, ""); },
       at + " answered 500 when asked for an update: "},
      {"a 503 without a message", [&] { site.fail(503, std::nullopt); },
       at + " answered 503 when asked for an update."},
      {"a message that is a number", [&] { site.offer(Json{{"message", 42}}); server.knobs("GET", "/api/clients/shell/latest", fake::Knobs(502)); },
       at + " answered 502 when asked for an update: 42"},
      {"a message with control characters",
       [&] { site.fail(500, "bad\x1b[31m"); },
       at + " answered 500 when asked for an update: bad\u241b[31m"},
      {"a 200 that is no JSON", [&] { site.notJson(200, "hello"); },
       at + " answered 200 when asked for an update."},
      {"a 200 with a broken offer", [&] { site.offer(Json{{"version", "2"}}); },
       "The update answer names no file."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.clearKnobs();
    row.arrange();
    EXPECT_EQ(refusal(updater()), row.message);
  }
}

TEST_F(ReleaseCheck, NotInstalledAsksNothing) {
  Updater u(server.url(), std::nullopt, "1.0.54", {}, false);
  EXPECT_EQ(refusal(u), Updater::NOT_INSTALLED);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReleaseCheck, UnreachableSite) {
  std::string closed;
  {
    FakeServer gone;
    closed = gone.url();
  }
  std::string message = refusal(updater("1.0.54", closed));
  EXPECT_TRUE(message.starts_with("Could not reach " + closed + " to look for an update: "))
      << message;
  EXPECT_TRUE(message.ends_with(".")) << message;
  EXPECT_GT(message.size(), ("Could not reach " + closed + " to look for an update: .").size());
}

TEST_F(ReleaseCheck, ALateSiteFailsWithinTheLimit) {
  site.offer(site.offerOf("1.0.55", "/files/lumeda", "new build", "c2ln"));
  site.late(std::chrono::seconds(20));
  auto start = std::chrono::steady_clock::now();
  std::string message = refusal(updater());
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(16));
  EXPECT_TRUE(message.starts_with("Could not reach " + server.url() + " to look for an update: "))
      << message;
}

TEST_F(ReleaseCheck, RedirectsAreFollowedButNeverDownToPlainHttp) {
  // http to http: followed.
  FakeServer& mirror = server.other();
  ReleaseSite mirrorSite(mirror);
  mirrorSite.offer(mirrorSite.offerOf("1.0.56", "/files/lumeda", "x", "c2ln"));
  server.on("GET", "/api/clients/shell/latest", [&](const fake::LoggedRequest& r) {
    fake::Answer moved = fake::Answer::empty(302);
    moved.headers.emplace_back("Location", mirror.url() + r.target);
    return moved;
  });
  EXPECT_EQ(updater().latest().version, "1.0.56");

  // https to http: not followed.
  FakeServer& secure = server.tls();
  secure.writeCertificate((dir / "ca.pem").string());
  ReleaseSite secureSite(secure);
  secureSite.offer(secureSite.offerOf("1.0.57", "/files/lumeda", "x", "c2ln"));
  Updater overTls(secure.url(), Installed{"linux-x64", dir / "lumeda"}, "1.0.54", {}, false,
                  dir / "ca.pem");
  EXPECT_EQ(overTls.latest().version, "1.0.57");
  secure.on("GET", "/api/clients/shell/latest", [&](const fake::LoggedRequest& r) {
    fake::Answer moved = fake::Answer::empty(302);
    moved.headers.emplace_back("Location", mirror.url() + r.target);
    return moved;
  });
  mirror.clearLog();
  std::string message = refusal(overTls);
  EXPECT_TRUE(message.starts_with("Could not reach " + secure.url() + " to look for an update: "))
      << message;
  EXPECT_TRUE(mirror.requests().empty());
}

}  // namespace
}  // namespace lumeda
