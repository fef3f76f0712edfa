// Sign-in, sign-out and pairing against the fake server: real HTTP, a real
// configuration file in a temporary folder, a scripted prompter.

#include "cli/Login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "base/LumedaException.h"
#include "config/ConfigStore.h"
#include "cli/ScriptedPrompter.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/SignInScenario.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;
using fake::Answer;
using fake::FakeServer;
using fake::Json;
using fake::SignInScenario;
using Lines = std::vector<std::string>;

// The client name this computer pairs under, worked out here from the host.
std::string clientName() {
  char host[HOST_NAME_MAX + 1] = {};
  ::gethostname(host, sizeof host - 1);
  std::string first = std::string(host).substr(0, std::string(host).find('.'));
  return "Lumeda Shell on " + first;
}

class LoginTest : public ::testing::Test {
 protected:
  FakeServer server_;
  SignInScenario scenario_{server_};
  test::TempDir dir_;
  fs::path file_ = dir_ / "lumeda-shell.json";
  ConfigStore store_{file_};
  test::ScriptedPrompter prompter_;
  std::string url_ = server_.url();

  void SetUp() override { scenario_.account("alice", "wonderland"); }

  std::optional<Config> login(std::optional<std::string> server,
                              std::optional<std::string> token = std::nullopt,
                              std::optional<std::string> username = std::nullopt,
                              std::optional<std::string> password = std::nullopt) {
    return Login(store_, prompter_).login(server, token, username, password);
  }
  size_t count(const char* method, const char* path) const {
    return server_.requests(method, path).size();
  }
  // A configuration already on disk.
  void saved(const std::function<void(Config&)>& change) { store_.save(Config().copy(change)); }
};

TEST_F(LoginTest, AccessTokenIsCheckedAndKept) {
  scenario_.token("lmd_t1", "alice");
  auto config = login(url_, std::string("lmd_t1"));
  ASSERT_TRUE(config);
  EXPECT_EQ(prompter_.log, Lines{"Signed in to " + url_ + " as alice with an access token."});
  Config file = store_.load();
  EXPECT_EQ(file.server, url_);
  EXPECT_EQ(file.token, "lmd_t1");
  EXPECT_TRUE(file.cookies.empty());
  EXPECT_EQ(file.user, "alice");
  EXPECT_EQ(*config, file);
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto checks = server_.requests("GET", "/api/session");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].first("Authorization"), "Bearer lmd_t1");
  // Compatibility came first.
  EXPECT_EQ(server_.requests().front().path, "/api/client/compatibility");
}

// Which server an address really reaches, with a second server on another
// loopback address: a refused address reaches neither, plain http to a host
// that is not this computer's loopback name is signed in with a warning.
TEST_F(LoginTest, AddressesReachTheServerTheyNameOrNone) {
  FakeServer other(FakeServer::Options{.address = "127.0.0.2"});
  SignInScenario otherScenario(other);
  scenario_.token("lmd_t", "alice");
  otherScenario.token("lmd_t", "bob");
  const std::string p = std::to_string(server_.port()), q = std::to_string(other.port());
  enum Reach { NONE, FIRST, SECOND };
  struct Case {
    std::string address;
    Reach reach;
    bool warned;
  } cases[] = {
      {"http://localhost:" + p + "@127.0.0.2:" + q, NONE, false},
      {"localhost:" + p + "@127.0.0.2:" + q, NONE, false},
      {"HTTP://localhost:" + p + "@127.0.0.2:" + q, NONE, false},
      {"http://a:b@127.0.0.1:" + p, NONE, false},
      {"http://127.0.0.2:" + q, SECOND, false},
      {"HTTP://127.0.0.1:" + p + "/", FIRST, false},
      {"127.0.0.2:" + q, SECOND, false},
      {"http://127.1:" + p, FIRST, false},
      {"http://2130706433:" + p, FIRST, false},
      {"http://a@b@127.0.0.1:" + p, NONE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    server_.clearLog();
    other.clearLog();
    prompter_.log.clear();
    Lines warnings;
    Login login(store_, prompter_, [&](const std::string& w) { warnings.push_back(w); });
    if (c.reach == NONE) {
      EXPECT_THROW(login.login(c.address, std::string("lmd_t"), std::nullopt, std::nullopt),
                   LumedaException);
    } else {
      auto config = login.login(c.address, std::string("lmd_t"), std::nullopt, std::nullopt);
      ASSERT_TRUE(config);
      EXPECT_EQ(config->user, c.reach == FIRST ? "alice" : "bob");
    }
    EXPECT_EQ(server_.requests().empty(), c.reach != FIRST);
    EXPECT_EQ(other.requests().empty(), c.reach != SECOND);
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_TRUE(warnings[0].ends_with(
          " is plain http to another computer: the password or token will travel unencrypted."))
          << warnings[0];
    }
  }
}

