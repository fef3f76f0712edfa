// The client against the fake server: headers as they reach the wire per
// kind of call, cookies, the GraphQL envelope, transport failures, uploads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "fakeserver/FakeServer.h"
#include "support/TestSupport.h"
#include "base/Interrupt.h"
#include "base/LumedaException.h"
#include "base/Version.h"
#include "client/LumedaClient.h"

namespace lumeda {
namespace {

using fake::Answer;
using fake::FakeServer;
using fake::LoggedRequest;
using namespace std::chrono_literals;

class ClientIt : public ::testing::Test {
 protected:
  FakeServer server;
};

TEST_F(ClientIt, GetSendsTheCommonHeadersAndNoOrigin) {
  server.on("GET", "/api/session", [](const LoggedRequest&) { return Answer::json({{"ok", true}}); });
  LumedaClient client(server.url(), std::string("tok"), {{"a", "1"}, {"b", "2"}});
  Reply reply = client.get("/api/session?x=1");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"ok":true})");
  auto req = server.last();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "GET");
  EXPECT_EQ(req->path, "/api/session");
  EXPECT_EQ(req->query, "x=1");
  EXPECT_EQ(req->header("Accept"), std::vector<std::string>{"application/json, text/event-stream"});
  EXPECT_EQ(req->first("User-Agent"), "LumedaShell/" + Version::VERSION());
  EXPECT_EQ(req->first("Authorization"), "Bearer tok");
  EXPECT_TRUE(req->header("Origin").empty());
  auto cookie = req->header("Cookie");
  ASSERT_EQ(cookie.size(), 1u);
  EXPECT_TRUE(cookie[0] == "a=1; b=2" || cookie[0] == "b=2; a=1") << cookie[0];
}

}  // namespace
}  // namespace lumeda
