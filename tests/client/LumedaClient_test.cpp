// Pure parts of the HTTP client: address rules, encodings, refusal
// sentences, MIME types, multipart framing and the cookie rules.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "client/LumedaClient.h"

namespace lumeda {
namespace {

TEST(NormaliseServer, Table) {
  struct Case {
    const char* raw;
    const char* expected;
  } cases[] = {
      {"  lumeda.example.com  ", "https://lumeda.example.com"},
      {"lumeda.example.com///", "https://lumeda.example.com"},
      {"http://lumeda.example.com/", "http://lumeda.example.com"},
      {"https://lumeda.example.com:8443/base/", "https://lumeda.example.com:8443/base"},
      {"localhost", "http://localhost"},
      {"localhost:8080", "http://localhost:8080"},
      {"localhost/", "http://localhost"},
      {"localhost/lumeda", "http://localhost/lumeda"},
      {"127.0.0.1", "http://127.0.0.1"},
      {"127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"127.1.2.3/x", "http://127.1.2.3/x"},
      {"[::1]", "http://[::1]"},
      {"[::1]:8080", "http://[::1]:8080"},
      // Look-alikes of a loopback host are other machines: they get TLS.
      {"localhost.example.com", "https://localhost.example.com"},
      {"localhostile.net", "https://localhostile.net"},
      {"127.example.net", "https://127.example.net"},
      {"127.0.0.1.nip.io", "https://127.0.0.1.nip.io"},
      {"127.0.0.256", "https://127.0.0.256"},
      {"127.0.0", "https://127.0.0"},
      {"[::1].example.com", "https://[::1].example.com"},
      {"localhost:/x", "http://localhost:/x"},
      // The scheme in any letter case.
      {"HTTP://example.com", "http://example.com"},
      {"Https://example.com/", "https://example.com"},
      // An "@" after the host is part of the path.
      {"https://example.com/a@b", "https://example.com/a@b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(LumedaClient::normaliseServer(c.raw), c.expected);
  }
}

// What stands before an "@" is user information, not the host: the address
// would reach another server than the one it seems to name. (A picture on
// another site may carry it; only the Lumeda server's address is refused.)
TEST(NormaliseServer, UserInformationIsRefusedInEverySpelling) {
  for (const char* raw : {"localhost:8080@evil.example", "127.0.0.1:1@evil.example/x",
                          "[::1]:1@evil.example", "localhost:@evil.example",
                          "http://localhost:1@192.0.2.2:1", "HTTP://LOCALHOST:1@192.0.2.2",
                          "https://user@lumeda.example.com", "https://a:b@lumeda.example.com/x",
                          "http://:pw@127.0.0.1:1", "https://@lumeda.example.com",
                          "alice@lumeda.example.com", "http://a@b@127.0.0.1:1"}) {
    SCOPED_TRACE(raw);
    try {
      LumedaClient::serverAddress(raw);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "A server address cannot hold a name or password before \"@\": it "
                             "would reach another server than it seems to");
    }
  }
}

TEST(PlainToAnotherComputer, Table) {
  struct Case {
    const char* server;
    bool warned;
  } cases[] = {
      {"http://localhost:8080", false},      {"http://127.0.0.1:1/x", false},
      {"http://127.255.0.9", false},         {"http://[::1]:9000", false},
      {"https://192.0.2.2", false},          {"https://lumeda.example.com", false},
      {"http://192.0.2.2:8080", true},       {"http://lumeda.example.com", true},
      {"http://localhost.:1", true},         {"http://localhost.example.com", true},
      // Shorter spellings of 127.0.0.1 still stay on this computer.
      {"http://127.1:1", false},             {"http://2130706433:1", false},
      {"http://[::2]:1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(LumedaClient::plainToAnotherComputer(c.server), c.warned);
  }
}

TEST(OriginOf, Table) {
  struct Case {
    const char* server;
    const char* expected;
  } cases[] = {
      {"https://lumeda.example.com/base/path", "https://lumeda.example.com"},
      {"https://lumeda.example.com:443", "https://lumeda.example.com:443"},
      {"http://127.0.0.1:8080/x?y=1", "http://127.0.0.1:8080"},
      {"https://lumeda.example.com", "https://lumeda.example.com"},
      {"http://[::1]:9000/a", "http://[::1]:9000"},
      {"https://user:pw@lumeda.example.com/a", "https://lumeda.example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(LumedaClient::originOf(c.server), c.expected);
  }
}

TEST(LumedaClientConstruction, KeepsTheNormalisedAddressAndRejectsAnInvalidOne) {
  LumedaClient client(" localhost:8080/ ");
  EXPECT_EQ(client.server(), "http://localhost:8080");
  EXPECT_EQ(client.origin(), "http://localhost:8080");
  EXPECT_THROW(LumedaClient("exa mple.com"), std::invalid_argument);
  EXPECT_THROW(LumedaClient(""), std::invalid_argument);
}

TEST(Encode, Table) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"a b", "a+b"},
      {"a/b", "a%2Fb"},
      {"AZaz09.-*_", "AZaz09.-*_"},
      {"é", "%C3%A9"},
      {"x=1&y=2", "x%3D1%26y%3D2"},
      {"~+%", "%7E%2B%25"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(LumedaClient::encode(c.value), c.expected);
  }
}

TEST(RefusalOf, Table) {
  struct Case {
    int status;
    const char* body;
    const char* expected;
  } cases[] = {
      {400, R"({"message":"m","detail":"d"})", "d"},
      {400, R"({"error":"e","reason":"r"})", "r"},
      {401, R"({"error":"Token revoked"})", "Token revoked"},
      {500, R"({"detail":{"a":1}})", R"({"a":1})"},
      {500, R"({"detail":null,"message":"m"})", "m"},
      {500, "", "The server answered 500."},
      {500, "<html>oops</html>", "The server answered 500."},
      {401, "", "Not signed in, or the sign-in has expired. Run: lumeda login"},
      {403, "{}", "The server refused (403)."},
      {404, "[]", "The server has no such address (404)."},
      {429, R"("just text")", "The server answered 429."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    EXPECT_EQ(LumedaClient::refusalOf(c.status, c.body), c.expected);
  }
}

TEST(ContentTypeOf, Table) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"photo.JPG", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"archive.tar.gz", "application/octet-stream"},
      {"Makefile", "application/octet-stream"},
      {".md", "text/markdown"},
      {"notes.txt", "text/plain"},
      {"run.log", "text/plain"},
      {"a.csv", "text/csv"},
      {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"a.gif", "image/gif"},
      {"a.HTM", "text/html"},
      {"a.html", "text/html"},
      {"a.json", "application/json"},
      {"a.mp3", "audio/mpeg"},
      {"a.mp4", "video/mp4"},
      {"a.pdf", "application/pdf"},
      {"a.png", "image/png"},
      {"a.svg", "image/svg+xml"},
      {"a.wav", "audio/wav"},
      {"a.webp", "image/webp"},
      {"a.xml", "application/xml"},
      {"a.zip", "application/zip"},
      {"trailing.", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LumedaClient::contentTypeOf(c.name), c.expected);
  }
}

TEST(ReplyJson, BlankIsAnEmptyObjectAndOtherTextMustBeJson) {
  auto json = [](std::string body) { return Reply{200, std::move(body)}.json(); };
  EXPECT_EQ(json(" \n\t "), Json::obj());
  EXPECT_EQ(json(""), Json::obj());
  EXPECT_EQ(json(R"({"a":1})")["a"], 1);
  EXPECT_THROW(json("plain text"), JsonParseError);
}

TEST(ReplyObject, OnlyAnObjectIsAnAnswer) {
  auto object = [](std::string body) { return Reply{200, std::move(body)}.object(); };
  EXPECT_EQ(object(""), Json::obj());
  EXPECT_EQ(object(R"({"a":1})"), Json::parse(R"({"a":1})"));
  EXPECT_EQ(object("[1]"), std::nullopt);
  EXPECT_EQ(object("\"text\""), std::nullopt);
  EXPECT_EQ(object("<html>"), std::nullopt);
}

TEST(Instance, IsOneVersion4UuidForTheProcess) {
  const std::string& id = LumedaClient::INSTANCE();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  std::string seen[4];
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = LumedaClient::INSTANCE(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, id);
}

TEST(Multipart, BoundaryIsFreshAndShaped) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string b = LumedaClient::newBoundary();
    ASSERT_EQ(b.size(), 45u);
    EXPECT_TRUE(std::regex_match(b, std::regex("lumeda-shell-[0-9a-f]{32}"))) << b;
    seen.insert(b);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Multipart, FrameIsByteExact) {
  auto frame = LumedaClient::multipartFrame("lumeda-shell-0123456789abcdef0123456789abcdef", "audio",
                                            "speech.wav", "audio/wav");
  EXPECT_EQ(frame.head,
            "--lumeda-shell-0123456789abcdef0123456789abcdef\r\n"
            "Content-Disposition: form-data; name=\"audio\"; filename=\"speech.wav\"\r\n"
            "Content-Type: audio/wav\r\n"
            "\r\n");
  EXPECT_EQ(frame.tail, "\r\n--lumeda-shell-0123456789abcdef0123456789abcdef--\r\n");
}

