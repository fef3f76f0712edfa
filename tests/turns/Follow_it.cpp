// Following a chat woken by an answer (against the fake server's follow
// route) and a session viewed at the prompt while it works.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fakeserver/DemoScenario.h"
#include "fakeserver/QuestionScenario.h"
#include "session/SessionFixture.h"
#include "turns/Approvals.h"
#include "turns/Follow.h"
#include "turns/Questions.h"
#include "turns/Turns.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;
using fake::QuestionScenario;

struct FollowTest : test::SessionFixture {
  fake::FakeServer server;
  std::unique_ptr<fake::DemoScenario> demo;
  std::unique_ptr<QuestionScenario> scenario;
  std::unique_ptr<Turns> turns;
  std::unique_ptr<Follow> follow;

  void SetUp() override {}
  void start(std::optional<QuestionScenario::Kind> kind,
             QuestionScenario::Follow how = QuestionScenario::Follow::Paced) {
    demo = std::make_unique<fake::DemoScenario>(server);
    scenario = std::make_unique<QuestionScenario>(*demo, server, kind, how);
    scenario->pace(20ms);
    fake::EventScript turn;
    turn.text = fake::EventScript::frame("session", R"({"id":"s-demo"})") +
                fake::EventScript::frame("answered", "{}") +
                fake::EventScript::frame("done", R"({"inputTokens":1,"outputTokens":1})");
    demo->api().turn(turn);
    demo->api().answer("ChatSession", [](const fake::GraphqlCall& call) {
      return fake::Answer::data(fake::Json{
          {"chatSession",
           {{"id", call.variables["id"]}, {"workspaceId", "w1"}, {"title", "Painting the door"},
            {"agentId", "a1"}, {"agentName", "Coder"}, {"lastMessageAt", "2025-01-02T03:04:05Z"},
            {"createdAt", "2025-01-01T00:00:00Z"}, {"spentInputTokens", 1500},
            {"spentOutputTokens", 352}, {"spentCachedInputTokens", 800}, {"mode", "DEFAULT"},
            {"reasoningEffort", nullptr}}}});
    });
    make(Config{}, server.url());
    region(true);
    turns = std::make_unique<Turns>(*session);
    follow = std::make_unique<Follow>(*session, *turns);
  }
  std::shared_ptr<Conversation> afterTurn() {
    auto c = conversation();
    c->send("hello", [](const ChatEvent&) {});
    return c;
  }
  std::vector<std::string> said() { return session->transcript.lines(false, ""); }
  bool saidLine(const std::string& text) {
    for (const auto& l : said())
      if (l == text) return true;
    return false;
  }
  size_t logged(const std::string& method, const std::string& path) {
    return server.requests(method, path).size();
  }
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(10ms))
      if (done()) return true;
    return done();
  }
};

TEST_F(FollowTest, TheWokenChatIsShownLikeATurn) {
  start(QuestionScenario::Kind::Single);
  auto c = afterTurn();
  const std::string id = c->chat()->id();
  terminal->take();
  follow->followWake(id, c);
  const std::string path = "/api/chats/" + id + "/follow";
  ASSERT_EQ(logged("GET", path), 1u);
  EXPECT_EQ(server.requests("GET", path)[0].query, "wait=true");
  EXPECT_NE(terminal->take().find("Taking your answer"), std::string::npos);
  EXPECT_TRUE(saidLine("Thanks for the answer. Painting the door now.")) << ::testing::PrintToString(said());
  EXPECT_EQ(c->chat()->title(), "Painting the door") << "read again afterwards";
  EXPECT_EQ(session->phase.load(), Phase::OTHER);
  EXPECT_FALSE(session->region()->active());
  EXPECT_FALSE(terminal->isRaw());
  EXPECT_EQ(session->turnConversation.load(), nullptr);
  EXPECT_NE(session->lastTurn, nullptr);
  EXPECT_EQ(said().back(), "");
}

