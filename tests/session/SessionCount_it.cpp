// The background count of the chat's other sessions against the fake
// server: how often it asks, what it adds, and what a failure leaves.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "client/Chat.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "SessionFixture.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

class SessionCount : public test::SessionFixture {
 protected:
  fake::FakeServer server_;
  fake::ApiScenario api_{server_};

  void SetUp() override { make(Config{}, server_.url()); }

  // A chat of the model session `id` (none: no session yet).
  static Chat chatIn(std::optional<std::string> id) {
    return Chat("c1", "w1", "Chat", std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, "DEFAULT",
                std::move(id), std::nullopt);
  }

  // The main conversation, in the model session `id`.
  std::shared_ptr<Conversation> inSession(std::optional<std::string> id) {
    auto c = conversation();
    c->resume(chatIn(std::move(id)));
    return c;
  }

  // A side conversation whose own model session is `id` (none: not started).
  void side(const std::string& agentId, std::optional<std::string> id) {
    auto c = std::make_shared<Conversation>(session->api(), Workspace("w1", "Home", std::nullopt),
                                            Agent(agentId, agentId, std::nullopt, true, {}, {}),
                                            "ask");
    c->resume(chatIn(std::move(id)));
    session->addSideChat(agentId, c);
  }

  size_t familyCalls(const std::string& id) const {
    size_t n = 0;
    for (const auto& call : api_.calls("Family"))
      if (call.variables.value("id", "") == id) ++n;
    return n;
  }

  // Gives a count that was wrongly started every chance to reach the server.
  static void settle() { std::this_thread::sleep_for(300ms); }
};

TEST_F(SessionCount, TwoCallsWithinFiveSecondsAskOnceAnotherSessionAtOnce) {
  inSession("s1");
  session->countSessions(false);
  ASSERT_TRUE(eventually([&] { return session->sessionCount.load() == 1; }));
  EXPECT_EQ(familyCalls("s1"), 1u);

  terminal->advance(Interactive::SESSION_COUNT_MILLIS - 1);
  session->countSessions(false);
  settle();
  EXPECT_EQ(familyCalls("s1"), 1u);

  // Another session is counted at once.
  session->conversation()->resume(chatIn("s2"));
  session->countSessions(false);
  ASSERT_TRUE(eventually([&] { return familyCalls("s2") == 1; }));
  EXPECT_EQ(familyCalls("s1"), 1u);

  // Forced, the same session is counted again within the 5 s.
  session->countSessions(true);
  ASSERT_TRUE(eventually([&] { return familyCalls("s2") == 2; }));

  // And unforced once 5 s have passed.
  terminal->advance(Interactive::SESSION_COUNT_MILLIS);
  session->countSessions(false);
  ASSERT_TRUE(eventually([&] { return familyCalls("s2") == 3; }));
  settle();
  EXPECT_EQ(api_.calls("Family").size(), 4u);
}

TEST_F(SessionCount, WithoutASessionTheSideConversationsCountAtOnce) {
  inSession(std::nullopt);
  side("b1", std::nullopt);
  side("b2", "s-side");
  session->countSessions(false);
  EXPECT_EQ(session->sessionCount.load(), 2);
  settle();
  EXPECT_TRUE(api_.calls("Family").empty());
}

TEST_F(SessionCount, SideConversationsWithASessionAreAddedAndTheFooterRedrawn) {
  session->screen()->openStatus();
  inSession("s1");
  side("b1", std::nullopt);
  side("b2", "s-side");
  session->countSessions(false);
  // One member of the family and one side conversation in a session.
  ASSERT_TRUE(eventually([&] { return session->sessionCount.load() == 2; }));
  ASSERT_TRUE(eventually([&] { return terminal->written().find("2 subagents Ctrl+T") != std::string::npos; }));
}

TEST_F(SessionCount, AFailureKeepsTheCount) {
  inSession("s1");
  session->countSessions(false);
  ASSERT_TRUE(eventually([&] { return session->sessionCount.load() == 1; }));

  api_.answer("Family", fake::Answer::error("The family is away."));
  terminal->advance(Interactive::SESSION_COUNT_MILLIS);
  session->countSessions(false);
  ASSERT_TRUE(eventually([&] { return familyCalls("s1") == 2; }));
  settle();
  EXPECT_EQ(session->sessionCount.load(), 1);

  // A server that cannot be reached at all leaves it too.
  make(Config{}, "http://127.0.0.1:9");
  inSession("s1");
  session->sessionCount = 3;
  session->countSessions(true);
  settle();
  EXPECT_EQ(session->sessionCount.load(), 3);
}

// A server that takes connections and never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      throw std::runtime_error("no loopback listener");
    port_ = ntohs(at.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Whether a connection waits to be taken.
  bool called() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The count still waiting for the server when the session goes is stopped
// and joined with it: it neither outlives the session nor reaches it.
TEST_F(SessionCount, ACountStillWaitingEndsWithTheSession) {
  SilentServer silent;
  make(Config{}, silent.url());
  session->screen()->openStatus();
  inSession("s1");
  session->sessionCount = 3;
  session->countSessions(true);
  ASSERT_TRUE(eventually([&] { return silent.called(); }));
  EXPECT_EQ(test::threadsNamed("lumeda-session-count"), 1u);
  session.reset();
  EXPECT_EQ(test::threadsNamed("lumeda-session-count"), 0u);
}

}  // namespace
}  // namespace lumeda
