// The client against the fake server: headers as they reach the wire per
// kind of call, cookies, the GraphQL envelope, transport failures, uploads.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <stop_token>
#include <thread>

#include "base/Interrupt.h"
#include "base/LumedaException.h"
#include "base/Version.h"
#include "client/LumedaClient.h"
#include "fakeserver/FakeServer.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using fake::Answer;
using fake::FakeServer;
using fake::Knobs;
using fake::LoggedRequest;
using namespace std::chrono_literals;

const std::regex kUuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

class ClientIt : public ::testing::Test {
 protected:
  void SetUp() override {
    server.on("GET", "^/.*", [](const LoggedRequest&) { return Answer::json({{"ok", true}}); });
    server.on("POST", "^/.*", [](const LoggedRequest&) { return Answer::json({{"ok", true}}); });
    server.on("DELETE", "^/.*", [](const LoggedRequest&) { return Answer::empty(204); });
    server.on("GET", "/events", [](const LoggedRequest&) {
      return Answer::sse({fake::EventScript::frame("chunk", "hi")});
    });
    server.on("POST", "/events", [](const LoggedRequest&) {
      return Answer::sse({fake::EventScript::frame("chunk", "hi")});
    });
  }

  FakeServer server;
};

// Which header lines each kind of call puts on the wire.
TEST_F(ClientIt, HeadersPerKindOfCall) {
  test::TempDir dir;
  test::writeFile(dir / "a.txt", "abc");
  LumedaClient client(server.url(), std::string("tok"), {{"a", "1"}, {"b", "2"}});
  const std::string json = "application/json";
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* method;
    std::vector<std::string> accept;
    bool origin;
    std::optional<std::string> contentType;  // "multipart" stands for the boundary form
    std::optional<std::string> body;
  } cases[] = {
      {"get", [&] { client.get("/p"); }, "GET", {"application/json, text/event-stream"}, false, std::nullopt, ""},
      {"post without body", [&] { client.post("/p"); }, "POST", {"application/json, text/event-stream"}, true, json, ""},
      {"post", [&] { client.post("/p", JsonNode{{"x", 1}}); }, "POST", {"application/json, text/event-stream"}, true, json,
       R"({"x":1})"},
      {"delete", [&] { client.del("/p"); }, "DELETE", {"application/json, text/event-stream"}, true, std::nullopt, ""},
      {"bytes get", [&] { client.bytes("/p"); }, "GET",
       {"application/json, text/event-stream", "audio/*, application/json"}, false, std::nullopt, ""},
      {"bytes post", [&] { client.bytes("/p", JsonNode{{"t", "x"}}); }, "POST",
       {"application/json, text/event-stream", "audio/*, application/json"}, true, json, R"({"t":"x"})"},
      {"stream get", [&] { client.stream("/events", std::nullopt, {}, [](const SseFrame&) {}); }, "GET",
       {"application/json, text/event-stream", "text/event-stream"}, false, std::nullopt, ""},
      {"stream post", [&] { client.stream("/events", JsonNode{{"text", "hi"}}, {}, [](const SseFrame&) {}); }, "POST",
       {"application/json, text/event-stream", "text/event-stream"}, true, json, R"({"text":"hi"})"},
      {"graphql", [&] { try { client.graphql("query Q { a }"); } catch (const LumedaException&) {} }, "POST",
       {"application/json, text/event-stream"}, true, json, R"({"query":"query Q { a }","variables":{}})"},
      {"upload", [&] { client.upload("/p", "files", dir / "a.txt"); }, "POST",
       {"application/json, text/event-stream"}, true, "multipart", std::nullopt},
      {"uploadBytes", [&] { client.uploadBytes("/p", "audio", "speech.wav", "audio/wav", "RIFF"); }, "POST",
       {"application/json, text/event-stream"}, true, "multipart", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearLog();
    c.call();
    auto req = server.last();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, c.method);
    EXPECT_EQ(req->header("Accept"), c.accept);
    EXPECT_EQ(req->header("User-Agent"), std::vector<std::string>{"LumedaShell/" + Version::VERSION()});
    auto instance = req->header("X-Lumeda-Shell");
    ASSERT_EQ(instance.size(), 1u);
    EXPECT_TRUE(std::regex_match(instance[0], kUuid4)) << instance[0];
    EXPECT_EQ(instance[0], LumedaClient::INSTANCE());
    EXPECT_EQ(req->header("Authorization"), std::vector<std::string>{"Bearer tok"});
    auto cookie = req->header("Cookie");
    ASSERT_EQ(cookie.size(), 1u);
    EXPECT_TRUE(cookie[0] == "a=1; b=2" || cookie[0] == "b=2; a=1") << cookie[0];
    if (c.origin) {
      EXPECT_EQ(req->header("Origin"), std::vector<std::string>{server.url()});
    } else {
      EXPECT_TRUE(req->header("Origin").empty());
    }
    auto type = req->header("Content-Type");
    if (!c.contentType) {
      EXPECT_TRUE(type.empty());
    } else if (*c.contentType == "multipart") {
      ASSERT_EQ(type.size(), 1u);
      EXPECT_TRUE(std::regex_match(type[0], std::regex("multipart/form-data; boundary=lumeda-shell-[0-9a-f]{32}")))
          << type[0];
    } else {
      EXPECT_EQ(type, std::vector<std::string>{*c.contentType});
    }
    if (c.body) {
      EXPECT_EQ(req->body, *c.body);
    }
    if (c.method == std::string("POST") && c.body && c.body->empty()) {
      EXPECT_EQ(req->first("Content-Length"), "0");
    }
  }
}