TEST_F(FollowTest, ARefusedFollowIsSaidAndTheQuestionsAreLookedAtAgain) {
  start(QuestionScenario::Kind::Single, QuestionScenario::Follow::Refused);
  auto c = afterTurn();
  Questions questions(*session);
  questions.followWake = [this](const std::string& chatId, const std::shared_ptr<Conversation>& conv) {
    follow->followWake(chatId, conv);
  };
  // The question stays open on this server after the answer: the second
  // time round it is left open.
  demo->api().answer("Answer", fake::Answer::data(fake::Json{{"answerRequest", {{"id", "q-colour"}}}}));
  // "2" at the first question, Enter alone at the second: typed once the
  // questions are asked again, after the follow, whose key loop would take it.
  plainReader();
  terminal->press("2\r");
  std::jthread second([this] {
    for (int i = 0; i < 2000 && demo->api().calls("Questions").size() < 2; ++i)
      std::this_thread::sleep_for(10ms);
    terminal->press("\r");
    terminal->hangUp();
  });
  session->setRegion(nullptr);  // a plain terminal: the numbered list
  questions.answerQuestions(c, false);
  second.join();
  EXPECT_TRUE(saidLine("✗ " + std::string(QuestionScenario::REFUSAL))) << ::testing::PrintToString(said());
  EXPECT_EQ(demo->api().calls("Questions").size(), 2u);
  EXPECT_TRUE(saidLine("Left open; /answer comes back to it."));
}

TEST_F(FollowTest, AStreamBrokenBeforeItsEndIsALostChat) {
  start(QuestionScenario::Kind::Single);
  auto c = afterTurn();
  server.on("GET", "^/api/chats/[^/]+/follow", [](const fake::LoggedRequest&) {
    fake::EventScript script;
    script.text = fake::EventScript::frame("chunk", R"({"text":"Half of it"})");
    script.end = fake::EventScript::End::Drop;
    return fake::Answer::sse(script);
  });
  follow->followWake(c->chat()->id(), c);
  EXPECT_TRUE(saidLine("✗ Lost the chat.")) << ::testing::PrintToString(said());
  EXPECT_EQ(session->phase.load(), Phase::OTHER);
}

TEST_F(FollowTest, CtrlCTwiceStopsFollowing) {
  start(QuestionScenario::Kind::Single, QuestionScenario::Follow::Held);
  auto c = afterTurn();
  const std::string id = c->chat()->id();
  std::atomic<bool> returned{false};
  std::thread main([&] {
    follow->followWake(id, c);
    returned = true;
  });
  ASSERT_TRUE(waitFor([&] { return logged("GET", "/api/chats/" + id + "/follow") == 1; }));
  // The stream opens as its request is answered.
  std::this_thread::sleep_for(1s);
  terminal->press("\x03");
  ASSERT_TRUE(waitFor([&] { return logged("POST", "/api/chats/" + id + "/interrupt") == 1; }));
  EXPECT_FALSE(returned.load());
  terminal->press("\x03");
  ASSERT_TRUE(waitFor([&] { return returned.load(); }));
  main.join();
  EXPECT_TRUE(saidLine("Interrupting… (Ctrl+C again to stop waiting)"));
  EXPECT_TRUE(saidLine("Stopped waiting for the answer."));
  for (const auto& l : said()) EXPECT_EQ(l.find("✗"), std::string::npos) << l;
  EXPECT_EQ(logged("POST", "/api/chats/" + id + "/interrupt"), 1u);
}

TEST_F(FollowTest, AnApprovalOpenWhenTheFollowEndsIsAnsweredFirst) {
  start(QuestionScenario::Kind::Single);
  auto c = afterTurn();
  turns->answerWith(std::make_shared<Approvals>(*session), nullptr);
  auto pending = std::make_shared<const Pending>(
      RunRequest{"echo hello", std::nullopt, std::nullopt, false, std::nullopt},
      Decision{Verdict::ASK, "Asks.", std::nullopt});
  session->approvals.put(pending);
  std::atomic<bool> returned{false};
  std::thread main([&] {
    follow->followWake(c->chat()->id(), c);
    returned = true;
  });
  // The continuation has been shown and its stream has ended; the box is still up.
  ASSERT_TRUE(waitFor([&] { return saidLine("Thanks for the answer. Painting the door now."); }));
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(returned.load());
  EXPECT_TRUE(terminal->isRaw());
  EXPECT_TRUE(session->region()->active());
  terminal->press("y");
  ASSERT_TRUE(waitFor([&] { return returned.load(); }));
  main.join();
  EXPECT_EQ(pending->wait(), Approval::once());
  EXPECT_FALSE(terminal->isRaw());
  EXPECT_FALSE(session->region()->active());
}

