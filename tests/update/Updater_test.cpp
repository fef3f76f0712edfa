#include "update/Updater.h"

#include <gtest/gtest.h>

#include "base/LumedaException.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;

TEST(Updater, InstalledByOperatingSystemAndArchitecture) {
  struct Row {
    const char* os;
    const char* arch;
    std::optional<std::string> platform;
  };
  const std::vector<Row> rows = {
      {"Linux", "amd64", "linux-x64"},
      {"Linux", "x86_64", "linux-x64"},
      {"linux", "X64", "linux-x64"},
      {"Windows 11", "amd64", "windows-x64"},
      {"WINDOWS", "x86_64", "windows-x64"},
      {"Linux", "aarch64", std::nullopt},
      {"Linux", "arm64", std::nullopt},
      {"Linux", "", std::nullopt},
      {"Mac OS X", "x86_64", std::nullopt},
      {"FreeBSD", "amd64", std::nullopt},
  };
  // The test program itself is the running executable here.
  const fs::path self = fs::canonical("/proc/self/exe");
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.os) + " / " + row.arch);
    std::optional<Installed> got = Updater::installed(row.os, row.arch);
    ASSERT_EQ(got.has_value(), row.platform.has_value());
    if (!got) continue;
    EXPECT_EQ(got->platform, *row.platform);
    EXPECT_EQ(got->path, self);
    EXPECT_TRUE(got->path.is_absolute());
  }
}

TEST(Updater, AsideIsTheNamePlusOldInTheSameFolder) {
  EXPECT_EQ(Updater::aside("/opt/lumeda/lumeda"), fs::path("/opt/lumeda/lumeda.old"));
  EXPECT_EQ(Updater::aside("/opt/lumeda/lumeda.exe"), fs::path("/opt/lumeda/lumeda.exe.old"));
}

TEST(Updater, TidyRemovesOnlyTheAsideFile) {
  test::TempDir dir;
  const fs::path exe = dir / "lumeda";
  test::writeFile(exe, "new build");
  test::writeFile(dir / "lumeda.old", "old build");
  test::writeFile(dir / ".lumeda.download", "partial");
  Updater::tidy(Installed{"linux-x64", exe});
  EXPECT_FALSE(fs::exists(dir / "lumeda.old"));
  EXPECT_EQ(test::readFile(exe), "new build");
  EXPECT_TRUE(fs::exists(dir / ".lumeda.download"));

  // Nothing to remove, no build, or an aside that cannot be removed: no failure.
  EXPECT_NO_THROW(Updater::tidy(Installed{"linux-x64", exe}));
  EXPECT_NO_THROW(Updater::tidy(std::nullopt));
  fs::create_directories(dir / "lumeda.old" / "inside");
  EXPECT_NO_THROW(Updater::tidy(Installed{"linux-x64", exe}));
  EXPECT_TRUE(fs::exists(dir / "lumeda.old" / "inside"));
}

TEST(Updater, TidyRemovesALinkNotWhatItPointsAt) {
  test::TempDir dir;
  const fs::path exe = dir / "lumeda";
  test::writeFile(dir / "precious", "keep");
  fs::create_symlink(dir / "precious", dir / "lumeda.old");
  Updater::tidy(Installed{"linux-x64", exe});
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "lumeda.old")));
  EXPECT_EQ(test::readFile(dir / "precious"), "keep");
}

TEST(Updater, SiteUrlFromTheEnvironment) {
  struct Row {
    std::optional<std::string> value;
    std::string site;
  };
  const std::vector<Row> rows = {
      {std::nullopt, Updater::SITE()},
      {"", Updater::SITE()},
      {"   ", Updater::SITE()},
      {"///", Updater::SITE()},
      {" /", Updater::SITE()},
      {"http://127.0.0.1:8080///", "http://127.0.0.1:8080"},
      {"https://mirror.example/releases/", "https://mirror.example/releases"},
      {" https://a.example", " https://a.example"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.value_or("(unset)"));
    Platform::Env env{{"HOME", "/home/x"}};
    if (row.value) env["LUMEDA_SHELL_UPDATE_URL"] = *row.value;
    EXPECT_EQ(Updater::siteUrl(env), row.site);
  }
  EXPECT_EQ(Updater::SITE(), "https://releases.lumeda.example");
}

TEST(Updater, ChecksOffByConfigurationOrEnvironment) {
  struct Row {
    bool updates;
    std::optional<std::string> value;
    bool off;
  };
  const std::vector<Row> rows = {
      {true, std::nullopt, false}, {false, std::nullopt, true}, {false, "on", true},
      {true, "off", true}, {true, " OFF ", true}, {true, "False", true},
      {true, "0", true},           {true, "no", true},          {true, "NO\n", true},
      {true, "yes", false},        {true, "", false},           {true, "nope", false},
      {true, "00", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.updates ? "updates" : "no updates") + " / " +
                 row.value.value_or("(unset)"));
    Config config;
    config.updates = row.updates;
    Platform::Env env;
    if (row.value) env["LUMEDA_SHELL_UPDATES"] = *row.value;
    EXPECT_EQ(Updater::checksOff(config, env), row.off);
  }
}