TEST_F(LoginTest, TokenWithoutAUserAndRefusedToken) {
  scenario_.token("lmd_anon", std::nullopt);
  ASSERT_TRUE(login(url_, std::string("lmd_anon")));
  EXPECT_EQ(prompter_.log, Lines{"Signed in to " + url_ + " with an access token."});
  EXPECT_EQ(store_.load().user, std::nullopt);

  const std::string before = test::readFile(file_);
  prompter_.log.clear();
  EXPECT_FALSE(login(url_, std::string("lmd_wrong")));
  EXPECT_EQ(prompter_.log, Lines{"The server did not accept that token."});
  EXPECT_EQ(test::readFile(file_), before);
}

TEST_F(LoginTest, PasswordSignInKeepsTheSessionCookie) {
  prompter_.answers = {"alice", "wonderland"};
  auto config = login(url_);
  ASSERT_TRUE(config);
  EXPECT_EQ(prompter_.log, (Lines{"ask Username", "secret Password for alice",
                                  "Signed in to " + url_ + " as alice."}));
  Config file = store_.load();
  EXPECT_EQ(file.token, std::nullopt);
  EXPECT_EQ(file.user, "alice");
  ASSERT_EQ(file.cookies.size(), 1u);
  EXPECT_EQ(file.cookies.entries()[0].first, SignInScenario::COOKIE);
  EXPECT_EQ(scenario_.liveSessions().count(*file.cookies.get(SignInScenario::COOKIE)), 1u);
  auto posts = server_.requests("POST", "/api/session");
  ASSERT_EQ(posts.size(), 1u);
  // The body: username then password, nothing else; no token, no cookie.
  EXPECT_EQ(posts[0].body, R"({"username":"alice","password":"wonderland"})");
  EXPECT_EQ(posts[0].first("Authorization"), std::nullopt);
  EXPECT_EQ(posts[0].first("Cookie"), std::nullopt);
  EXPECT_EQ(count("GET", "/api/auth/method"), 1u);
}

TEST_F(LoginTest, PasswordIsSentAsTypedNeverTrimmed) {
  scenario_.account("bob", "  two words  ");
  prompter_.answers = {"bob", "  two words  "};
  ASSERT_TRUE(login(url_));
  EXPECT_EQ(server_.requests("POST", "/api/session")[0].json()["password"], "  two words  ");
}

TEST_F(LoginTest, WrongPasswordFromTheCommandLineIsOneAttempt) {
  saved([](Config& c) { c.mode = "plan"; });
  const std::string before = test::readFile(file_);
  EXPECT_FALSE(login(url_, std::nullopt, std::string("alice"), std::string("nope")));
  EXPECT_EQ(prompter_.log, Lines{"Invalid username or password."});
  EXPECT_EQ(count("POST", "/api/session"), 1u);
  EXPECT_EQ(test::readFile(file_), before);
}