TEST_F(ClientIt, NoTokenNoCookiesSendNeither) {
  LumedaClient client(server.url());
  client.get("/p");
  auto req = server.last();
  ASSERT_TRUE(req);
  EXPECT_TRUE(req->header("Authorization").empty());
  EXPECT_TRUE(req->header("Cookie").empty());
  LumedaClient empty(server.url(), std::string(""));
  empty.get("/p");
  // The blank after the word is there; the server drops white space at the
  // end of a header value, as HTTP has it.
  EXPECT_EQ(server.last()->header("Authorization"), std::vector<std::string>{"Bearer"});
}

TEST_F(ClientIt, PathAndQueryGoOutAsGiven) {
  LumedaClient client(server.url() + "/base/");
  client.get("/api/terminal/poll?instance=" + LumedaClient::encode("a b/ü") + "&wait=25");
  auto req = server.last();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->path, "/base/api/terminal/poll");
  EXPECT_EQ(req->query, "instance=a+b%2F%C3%BC&wait=25");
  EXPECT_EQ(req->param("instance"), "a b/ü");
}

TEST_F(ClientIt, ARefusedAnswerIsReturnedNotThrown) {
  server.knobs("GET", "/broken", Knobs{500, R"({"detail":"Database down"})"});
  LumedaClient client(server.url());
  Reply reply = client.get("/broken");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(LumedaClient::refusalOf(reply.status, reply.body), "Database down");
  auto b = client.bytes("/broken");
  EXPECT_EQ(b.status, 500);
}

TEST_F(ClientIt, RedirectsAreReturnedNotFollowed) {
  server.on("GET", "/moved", [&](const LoggedRequest&) {
    Answer a = Answer::empty(302);
    a.headers = {{"Location", server.url() + "/p"}};
    return a;
  });
  server.on("POST", "/moved", [&](const LoggedRequest&) {
    Answer a = Answer::empty(307);
    a.headers = {{"Location", server.other().url() + "/p"}};
    return a;
  });
  LumedaClient client(server.url(), std::string("tok"));
  EXPECT_EQ(client.get("/moved").status, 302);
  EXPECT_EQ(client.post("/moved", JsonNode{{"password", "x"}}).status, 307);
  EXPECT_EQ(client.bytes("/moved").status, 302);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_TRUE(server.other().requests().empty()) << "nothing may follow a redirect to another site";
}

TEST_F(ClientIt, BytesKeepTheBodyAndItsContentType) {
  std::string mp3("ID3\x00\x01\xff\xfe", 7);
  server.on("GET", "/speech", [&](const LoggedRequest&) { return Answer::text(mp3, "audio/mpeg; rate=1"); });
  server.on("GET", "/none", [](const LoggedRequest&) { return Answer::empty(204); });
  LumedaClient client(server.url());
  auto b = client.bytes("/speech");
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(b.bytes, mp3);
  EXPECT_EQ(b.contentType, "audio/mpeg; rate=1");
  auto none = client.bytes("/none");
  EXPECT_EQ(none.status, 204);
  EXPECT_TRUE(none.bytes.empty());
  EXPECT_EQ(none.contentType, std::nullopt);
}