TEST(Multipart, UploadFileNameEscapesQuotesAndDropsLineEnds) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/tmp/dir/my \"quoted\".txt", "my %22quoted%22.txt"},
      {"/tmp/a\r\nb.png", "ab.png"},
      {"plain.pdf", "plain.pdf"},
      {"/tmp/ünï.md", "ünï.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LumedaClient::uploadFileName(c.path), c.expected);
  }
}

// The cookie rules, driven through keepCookies as an answer's lines.
class Cookies : public ::testing::Test {
 protected:
  std::vector<LumedaClient::Cookies> calls;
  LumedaClient client{"https://lumeda.example.com", std::nullopt, {{"old", "1"}},
                      [this](const LumedaClient::Cookies& c) { calls.push_back(c); }};
};

TEST_F(Cookies, RepeatedIdenticalLineChangesOnce) {
  client.keepCookies({"sid=abc; Path=/; HttpOnly; Secure", "sid=abc"});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (LumedaClient::Cookies{{"old", "1"}, {"sid", "abc"}}));
  client.keepCookies({"sid=abc; Max-Age=3600"});
  EXPECT_EQ(calls.size(), 1u) << "an unchanged value is no change";
  client.keepCookies({});
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Cookies, Table) {
  struct Case {
    const char* line;
    bool kept;  // whether "old" is still in the jar afterwards
    const char* value;
  } cases[] = {
      {"old=; Path=/", false, ""},
      {"old=x; Max-Age=0", false, ""},
      {"old=x;max-age=0", false, ""},
      {"old=x; MAX-AGE=0; Path=/", false, ""},
      {"old=x; Max-Age=00", true, "x"},
      {"old=x; Max-Age=-1", true, "x"},
      {"old=x; Max-Age=0x", true, "x"},
      {"old=x; Max-Age=0_", true, "x"},
      {"old=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT", true, "x"},
      {"old = \"q=1\" ; Path=/", true, "\"q=1\""},
      {"old=a=b=c", true, "a=b=c"},
      {"old", false, ""},
      {"=x", true, "1"},
      {" =x; Max-Age=0", true, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LumedaClient fresh("https://lumeda.example.com", std::nullopt, {{"old", "1"}});
    fresh.keepCookies({c.line});
    auto jar = fresh.cookies();
    EXPECT_EQ(jar.count("old") == 1, c.kept);
    if (c.kept) {
      EXPECT_EQ(jar["old"], c.value);
    }
    EXPECT_EQ(jar.size(), c.kept ? 1u : 0u);
  }
}

TEST_F(Cookies, RemovingAnAbsentCookieIsNoChange) {
  client.keepCookies({"other=; Path=/"});
  EXPECT_TRUE(calls.empty());
  client.keepCookies({"old=1; max-age=0"});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].empty());
}

// Every copy handed to the callback must be the jar as it was after that
// change, in order; otherwise a store that saves each copy could end with an
// older session cookie than the client holds.
TEST(CookieOrder, TheLastCopySavedIsTheNewestJar) {
  std::mutex storeMutex;
  LumedaClient::Cookies stored;
  std::atomic<int> calls{0};
  LumedaClient client("https://lumeda.example.com", std::nullopt, {},
                      [&](const LumedaClient::Cookies& c) {
                        ++calls;
                        std::this_thread::yield();
                        std::lock_guard lock(storeMutex);
                        stored = c;
                      });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&client, t] {
      for (int i = 0; i < 200; ++i) {
        client.keepCookies({"session=" + std::to_string(t) + "-" + std::to_string(i)});
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(stored, client.cookies());
}

}  // namespace
}  // namespace lumeda