TEST_F(LoginTest, AtMostThreeAttemptsAskingWhatWasAsked) {
  // Only the user name given: the password is asked each time.
  prompter_.answers = {"a", "b", "c", "d"};
  EXPECT_FALSE(login(url_, std::nullopt, std::string("alice")));
  EXPECT_EQ(prompter_.log,
            (Lines{"secret Password for alice", "Invalid username or password.",
                   "secret Password for alice", "Invalid username or password.",
                   "secret Password for alice", "Invalid username or password."}));
  EXPECT_EQ(count("POST", "/api/session"), 3u);
  EXPECT_FALSE(fs::exists(file_));

  // Neither given: the user name is asked each time too; the third try wins.
  prompter_.log.clear();
  prompter_.answers = {"alice", "x", "alice", "y", "alice", "wonderland"};
  ASSERT_TRUE(login(url_));
  EXPECT_EQ(prompter_.said(), (Lines{"Invalid username or password.",
                                     "Invalid username or password.",
                                     "Signed in to " + url_ + " as alice."}));
}

TEST_F(LoginTest, EmptyUserNameIsAskedAgainWithoutAMessage) {
  prompter_.answers = {"", "  ", "\x1b[200~alice\x1b[201~", "wonderland"};
  ASSERT_TRUE(login(url_));
  EXPECT_EQ(prompter_.log, (Lines{"ask Username", "ask Username", "ask Username",
                                  "secret Password for alice",
                                  "Signed in to " + url_ + " as alice."}));
}

