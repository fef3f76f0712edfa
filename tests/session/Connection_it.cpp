// The connection against the fake server: the client it makes (token,
// cookies, cookies saved as the server changes them) and the settling of
// the workspace.

#include "session/Connection.h"

#include <gtest/gtest.h>

#include "base/LumedaException.h"
#include "config/ConfigStore.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;
using fake::Answer;
using fake::ApiScenario;
using fake::FakeServer;
using fake::Json;
using fake::LoggedRequest;

class ConnectionTest : public ::testing::Test {
 protected:
  FakeServer server_;
  ApiScenario api_{server_};
  test::TempDir dir_;
  std::shared_ptr<ConfigStore> store_ = std::make_shared<ConfigStore>(dir_ / "lumeda-shell.json");

  Config signedIn() const {
    Config c;
    c.server = server_.url();
    c.token = "lmd_t1";
    return c;
  }
  // The server's workspaces, in its order; `Workspace` answers by id, or
  // refuses when `fetchFails`.
  void workspaces(const std::vector<std::string>& names, bool fetchFails = false) {
    Json list = Json::array();
    for (size_t i = 0; i < names.size(); ++i)
      list.push_back({{"id", "w" + std::to_string(i + 1)}, {"name", names[i]}});
    api_.answer("Workspaces", Answer::data(Json{{"workspaces", {{"content", list}}}}));
    api_.answer("Workspace", [list, fetchFails](const fake::GraphqlCall& call) {
      if (fetchFails) return Answer::error("Internal error.");
      for (const auto& w : list)
        if (w["id"] == call.variables["id"]) return Answer::data(Json{{"workspace", w}});
      return Answer::data(Json{{"workspace", nullptr}});
    });
  }
};

TEST_F(ConnectionTest, ClientWithoutAServerIsRefused) {
  try {
    Connection::clientFor(Config(), store_);
    FAIL() << "no failure";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "No server is configured.");
  }
}

// A stored address (edited by hand, say) goes through the sign-in's rules.
TEST_F(ConnectionTest, AStoredServerWithUserInformationIsRefused) {
  Config c = signedIn();
  c.server = "http://localhost:1@127.0.0.1:" + std::to_string(server_.port());
  try {
    Connection::clientFor(c, store_);
    FAIL() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "A server address cannot hold a name or password before \"@\": it "
                           "would reach another server than it seems to.");
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ConnectionTest, ClientSendsTheTokenAndSavesCookiesAsTheServerChangesThem) {
  store_->save(signedIn().copy([](Config& c) { c.user = "alice"; }));
  auto client = Connection::clientFor(store_->load(), store_);
  EXPECT_EQ(client->server(), server_.url());

  server_.on("GET", "/set", [](const LoggedRequest&) {
    Answer a = Answer::json(Json::object());
    a.setCookies = {"sid=abc; Path=/", "csrf=x1; Path=/"};
    return a;
  });
  // Meanwhile another part of the Shell changes the file: the cookie save
  // must keep that change.
  store_->update([](const Config& now) { return now.copy([](Config& c) { c.mode = "ask"; }); });
  client->get("/set");
  Config file = store_->load();
  EXPECT_EQ(file.token, "lmd_t1");
  EXPECT_EQ(file.mode, "ask");
  EXPECT_EQ(file.user, "alice");
  EXPECT_EQ(file.cookies.size(), 2u);
  EXPECT_EQ(file.cookies.get("sid"), "abc");
  EXPECT_EQ(server_.requests("GET", "/set").at(0).first("Authorization"), "Bearer lmd_t1");

  // Removing the last cookies leaves none in the file.
  server_.on("GET", "/clear", [](const LoggedRequest&) {
    Answer a = Answer::json(Json::object());
    a.setCookies = {"sid=; Max-Age=0", "csrf=x1; max-age=0"};
    return a;
  });
  client->get("/clear");
  EXPECT_TRUE(store_->load().cookies.empty());
  EXPECT_EQ(test::readFile(store_->path()).find("cookies"), std::string::npos);
}

// The client outlives the front end's hold on the store (command threads
// keep the client): cookie changes are still saved.
TEST_F(ConnectionTest, TheClientKeepsTheStoreItSavesCookiesTo) {
  const auto path = dir_ / "kept.json";
  auto store = std::make_shared<ConfigStore>(path);
  store->save(signedIn());
  auto client = Connection::clientFor(store->load(), store);
  std::weak_ptr<ConfigStore> seen = store;
  store.reset();
  EXPECT_FALSE(seen.expired());
  server_.on("GET", "/set", [](const LoggedRequest&) {
    Answer a = Answer::json(Json::object());
    a.setCookies = {"sid=late"};
    return a;
  });
  client->get("/set");
  EXPECT_EQ(ConfigStore(path).load().cookies.get("sid"), "late");
  client.reset();
  EXPECT_TRUE(seen.expired());
}