TEST(Updater, OfferOfEveryField) {
  JsonNode root = Json::parse(R"({
    "version": "1.0.55", "publishedAt": "2025-06-01T09:30:00Z", "changelog": "## New",
    "extra": [1, 2],
    "file": {"platform": "linux-x64", "fileName": "lumeda-linux", "downloadUrl": "https://r.example/f",
             "sha256": "AB12", "size": 1258291.9, "signature": "c2ln", "more": true},
    "withdrawnCurrent": {"reason": "broke sign-in"}})");
  Offer offer = Updater::offerOf(root);
  EXPECT_EQ(offer, (Offer{"1.0.55", "2025-06-01T09:30:00Z", "## New",
                          OfferedFile{"linux-x64", "lumeda-linux", "https://r.example/f", "AB12",
                                      1258291, "c2ln"},
                          "broke sign-in"}));
}

TEST(Updater, OfferOfReadingsAndRefusals) {
  const std::string file =
      R"("file": {"platform": "linux-x64", "fileName": "n", "downloadUrl": "u", "sha256": "s", "size": 5, "signature": "g"})";
  struct Row {
    std::string json;
    std::string message;  // empty: it reads
    std::function<void(const Offer&)> checkOffer = {};
  };
  auto without = [&](const std::string& key) {
    JsonNode root = Json::parse("{\"version\": \"2\", " + file + "}");
    root["file"].erase(key);
    return Json::write(root);
  };
  auto nulled = [&](const std::string& key) {
    JsonNode root = Json::parse("{\"version\": \"2\", " + file + "}");
    root["file"][key] = nullptr;
    return Json::write(root);
  };
  const std::vector<Row> rows = {
      {"{}", "The update answer names no file."},
      {R"({"file": null, "version": "1"})", "The update answer names no file."},
      {"[1]", "The update answer names no file."},
      {"{" + file + "}", "The update answer has no version."},
      {R"({"version": null, )" + file + "}", "The update answer has no version."},
      {R"({"version": "1", "file": "x"})", "The update answer has no platform."},
      {R"({"version": "1", "file": {}})", "The update answer has no platform."},
      {without("platform"), "The update answer has no platform."},
      {without("fileName"), "The update answer has no fileName."},
      {without("downloadUrl"), "The update answer has no downloadUrl."},
      {without("sha256"), "The update answer has no sha256."},
      {without("size"), "The update answer has no size."},
      {nulled("size"), "The update answer has no size."},
      {without("signature"), "The update answer has no signature."},
      {nulled("signature"), "The update answer has no signature."},
      {R"({"version": "2", "file": {"platform": "p", "fileName": "n", "downloadUrl": "u", "sha256": "s", "size": "5", "signature": "g"}})",
       "The update answer has no size."},
      // Checks run in order: the first missing key is the one named.
      {R"({"file": {}})", "The update answer has no version."},
      {R"({"version": 2, )" + file + "}", "",
       [](const Offer& o) {
         EXPECT_EQ(o.version, "2");
         EXPECT_EQ(o.publishedAt, std::nullopt);
         EXPECT_EQ(o.changelog, std::nullopt);
         EXPECT_EQ(o.withdrawnCurrent, std::nullopt);
       }},
      {R"({"version": "2", "changelog": {"a": 1}, "withdrawnCurrent": {}, )" + file + "}", "",
       [](const Offer& o) {
         EXPECT_EQ(o.changelog, R"({"a":1})");
         EXPECT_EQ(o.withdrawnCurrent, "no reason given");
       }},
      {R"({"version": "2", "withdrawnCurrent": "bad build", )" + file + "}", "",
       [](const Offer& o) { EXPECT_EQ(o.withdrawnCurrent, std::nullopt); }},
      {R"({"version": "2", "withdrawnCurrent": {"reason": null}, )" + file + "}", "",
       [](const Offer& o) { EXPECT_EQ(o.withdrawnCurrent, "no reason given"); }},
      {R"({"version": "2", "withdrawnCurrent": {"reason": 7}, )" + file + "}", "",
       [](const Offer& o) { EXPECT_EQ(o.withdrawnCurrent, "7"); }},
      {R"({"version": "2", "file": {"platform": "p", "fileName": "n", "downloadUrl": "u", "sha256": "s", "size": 1e30, "signature": "g"}})",
       "", [](const Offer& o) { EXPECT_EQ(o.file.size, INT64_MAX); }},
      {R"({"version": "2", "file": {"platform": "p", "fileName": "n", "downloadUrl": "u", "sha256": "s", "size": 18446744073709551615, "signature": "g"}})",
       "", [](const Offer& o) { EXPECT_EQ(o.file.size, INT64_MAX); }},
      {R"({"version": "", "file": {"platform": "", "fileName": "", "downloadUrl": "", "sha256": "", "size": -3, "signature": ""}})",
       "", [](const Offer& o) { EXPECT_EQ(o.file.size, -3); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    JsonNode root = Json::parse(row.json);
    if (row.message.empty()) {
      Offer offer = Updater::offerOf(root);
      row.checkOffer(offer);
      continue;
    }
    try {
      Updater::offerOf(root);
      ADD_FAILURE() << "read an offer";
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.message(), row.message);
      EXPECT_EQ(e.status(), 0);
      EXPECT_EQ(e.code(), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace lumeda