TEST_F(ClientIt, TextIsDecodedByItsCharsetAndRepaired) {
  struct Case {
    const char* name;
    std::string body;
    std::string contentType;
    std::string expected;
  } cases[] = {
      {"latin-1", "caf\xe9", "text/plain; charset=ISO-8859-1", "café"},
      {"windows-1252, quoted", "\x80 5", "text/plain; charset=\"windows-1252\"", "€ 5"},
      {"utf-16le", std::string("h\0i\0", 4), "text/plain; Charset=UTF-16LE", "hi"},
      {"a byte the charset cannot read", "a\x81" "b", "text/plain; charset=windows-1252", "a\xEF\xBF\xBD" "b"},
      {"an unknown charset reads as UTF-8", "gr\xC3\xBC\xC3", "text/plain; charset=x-no-such",
       "gr\xC3\xBC\xEF\xBF\xBD"},
      {"no charset, invalid UTF-8", R"({"t":"a)" "\xff" R"("})", "application/json",
       "{\"t\":\"a\xEF\xBF\xBD\"}"},
  };
  LumedaClient client(server.url());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("GET", "/text", [&](const LoggedRequest&) { return Answer::text(c.body, c.contentType); });
    EXPECT_EQ(client.get("/text").body, c.expected);
  }
  EXPECT_EQ(client.get("/text").json()["t"], "a\xEF\xBF\xBD");
}

TEST_F(ClientIt, CookiesFromAnswersAreKeptAndSent) {
  std::vector<LumedaClient::Cookies> calls;
  LumedaClient client(server.url(), std::nullopt, {},
                      [&](const LumedaClient::Cookies& c) { calls.push_back(c); });
  server.knobs("POST", "/api/login", Knobs{std::nullopt, std::nullopt, 0ms,
                                           {"sid=abc; Path=/; HttpOnly", "sid=abc; Path=/", "theme=dark"}});
  client.post("/api/login");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (LumedaClient::Cookies{{"sid", "abc"}, {"theme", "dark"}}));
  client.get("/p");
  auto cookie = server.last()->header("Cookie");
  ASSERT_EQ(cookie.size(), 1u);
  EXPECT_TRUE(cookie[0] == "sid=abc; theme=dark" || cookie[0] == "theme=dark; sid=abc") << cookie[0];

  // Cookies count on refusals too, and a max-age of 0 in any case removes.
  server.knobs("GET", "/logout", Knobs{401, std::nullopt, 0ms, {"sid=gone; mAx-AgE=0", "theme=x; Max-Age=00"}});
  EXPECT_EQ(client.get("/logout").status, 401);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (LumedaClient::Cookies{{"theme", "x"}}));
  EXPECT_EQ(client.cookies(), calls[1]);

  size_t before = calls.size();
  client.get("/p");
  EXPECT_EQ(calls.size(), before) << "an answer without cookie lines calls nothing";
}

TEST_F(ClientIt, GraphqlMapping) {
  struct Case {
    const char* name;
    Knobs knobs;
    std::string message;
    int status;
    std::optional<std::string> code;
  } cases[] = {
      {"401", Knobs{401, R"({"error":"x"})"},
       "Not signed in to " + server.url() + ", or the sign-in has expired. Run: lumeda login", 401, std::nullopt},
      {"403", Knobs{403, ""},
       "Not signed in to " + server.url() + ", or the sign-in has expired. Run: lumeda login", 403, std::nullopt},
      {"500 with detail", Knobs{500, R"({"detail":"Boom"})"}, "Boom", 500, std::nullopt},
      {"502 plain", Knobs{502, "Bad gateway"}, "The server answered 502.", 502, std::nullopt},
      {"404 empty", Knobs{404, ""}, "The server has no such address (404).", 404, std::nullopt},
      {"not json", Knobs{200, "<html>hi</html>"}, "The server answered something that is not JSON.", 0, std::nullopt},
      {"errors beside data",
       Knobs{200, R"({"data":{"a":1},"errors":[{"message":"First","extensions":{"code":"FORBIDDEN"}},{"message":"Second"}]})"},
       "First", 200, "FORBIDDEN"},
      {"error without message", Knobs{200, R"({"errors":[{"extensions":{}}]})"}, "The server refused.", 200, std::nullopt},
      {"empty 200", Knobs{200, ""}, "The server's answer had no data.", 0, std::nullopt},
      {"blank 200", Knobs{200, "  \n"}, "The server's answer had no data.", 0, std::nullopt},
      {"no data member", Knobs{200, R"({"errors":[]})"}, "The server's answer had no data.", 0, std::nullopt},
  };
  LumedaClient client(server.url());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearKnobs();
    server.knobs("POST", "/graphql", c.knobs);
    try {
      client.graphql("query Q { a }");
      ADD_FAILURE() << "no failure";
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(e.code(), c.code);
    }
  }
}

