// The word `update` in-process: its plain lines up to the download, and
// failures left to the front end.

#include <gtest/gtest.h>

#include <sstream>

#include "base/LumedaException.h"
#include "cli/Cli.h"
#include "config/ConfigStore.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/ReleaseSite.h"
#include "support/TestSupport.h"
#include "update/Updater.h"

namespace lumeda {
namespace {

using fake::FakeServer;
using fake::Json;
using fake::ReleaseSite;

struct CliUpdate : ::testing::Test {
  FakeServer server;
  ReleaseSite site{server};
  test::TempDir dir;

  // No release keys: every download fails its signature check, after the
  // lines before it were printed.
  Updater updater() {
    return Updater(server.url(), Installed{"linux-x64", dir / "lumeda"}, "1.0.54", {}, false);
  }
};

TEST_F(CliUpdate, PlainLinesUpToTheDownload) {
  test::writeFile(dir / "lumeda", "old");
  std::string file(500'000, 'x');
  site.serve("/files/lumeda", file);
  Json offer = site.offerOf("1.0.55", "/files/lumeda", file, "c2ln");
  offer.erase("publishedAt");
  offer["changelog"] = "# Notes\r\n\r\n  \r\n- one\x1b[2J\rtwo\n\n\tlast\n";
  site.offer(offer);
  ConfigStore store(dir / "lumeda-shell.json");
  std::ostringstream out;
  try {
    Cli::update(store, updater(), out);
    ADD_FAILURE() << "installed";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(),
              "The download is not signed by Lumeda's release key, so it was not installed. "
              "Nothing was changed.");
  }
  EXPECT_EQ(out.str(),
            "Lumeda Shell 1.0.55\n"
            "  # Notes\n"
            "  - one\u241b[2J\n"
            "  two\n"
            "  \tlast\n"
            "Downloading 0 MB…\n");
  EXPECT_EQ(store.load().updateLatest, "1.0.55");
  EXPECT_EQ(test::readFile(dir / "lumeda"), "old");
}

TEST_F(CliUpdate, ASaveThatFailsIsIgnoredAFailedCheckEndsIt) {
  site.offer(site.offerOf("1.0.54", "/files/lumeda", "x", "c2ln"));
  // A file where the configuration's folder should be: loading gives the
  // defaults, saving fails.
  test::writeFile(dir / "afile", "");
  ConfigStore unwritable(dir / "afile" / "lumeda-shell.json");
  std::ostringstream out;
  EXPECT_EQ(Cli::update(unwritable, updater(), out), 0);
  EXPECT_EQ(out.str(), "Lumeda Shell 1.0.54 is the newest there is.\n");

  site.noRelease();
  ConfigStore store(dir / "lumeda-shell.json");
  out.str("");
  EXPECT_THROW(Cli::update(store, updater(), out), LumedaException);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(store.load().updateCheckedAt, std::nullopt);
}

}  // namespace
}  // namespace lumeda