TEST_F(LoginTest, CancelledQuestionsSaveNothing) {
  prompter_.answers = {std::nullopt};
  EXPECT_FALSE(login(url_));
  prompter_.answers = {"alice", std::nullopt};
  EXPECT_FALSE(login(url_));
  EXPECT_EQ(prompter_.said(), Lines{});
  EXPECT_EQ(count("POST", "/api/session"), 0u);
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(LoginTest, SameServerKeepsChoicesAndOffersTheUserAnotherServerClearsThem) {
  auto choices = [&](Config& c) {
    c.server = url_ + "/";  // the same server once normalised
    c.user = "alice";
    c.workspaceId = "w1", c.workspace = "Home", c.agentId = "a1", c.agent = "Coder";
  };
  saved(choices);
  prompter_.answers = {"", "wonderland"};  // Enter takes the offered name
  ASSERT_TRUE(login(url_));
  EXPECT_EQ(prompter_.log.front(), "ask Username [alice]");
  Config file = store_.load();
  EXPECT_EQ(file.workspaceId, "w1");
  EXPECT_EQ(file.agent, "Coder");
  EXPECT_EQ(file.server, url_);

  saved([&](Config& c) {
    choices(c);
    c.server = "https://elsewhere.example";
  });
  prompter_.log.clear();
  prompter_.answers = {"alice", "wonderland"};
  ASSERT_TRUE(login(url_));
  EXPECT_EQ(prompter_.log.front(), "ask Username");
  file = store_.load();
  EXPECT_EQ(file.server, url_);
  EXPECT_EQ(file.workspaceId, std::nullopt);
  EXPECT_EQ(file.workspace, std::nullopt);
  EXPECT_EQ(file.agentId, std::nullopt);
  EXPECT_EQ(file.agent, std::nullopt);
}

TEST_F(LoginTest, ChangesSavedDuringTheQuestionsAreKept) {
  saved([&](Config& c) { c.server = url_; });
  prompter_.answers = {"", "alice", "wonderland"};  // Enter takes the configured server
  // While the person types the password, another part of the Shell keeps a rule.
  prompter_.beforeSecret = [&] {
    store_.update([](const Config& now) {
      return now.copy([](Config& c) { c.commands = c.commands.withAllow("^ls$"); });
    });
  };
  ASSERT_TRUE(login(std::nullopt));
  Config file = store_.load();
  EXPECT_EQ(file.commands.allow(), std::vector<std::string>{"^ls$"});
  EXPECT_EQ(file.user, "alice");
  EXPECT_FALSE(file.cookies.empty());
}

TEST_F(LoginTest, TheServerIsAskedForWithTheConfiguredOneOffered) {
  saved([&](Config& c) { c.server = url_; });
  prompter_.answers = {"  ", "", "alice", "wonderland"};
  // A blank answer with a default gives the default: asked once.
  ASSERT_TRUE(login(std::string("   ")));
  EXPECT_EQ(prompter_.log.front(),
            "ask Lumeda server, or a pairing link from Lumeda (Preferences › Connected clients) [" +
                url_ + "]");

  // Without a server configured: a blank answer gets the hint, then asks again.
  fs::remove(file_);
  prompter_.log.clear();
  prompter_.answers = {"", "\x1b[200~" + url_ + "\x1b[201~", "alice", "wonderland"};
  ASSERT_TRUE(login(std::nullopt));
  EXPECT_EQ(prompter_.log[1],
            "Type or paste the address of your Lumeda server, or press Ctrl+C to leave.");
  EXPECT_EQ(store_.load().server, url_);

  prompter_.log.clear();
  prompter_.answers = {std::nullopt};
  EXPECT_FALSE(Login(store_, prompter_).askServer(std::nullopt));
  EXPECT_EQ(prompter_.said(), Lines{"Not signed in."});
}

TEST_F(LoginTest, IncompatibleServerIsRefusedBeforeAnything) {
  scenario_.incompatible("Lumeda 3 needs Lumeda Shell 2 or later.");
  prompter_.answers = {"alice", "wonderland"};
  EXPECT_FALSE(login(url_ + "/pair/ABC-DEF", std::string("lmd_t1")));
  EXPECT_FALSE(login(url_));
  EXPECT_EQ(prompter_.log, (Lines{"Lumeda 3 needs Lumeda Shell 2 or later.",
                                  "Lumeda 3 needs Lumeda Shell 2 or later."}));
  EXPECT_EQ(server_.requests().size(), 2u);  // the two compatibility checks only

  scenario_.incompatible(std::nullopt);
  prompter_.log.clear();
  EXPECT_FALSE(login(url_));
  EXPECT_EQ(prompter_.log, Lines{"This server does not take this version of Lumeda Shell."});

  scenario_.incompatible(" ");
  prompter_.log.clear();
  EXPECT_FALSE(login(url_));
  EXPECT_EQ(prompter_.log, Lines{"This server does not take this version of Lumeda Shell."});
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(LoginTest, CompatibilityWithoutAUsableAnswerGoesOn) {
  server_.on("GET", "/api/client/compatibility",
             [](const fake::LoggedRequest&) { return Answer::text("<html>", "text/html", 500); });
  prompter_.answers = {"alice", "wonderland"};
  EXPECT_TRUE(login(url_));
}

TEST_F(LoginTest, OidcServerGivesTheTokenAdviceAndSavesNothing) {
  scenario_.method(Answer::json(Json{{"method", "OIDC"}, {"displayName", "Keycloak"}}));
  EXPECT_FALSE(login(url_));
  EXPECT_EQ(prompter_.log,
            Lines{url_ + " signs in through Keycloak in a browser. Make an access token in Lumeda "
                         "(your profile, Access tokens) and run: lumeda login " +
                  url_ + " --token lmd_..."});
  scenario_.method(Answer::json(Json{{"method", "OIDC"}}));
  prompter_.log.clear();
  EXPECT_FALSE(login(url_));
  EXPECT_NE(prompter_.log.at(0).find(" signs in through single sign-on in a browser."),
            std::string::npos);
  EXPECT_EQ(count("POST", "/api/session"), 0u);
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(LoginTest, ServerThatAsksNobodyKeepsOnlyTheServer) {
  saved([](Config& c) {
    c.server = "https://old.example";
    c.user = "olduser";
    c.token = "lmd_old";
    c.workspaceId = "w1";
  });
  scenario_.method(Answer::json(Json{{"method", "NONE"}}));
  auto config = login(url_);
  ASSERT_TRUE(config);
  EXPECT_EQ(prompter_.log, Lines{url_ + " asks nobody to sign in."});
  EXPECT_EQ(config->server, url_);
  EXPECT_EQ(config->token, std::nullopt);
  EXPECT_EQ(config->user, "olduser");  // unchanged
  EXPECT_EQ(config->workspaceId, std::nullopt);
}

TEST_F(LoginTest, AnyOtherMethodAnswerMeansThePassword) {
  std::vector<Answer> answers = {
      Answer::json(Json{{"method", "password"}}),
      Answer::json(Json{{"method", "SAML"}}),
      Answer::json(Json{{"method", "OIDC"}}, 500),
      Answer::empty(404),
      Answer::text("not json", "text/plain", 200),
  };
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    scenario_.method(answers[i]);
    prompter_.log.clear();
    prompter_.answers = {"alice", "wonderland"};
    EXPECT_TRUE(login(url_));
    EXPECT_TRUE(prompter_.log.front().starts_with("ask Username")) << prompter_.log.front();
  }
}

TEST_F(LoginTest, NoticeIsSaidOnce) {
  scenario_.method(Answer::json(Json{{"method", "password"}, {"notice", "Maintenance at 18:00."}}));
  prompter_.answers = {"alice", "x", "alice", "wonderland"};
  ASSERT_TRUE(login(url_));
  EXPECT_EQ(prompter_.log.front(), "Maintenance at 18:00.");
  EXPECT_EQ(std::count(prompter_.log.begin(), prompter_.log.end(), "Maintenance at 18:00."), 1);
}

TEST_F(LoginTest, OtherRefusalsEndTheSignIn) {
  scenario_.passwordAnswer(
      Answer::json(Json{{"detail", "Too many attempts; wait a minute and try again."}}, 429));
  prompter_.answers = {"alice", "wonderland"};
  EXPECT_FALSE(login(url_));
  EXPECT_EQ(prompter_.said(),
            Lines{"Sign-in failed: Too many attempts; wait a minute and try again."});
  EXPECT_EQ(count("POST", "/api/session"), 1u);

  scenario_.passwordAnswer(Answer::empty(503));
  prompter_.log.clear();
  prompter_.answers = {"alice", "wonderland"};
  EXPECT_FALSE(login(url_));
  EXPECT_EQ(prompter_.said(), Lines{"Sign-in failed: The server answered 503."});
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(LoginTest, SignedInWithoutACookieKeepsNothing) {
  scenario_.signInWithoutCookie(true);
  prompter_.answers = {"alice", "wonderland"};
  EXPECT_FALSE(login(url_));
  EXPECT_EQ(prompter_.said(),
            Lines{"The server signed you in but set no session cookie, so there is nothing to "
                  "keep."});
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(LoginTest, UnreachableServerLeavesAsTheClientsSentence) {
  // The discard port of the loopback address: nothing listens there.
  const std::string address = "http://127.0.0.1:9";
  for (bool withToken : {true, false}) {
    SCOPED_TRACE(withToken);
    prompter_.answers = {"alice", "wonderland"};
    try {
      login(address, withToken ? std::optional<std::string>("lmd_t1") : std::nullopt);
      FAIL() << "no failure";
    } catch (const LumedaException& e) {
      EXPECT_TRUE(e.message().starts_with("Could not reach " + address + ": ")) << e.message();
    }
  }
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(LoginTest, PairingLinkTradesTheCodeForACredential) {
  scenario_.pairing("ABC-DEF", "lmd_paired", "alice");
  auto config = login(url_ + "/pair/abc-def/");
  ASSERT_TRUE(config);
  EXPECT_EQ(prompter_.log, Lines{"Connected to " + url_ + " as alice with a pairing link, as \"" +
                                 clientName() + "\"."});
  Config file = store_.load();
  EXPECT_EQ(file.server, url_);
  EXPECT_EQ(file.token, "lmd_paired");
  EXPECT_EQ(file.user, "alice");
  auto pairs = server_.requests("POST", "/api/clients/pair");
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].body,
            R"({"code":"abc-def","client":"Shell","name":")" + clientName() + R"("})");
  auto reach = server_.requests("GET", "/api/session");
  ASSERT_EQ(reach.size(), 1u);
  EXPECT_EQ(reach[0].first("Authorization"), "Bearer lmd_paired");
  EXPECT_EQ(count("GET", "/api/auth/method"), 0u);
}

TEST_F(LoginTest, BareCodePairsWithTheConfiguredServer) {
  saved([&](Config& c) { c.server = url_; });
  scenario_.pairing("K7M-2QX", "lmd_p2", std::nullopt);
  ASSERT_TRUE(login(std::string("  k7m2qx ")));
  EXPECT_EQ(prompter_.log, Lines{"Connected to " + url_ + " with a pairing link, as \"" +
                                 clientName() + "\"."});
  EXPECT_EQ(server_.requests("POST", "/api/clients/pair").at(0).json()["code"], "k7m2qx");
  EXPECT_EQ(store_.load().token, "lmd_p2");
  EXPECT_EQ(store_.load().user, std::nullopt);
}

TEST_F(LoginTest, TextThatIsNoCodeIsTakenAsTheServerNeverTraded) {
  // A code with a blank inside is no code: with a server configured it is
  // still a server address (here one that cannot be an address at all), and
  // the configured server hears nothing of it.
  saved([&](Config& c) { c.server = url_; });
  scenario_.pairing("ABC-DEF", "lmd_p", "alice");
  try {
    login(std::string("ABC DEF"));
    FAIL() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "Not a valid server address: https://ABC DEF.");
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(store_.load().token, std::nullopt);
}

TEST_F(LoginTest, LinkWithATokenSignsInWithTheToken) {
  scenario_.token("lmd_t1", "alice");
  ASSERT_TRUE(login(url_ + "/pair/ABC-DEF", std::string("lmd_t1")));
  EXPECT_EQ(count("POST", "/api/clients/pair"), 0u);
  EXPECT_EQ(store_.load().token, "lmd_t1");
}

TEST_F(LoginTest, PairingThatGivesNothingFallsBackToThePassword) {
  struct Row {
    std::string name;
    Answer answer;
    std::string said;
  };
  const std::vector<Row> rows = {
      {"no pairing", Answer::empty(404),
       "Not paired: " + url_ + " does not pair clients - is it a Lumeda server, and a recent one?"},
      {"code refused", Answer::json(Json{{"error", "The code has expired."}, {"code", "Expired"}}, 400),
       "Not paired: The code has expired. Make a new link in Lumeda: Preferences › Connected "
       "clients › Connect a client."},
      {"refused without an error", Answer::empty(403), "Not paired: The server refused (403)."},
      {"too many", Answer::json(Json{{"error", "Slow down."}}, 429), "Not paired: Slow down."},
      {"no credential", Answer::json(Json{{"ok", true}}),
       "Not paired: " + url_ + " did not hand back a credential."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    scenario_.pairAnswer(row.answer);
    prompter_.log.clear();
    prompter_.answers = {"alice", "wonderland"};
    ASSERT_TRUE(login(url_ + "/pair/ABC-DEF"));
    EXPECT_EQ(prompter_.said(), (Lines{row.said, "Sign in to " + url_ + " instead.",
                                       "Signed in to " + url_ + " as alice."}));
    EXPECT_EQ(store_.load().token, std::nullopt);
  }
}

TEST_F(LoginTest, PairingWithAServerThatCannotBeReached) {
  // Nothing listens on the discard port: the trade fails as the client's
  // sentence, and the ordinary sign-in follows on the same server.
  const std::string address = "http://127.0.0.1:9";
  prompter_.answers = {std::nullopt};  // then the person gives up at "Username"
  EXPECT_FALSE(login(address + "/pair/ABC-DEF"));
  ASSERT_EQ(prompter_.log.size(), 3u);
  EXPECT_TRUE(prompter_.log[0].starts_with("Not paired: Could not reach " + address + ": "))
      << prompter_.log[0];
  EXPECT_EQ(prompter_.log[1], "Sign in to " + address + " instead.");
  EXPECT_EQ(prompter_.log[2], "ask Username");
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(LoginTest, PairedCredentialValidOnlyAtTheClientsDoors) {
  scenario_.pairing("ABC-DEF", "lmd_elsewhere", "alice");
  scenario_.elsewhere("lmd_elsewhere");
  prompter_.answers = {std::nullopt};
  EXPECT_FALSE(login(url_ + "/pair/ABC-DEF"));
  ASSERT_GE(prompter_.log.size(), 2u);
  EXPECT_EQ(prompter_.log[0],
            "Paired, but " + url_ +
                " lets a paired client through the clients' own doors only - the browser, the "
                "desktop, Personal Coder and a terminal's commands - and the Shell's chat is not "
                "one of them on this server. \"" +
                clientName() +
                "\" is listed under Preferences › Connected clients, where it can be "
                "disconnected.");
  EXPECT_EQ(prompter_.log[1], "Sign in to " + url_ + " instead.");
  EXPECT_FALSE(fs::exists(file_));  // the credential is not stored
}

TEST_F(LoginTest, PairedCredentialRefused) {
  scenario_.pairing("ABC-DEF", "lmd_p", "alice");
  scenario_.refuseCredentials("Paired clients are switched off here.");
  prompter_.answers = {std::nullopt};
  EXPECT_FALSE(login(url_ + "/pair/ABC-DEF"));
  EXPECT_EQ(prompter_.log.at(0),
            "Paired, but " + url_ + " refused the credential: Paired clients are switched off here.");
}

TEST_F(LoginTest, SignOutEndsACookieSession) {
  prompter_.answers = {"alice", "wonderland"};
  ASSERT_TRUE(login(url_));
  const std::string cookie = *store_.load().cookies.get(SignInScenario::COOKIE);
  server_.clearLog();
  EXPECT_TRUE(Login(store_, prompter_).logout());
  auto deletes = server_.requests("DELETE", "/api/session");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].first("Cookie"), std::string(SignInScenario::COOKIE) + "=" + cookie);
  EXPECT_EQ(deletes[0].first("Authorization"), std::nullopt);
  EXPECT_TRUE(scenario_.liveSessions().empty());
  Config file = store_.load();
  EXPECT_TRUE(file.cookies.empty());
  EXPECT_EQ(file.token, std::nullopt);
  EXPECT_EQ(file.server, url_);  // server and user stay
  EXPECT_EQ(file.user, "alice");
  EXPECT_FALSE(Login(store_, prompter_).logout());
}

TEST_F(LoginTest, SignOutWithATokenSendsNothing) {
  saved([&](Config& c) {
    c.server = url_;
    c.token = "lmd_t1";
  });
  EXPECT_TRUE(Login(store_, prompter_).logout());
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(store_.load().token, std::nullopt);
}

TEST_F(LoginTest, SignOutWhenNobodyIsSignedInStillSavesTheFile) {
  ASSERT_FALSE(fs::exists(file_));
  EXPECT_FALSE(Login(store_, prompter_).logout());
  EXPECT_TRUE(fs::exists(file_));
  // A server without a token or cookies is no sign-in either.
  saved([&](Config& c) { c.server = url_; });
  EXPECT_FALSE(Login(store_, prompter_).logout());
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(store_.load().server, url_);
}

TEST_F(LoginTest, SignOutGoesOnWhenTheServerCannotBeReached) {
  saved([](Config& c) {
    c.server = "http://127.0.0.1:9";
    c.cookies.put("LUMEDA_SESSION", "x");
  });
  EXPECT_TRUE(Login(store_, prompter_).logout());
  EXPECT_TRUE(store_.load().cookies.empty());
}

}  // namespace
}  // namespace lumeda