TEST_F(ClientIt, GraphqlReturnsDataAndSendsTheDocument) {
  std::vector<fake::Json> seen;
  server.graphql("Workspaces", [&](const fake::GraphqlCall& call) {
    seen.push_back(call.variables);
    return Answer::data({{"workspaces", fake::Json::array({"a", "b"})}});
  });
  server.knobs("POST", "/graphql", Knobs{std::nullopt, std::nullopt, 0ms, {}});
  LumedaClient client(server.url());
  JsonNode data = client.graphql("query Workspaces($first: Int) { workspaces }", JsonNode{{"first", 2}});
  EXPECT_EQ(data, (JsonNode{{"workspaces", {"a", "b"}}}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (fake::Json{{"first", 2}}));
  EXPECT_EQ(server.last()->body,
            R"({"query":"query Workspaces($first: Int) { workspaces }","variables":{"first":2}})");
  server.knobs("POST", "/graphql", Knobs{200, R"({"data":null})"});
  EXPECT_TRUE(client.graphql("query Workspaces { workspaces }").is_null());
}

int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // bound but never listening, and now free: connecting is refused
  return ntohs(addr.sin_port);
}

TEST(ClientTransport, AClosedPortCannotBeReached) {
  int port = closedPort();
  LumedaClient client("127.0.0.1:" + std::to_string(port));
  std::string prefix = "Could not reach http://127.0.0.1:" + std::to_string(port) + ": ";
  std::vector<std::function<void()>> calls = {
      [&] { client.get("/p"); },
      [&] { client.post("/p"); },
      [&] { client.graphql("query Q { a }"); },
      [&] { client.stream("/events", std::nullopt, {}, [](const SseFrame&) {}); },
      [&] { client.uploadBytes("/p", "files", "a.png", "image/png", "x"); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    try {
      calls[i]();
      ADD_FAILURE() << "no failure";
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.message().rfind(prefix, 0), 0u) << e.message();
      EXPECT_GT(e.message().size(), prefix.size());
      EXPECT_EQ(e.status(), 0);
      EXPECT_EQ(e.code(), std::nullopt);
    }
  }
}

TEST(ClientTransport, ASelfSignedCertificateFailsVerification) {
  FakeServer server;
  FakeServer& tls = server.tls();
  tls.on("GET", "/p", [](const LoggedRequest&) { return Answer::json({{"ok", true}}); });
  LumedaClient client(tls.url());
  ASSERT_EQ(client.server().rfind("https://", 0), 0u);
  try {
    client.get("/p");
    ADD_FAILURE() << "a self-signed certificate was accepted";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message().rfind("Could not reach " + tls.url() + ": ", 0), 0u) << e.message();
    EXPECT_EQ(e.status(), 0);
  }
  EXPECT_TRUE(tls.requests().empty()) << "nothing may be sent over an unverified connection";
}

TEST_F(ClientIt, ARequestTimeOutIsATransportFailure) {
  server.knobs("GET", "/slow", Knobs{std::nullopt, std::nullopt, 3000ms, {}});
  LumedaClient client(server.url());
  auto start = std::chrono::steady_clock::now();
  try {
    client.get("/slow", 200ms);
    ADD_FAILURE() << "no time-out";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message().rfind("Could not reach " + server.url() + ": ", 0), 0u) << e.message();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}