TEST_F(ConnectionTest, StartingCookiesAreSentAndAFailedSaveIsDropped) {
  Config config = signedIn();
  config.token.reset();
  config.cookies.put("LUMEDA_SESSION", "s1");
  // A store whose file cannot be written: its folder is a file.
  test::writeFile(dir_ / "blocker", "x");
  auto broken = std::make_shared<ConfigStore>(dir_ / "blocker" / "lumeda-shell.json");
  auto client = Connection::clientFor(config, broken);
  server_.on("GET", "/set", [](const LoggedRequest&) {
    Answer a = Answer::json(Json::object());
    a.setCookies = {"LUMEDA_SESSION=s2"};
    return a;
  });
  EXPECT_NO_THROW(client->get("/set"));
  EXPECT_EQ(server_.requests("GET", "/set").at(0).first("Cookie"), "LUMEDA_SESSION=s1");
  EXPECT_EQ(client->cookies().at("LUMEDA_SESSION"), "s2");  // kept for the run
}

TEST_F(ConnectionTest, WorkspaceSettling) {
  struct Row {
    std::string name;
    std::vector<std::string> names;
    std::optional<std::string> saved;  // workspace id in the file
    std::optional<std::string> wanted;
    bool fetchFails;
    std::optional<std::string> chooserPicks;  // what the caller's chooser answers
    std::optional<std::string> expected;      // workspace name
    bool chooserAsked;
  };
  std::vector<Row> rows;
  auto add = [&](Row r) { rows.push_back(std::move(r)); };
  add({"wanted by number", {"A", "B", "C"}, "w1", "2", false, std::nullopt, "B", false});
  add({"wanted by name", {"Alpha", "Beta"}, std::nullopt, " beta ", false, std::nullopt, "Beta",
       false});
  add({"saved and still there", {"A", "B"}, "w2", std::nullopt, false, std::nullopt, "B", false});
  add({"saved but gone, one left", {"A"}, "w9", std::nullopt, false, std::nullopt, "A", false});
  add({"saved but gone, two: the chooser", {"A", "B"}, "w9", std::nullopt, false, "B", "B", true});
  add({"saved cannot be fetched: the list decides", {"A"}, "w1", std::nullopt, true,
       std::nullopt, "A", false});
  add({"nothing saved, one workspace", {"Only"}, std::nullopt, std::nullopt, false, std::nullopt,
       "Only", false});
  add({"two, the chooser chooses none", {"A", "B"}, std::nullopt, std::nullopt, false,
       std::nullopt, std::nullopt, true});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    workspaces(row.names, row.fetchFails);
    Config config = signedIn();
    config.workspaceId = row.saved;
    auto client = Connection::clientFor(config, store_);
    Api api(*client);
    bool asked = false;
    auto several = [&](const std::vector<Workspace>& all) -> std::optional<Workspace> {
      asked = true;
      EXPECT_EQ(all.size(), row.names.size());
      for (const auto& w : all)
        if (row.chooserPicks && w.name() == *row.chooserPicks) return w;
      return std::nullopt;
    };
    auto got = Connection::workspace(api, config, row.wanted, several);
    EXPECT_EQ(got ? std::optional<std::string>(got->name()) : std::nullopt, row.expected);
    EXPECT_EQ(asked, row.chooserAsked);
  }
}

TEST_F(ConnectionTest, WantedWorkspaceThatMatchesNothingAndNoWorkspaceAtAll) {
  workspaces({"Home", "Lab", "Lamp"});
  Config config = signedIn();
  config.workspaceId = "w1";  // not consulted for a wanted name
  auto client = Connection::clientFor(config, store_);
  Api api(*client);
  struct Row {
    std::string wanted;
    std::string message;
  };
  for (const Row& row : {Row{"Garden", "There is no workspace \"Garden\". Yours: Home, Lab, Lamp"},
                         Row{"La", "There is no workspace \"La\". Yours: Home, Lab, Lamp"},
                         Row{"4", "There is no workspace \"4\". Yours: Home, Lab, Lamp"}}) {
    SCOPED_TRACE(row.wanted);
    try {
      Connection::workspace(api, config, row.wanted, {});
      FAIL() << "no failure";
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.message(), row.message);
    }
  }
  EXPECT_TRUE(api_.calls("Workspace").empty());
  EXPECT_FALSE(fs::exists(store_->path()));  // nothing saved

  workspaces({});
  try {
    Connection::workspace(api, Config(), std::nullopt, {});
    FAIL() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "You have no workspace on this server.");
  }
  try {
    Connection::workspace(api, Config(), std::string("x"), {});
    FAIL() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "There is no workspace \"x\". Yours: ");
  }
}

TEST_F(ConnectionTest, ListFetchedAtMostOncePerCall) {
  workspaces({"A", "B"});
  Config config = signedIn();
  config.workspaceId = "w9";
  auto client = Connection::clientFor(config, store_);
  Api api(*client);
  Connection::workspace(api, config, std::nullopt, [](const auto& all) { return all.front(); });
  EXPECT_EQ(api_.calls("Workspaces").size(), 1u);
  EXPECT_EQ(api_.calls("Workspace").size(), 1u);
}

}  // namespace
}  // namespace lumeda