// The session viewer keeps `viewed` fresh; here a thread stands in for it.
TEST_F(FollowTest, FollowingAtThePromptEndsWhenTheSessionFinishes) {
  start(std::nullopt);
  auto working = [](bool on) {
    return std::make_shared<const Subagent>("s-x", "Scout", "Looking", true, 1, 10, 2, std::nullopt, on);
  };
  session->viewing.store(std::make_shared<const std::string>("s-x"));
  session->viewed.store(working(true));
  std::atomic<bool> seenFollowing{false};
  std::thread viewer([&] {
    // The follow is marked before its region starts: wait for the whole of it.
    seenFollowing = waitFor([&] {
      auto region = session->region();
      return session->promptFollow.load() && session->phase.load() == Phase::TURN && region &&
             region->active();
    });
    std::this_thread::sleep_for(300ms);
    session->viewed.store(working(false));
  });
  follow->followAtPrompt();
  viewer.join();
  EXPECT_TRUE(seenFollowing.load());
  EXPECT_FALSE(session->promptFollow.load());
  EXPECT_EQ(session->phase.load(), Phase::OTHER);
  EXPECT_FALSE(session->region()->active());
  EXPECT_FALSE(terminal->isRaw());
  EXPECT_EQ(*session->viewing.load(), "s-x") << "the view stays open";
}

TEST_F(FollowTest, CtrlCAtThePromptFollowGoesBackToTheMainChat) {
  start(std::nullopt);
  auto c = afterTurn();
  session->viewing.store(std::make_shared<const std::string>("s-x"));
  session->viewed.store(
      std::make_shared<const Subagent>("s-x", "Scout", "Looking", true, 1, 10, 2, std::nullopt, true));
  terminal->press("\x03", 200);
  follow->followAtPrompt();
  EXPECT_EQ(*session->viewing.load(), "");
  EXPECT_EQ(session->viewed.load(), nullptr);
  EXPECT_EQ(logged("POST", "/api/chats/" + c->chat()->id() + "/interrupt"), 0u);
  EXPECT_FALSE(session->promptFollow.load());
}

// While a working session is followed at the prompt, the turn's key loop
// runs on this thread: Enter on a plain line posts it into that session, a
// command allowed during work runs at once, any other command is queued for
// the main chat.
TEST_F(FollowTest, EnterAtThePromptFollowSpeaksToTheViewedSession) {
  start(std::nullopt);
  conversation();
  std::vector<std::string> commands;
  TurnSeams seams;
  seams.command = [&commands](const Slash& slash) { commands.push_back(slash.name); };
  Turns turns(*session, std::move(seams), terminal->clock());
  Follow follow(*session, turns);
  auto view = [this](bool working) {
    session->viewing.store(std::make_shared<const std::string>("s-x"));
    session->viewed.store(std::make_shared<const Subagent>("s-x", "Scout", "Looking", true, 1, 10, 2,
                                                           std::nullopt, working));
  };
  auto posts = [this] {
    std::vector<fake::Json> out;
    for (const auto& r : server.requests("POST", "/graphql")) {
      fake::Json body = r.json();
      if (body.value("query", "").find("mutation PostDuringSession") != std::string::npos)
        out.push_back(body["variables"]);
    }
    return out;
  };
  auto saidHere = [this](const std::string& text) {
    for (const auto& l : session->transcript.lines(false, "s-x"))
      if (l == text) return true;
    return false;
  };
  // Typed at set times; Ctrl+C last goes back to the main chat.
  auto type = [this](const std::vector<std::string>& keys) {
    int64_t at = 0;
    for (const std::string& k : keys) terminal->press(k, at += 60);
    terminal->press("\x03", at + 200);
  };

  view(true);
  type({"h", "u", "r", "r", "y", "\r", "/", "u", "s", "a", "g", "e", "\r", "/", "c", "l", "e", "a",
        "r", "\r"});
  follow.followAtPrompt();
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(posts()[0], (fake::Json{{"id", "s-x"}, {"text", "hurry"}}));
  EXPECT_TRUE(saidHere("› hurry"));
  EXPECT_TRUE(saidHere("  sent now - Scout reads it at its next step"));
  EXPECT_EQ(commands, std::vector<std::string>{"usage"});
  EXPECT_EQ(session->queuedMessages(), std::vector<std::string>{"/clear"});
  EXPECT_EQ(session->ahead, "");
  EXPECT_EQ(*session->viewing.load(), "") << "Ctrl+C went back to the main chat";
  for (const auto& r : server.requests("POST", "/graphql"))
    EXPECT_EQ(r.json().value("query", "").find("PostDuringTurn"), std::string::npos);

  // The session takes no more messages: the line stays typed.
  demo->api().answer("PostDuringSession",
                     fake::Answer::data(fake::Json{{"postSessionMessageDuringTurn", false}}));
  view(true);
  type({"l", "a", "t", "e", "\r"});
  follow.followAtPrompt();
  EXPECT_EQ(posts().size(), 2u);
  EXPECT_TRUE(saidHere(
      "Not sent: Scout has finished, so nothing there would read it. Ctrl+T, Enter goes back to this chat."));
  EXPECT_EQ(session->ahead, "late");
}

}  // namespace
}  // namespace lumeda