TEST_F(ClientIt, AStoppedThreadEndsItsWaitWithStopped) {
  server.knobs("GET", "/slow", Knobs{std::nullopt, std::nullopt, 5000ms, {}});
  LumedaClient client(server.url());
  std::optional<std::string> message;
  std::chrono::steady_clock::duration took{};
  std::jthread worker([&](std::stop_token token) {
    Interrupt::Scope scope(token);
    auto start = std::chrono::steady_clock::now();
    try {
      client.get("/slow");
    } catch (const LumedaException& e) {
      message = e.message();
    }
    took = std::chrono::steady_clock::now() - start;
  });
  ASSERT_TRUE(server.waitForRequests(1, 5s));
  auto stopAt = std::chrono::steady_clock::now();
  worker.request_stop();
  worker.join();
  EXPECT_EQ(message, "Stopped.");
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 2s);
  EXPECT_LT(took, 4s);
}

TEST_F(ClientIt, UploadSendsTheFileByteExact) {
  test::TempDir dir;
  std::string content("PNG\r\n\x00\x01 binary", 14);
  std::filesystem::path file = dir / "my \"pic\".PNG";
  test::writeFile(file, content);
  LumedaClient client(server.url());
  Reply reply = client.upload("/api/workspaces/w1/attachments", "files", file);
  EXPECT_EQ(reply.status, 200);
  auto req = server.last();
  ASSERT_TRUE(req);
  std::string type = req->first("Content-Type").value_or("");
  std::string boundary = type.substr(type.find("boundary=") + 9);
  EXPECT_EQ(req->body, "--" + boundary + "\r\n" +
                           "Content-Disposition: form-data; name=\"files\"; filename=\"my %22pic%22.PNG\"\r\n" +
                           "Content-Type: image/png\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n");
  client.upload("/p", "files", file);
  std::string second = server.last()->first("Content-Type").value_or("");
  EXPECT_NE(second, type) << "every upload has a new boundary";
}

TEST_F(ClientIt, UploadOfAMissingFileSendsNothing) {
  test::TempDir dir;
  LumedaClient client(server.url());
  EXPECT_THROW(client.upload("/p", "files", dir / "missing.txt"), std::filesystem::filesystem_error);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientIt, UploadOfALargeFileStreamsItWhole) {
  test::TempDir dir;
  std::string content;
  for (int i = 0; i < 300'000; ++i) content += static_cast<char>('a' + i % 26);
  test::writeFile(dir / "big.txt", content);
  LumedaClient client(server.url());
  EXPECT_EQ(client.upload("/p", "files", dir / "big.txt").status, 200);
  auto req = server.last();
  ASSERT_TRUE(req);
  EXPECT_NE(req->body.find("filename=\"big.txt\"\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n--"),
            std::string::npos);
}

TEST_F(ClientIt, UploadBytesSendsNamesUnchanged) {
  LumedaClient client(server.url());
  client.uploadBytes("/api/transcribe", "audio", "speech.wav", "audio/wav", std::string("RIFF\0\0", 6));
  auto req = server.last();
  ASSERT_TRUE(req);
  std::string type = req->first("Content-Type").value_or("");
  std::string boundary = type.substr(type.find("boundary=") + 9);
  EXPECT_EQ(req->body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"speech.wav\"\r\n" +
                           "Content-Type: audio/wav\r\n\r\n" + std::string("RIFF\0\0", 6) + "\r\n--" + boundary +
                           "--\r\n");
}

// Calls that follow each other on one thread, a stream among them, go over
// one connection instead of opening one each.
TEST_F(ClientIt, CallsInTurnGoOverOneConnection) {
  LumedaClient client(server.url(), std::string("tok"));
  client.get("/a");
  client.post("/b", JsonNode{{"x", 1}});
  client.stream("/events", std::nullopt, {}, [](const SseFrame&) {});
  client.del("/c");
  client.get("/d");
  std::vector<LoggedRequest> log = server.requests();
  ASSERT_EQ(log.size(), 5u);
  for (const LoggedRequest& r : log) {
    SCOPED_TRACE(r.method + " " + r.path);
    EXPECT_GT(r.remotePort, 0);
    EXPECT_EQ(r.remotePort, log.front().remotePort);
  }
}

TEST_F(ClientIt, ConcurrentCallsOfOneClient) {
  LumedaClient client(server.url(), std::string("t"));
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (client.get("/p").status == 200) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 80);
}

}  // namespace
}  // namespace lumeda
