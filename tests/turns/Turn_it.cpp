// Whole turns against the fake server: what is sent, what is shown, how a
// turn is interrupted, and what is left behind.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/LumedaException.h"
#include "session/Trace.h"
#include "TurnFixture.h"
#include "turns/Approvals.h"
#include "turns/Questions.h"

namespace lumeda::test {
namespace {

using Flow = fake::TurnsScenario::Flow;

TEST_F(TurnIt, AttachmentsGoWithAMessageToTheMainChatOnly) {
  start(Flow::Paced);
  scenario->pace(20ms, 100ms);
  const Attachment a(7, "a.txt", "text/plain", 10);
  const Attachment b(8, "b.png", "image/png", 20);
  session->setAttachments({a, b});

  // A side message sends none and leaves them waiting.
  auto named = turns->addressed("@scout hi");
  ASSERT_TRUE(named);
  turns->side(named->first, named->second);
  EXPECT_TRUE(shows("@Scout"));
  auto starts = graphql("mutation StartChat");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["input"].value("agentId", ""), "a2");
  auto sent = streams();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["text"], "hi");
  EXPECT_EQ(sent[0]["attachmentIds"], fake::Json::array());
  EXPECT_EQ(session->attachments().size(), 2u);
  ASSERT_EQ(session->sideChats().size(), 1u);
  EXPECT_EQ(session->sideChats()[0].first, "a2");

  // The second message to the same agent continues its chat.
  turns->side(named->first, "again");
  EXPECT_EQ(graphql("mutation StartChat").size(), 1u);

  // The main chat's message takes them, and they are gone afterwards.
  turns->turn("with files");
  sent = streams();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2]["attachmentIds"], fake::Json::array({"7", "8"}));
  EXPECT_TRUE(session->attachments().empty());
  EXPECT_EQ(session->phase.load(), Phase::OTHER);
  EXPECT_FALSE(session->turnConversation.load());
  EXPECT_EQ(session->lastTurn->answer().find("The end."), session->lastTurn->answer().size() - 8);
}

TEST_F(TurnIt, ARefusedMessageShowsOneLineAndKeepsTheAttachments) {
  start(Flow::Paced);
  std::atomic<bool> refuse{false};
  scenario->demo().api().turn(fake::FakeServer::Handler([&refuse](const fake::LoggedRequest&) {
    if (refuse.load()) return fake::Answer::json(fake::Json{{"message", "The agent is busy."}}, 409);
    fake::EventScript script;
    script.text = fake::EventScript::frame("session", R"({"id":"s-1"})") +
                  fake::EventScript::frame("done", R"({"inputTokens":1,"outputTokens":1})");
    return fake::Answer::sse(script);
  }));
  // The open questions are looked at after every turn with a session.
  turns->answerWith(nullptr, std::make_shared<Questions>(*session));
  auto questionsAsked = [this] { return graphql("query Questions").size(); };
  int goals = 0;
  turns->seams().checkGoal = [&] { ++goals; };
  turns->turn("first");
  ASSERT_EQ(questionsAsked(), 1u);
  EXPECT_EQ(goals, 1);

  refuse = true;
  session->setAttachments({Attachment(7, "a.txt", "text/plain", 10)});
  turns->turn("hello");
  EXPECT_TRUE(shows("✗ The agent is busy.")) << screen();
  EXPECT_EQ(session->attachments().size(), 1u);
  EXPECT_EQ(questionsAsked(), 2u);
  EXPECT_EQ(goals, 2);

  // A side turn asks its questions too, and skips the goal.
  refuse = false;
  session->setAttachments({});
  turns->side(Agent("a2", "Scout", std::nullopt, true, {}, {}), "hi");
  EXPECT_EQ(questionsAsked(), 3u);
  EXPECT_EQ(goals, 2);
}

TEST_F(TurnIt, OnlyAnAnswerThatEndedWithoutAnErrorNumbersItsPictures) {
  start(Flow::Paced);
  using fake::EventScript;
  const std::string picture =
      EventScript::frame("chunk", R"({"text":"See ![chart](/api/attachments/8)\n\n"})");
  const std::string answered = EventScript::frame("answered", "{}");
  struct Case {
    const char* label;
    std::string events;
    EventScript::End end;
    int status;  // of the stream's answer
    bool noted;
  };
  const Case cases[] = {
      {"answered", picture + answered, EventScript::End::Finish, 200, true},
      {"an error event after the picture",
       picture + EventScript::frame("error", R"({"reason":"The model is overloaded."})"),
       EventScript::End::Finish, 200, false},
      {"an error event, then answered anyway",
       picture + EventScript::frame("error", R"({"reason":"The model is overloaded."})") + answered,
       EventScript::End::Finish, 200, false},
      // Lost once the answer is complete: an answer like any other.
      {"the connection lost after the end of the answer",
       picture + answered + EventScript::frame("done", R"({"inputTokens":3,"outputTokens":4})"),
       EventScript::End::Drop, 200, true},
      // Lost before it: said as a failure, and a failed answer's pictures.
      {"the connection lost in the middle of the answer", picture, EventScript::End::Drop, 200, false},
      {"the server refuses the message", "", EventScript::End::Finish, 409, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    scenario->demo().api().turn(fake::FakeServer::Handler([&c](const fake::LoggedRequest&) {
      if (c.status != 200) return fake::Answer::json(fake::Json{{"message", "The agent is busy."}}, c.status);
      EventScript script(EventScript::frame("session", R"({"id":"s1"})") + c.events);
      script.end = c.end;
      return fake::Answer::sse(script);
    }));
    std::vector<size_t> noted;
    turns->seams().notePictures = [&](const TurnRenderer& r) { noted.push_back(r.pictures().size()); };
    terminal->take();
    turns->turn("show me");
    if (c.noted) {
      EXPECT_EQ(noted, std::vector<size_t>{1}) << screen();
    } else {
      EXPECT_TRUE(noted.empty());
      EXPECT_TRUE(shows("✗ ")) << screen();
    }
  }
}

TEST_F(TurnIt, OnlyTheTurnThatOpenedTheChatWarnsOfAServerWithoutOpenedIn) {
  start(Flow::Paced);
  scenario->pace(20ms, 60ms);
  scenario->demo().api().refuseOpenedIn(true);
  const std::string warning =
      "This server does not know chats opened in Lumeda Shell yet, so its agent cannot run "
      "commands here.";
  turns->turn("first");
  EXPECT_TRUE(shows(warning)) << screen();
  terminal->take();
  turns->turn("second");
  EXPECT_FALSE(shows(warning));
}

TEST_F(TurnIt, WithoutLiveDrawingTheStatusFollowsEachTurn) {
  start(Flow::Paced, false);
  scenario->pace(20ms, 60ms);
  turns->turn("hello");
  const std::string status = session->statusText();
  EXPECT_TRUE(shows(status + "\n")) << screen();
}

TEST_F(TurnIt, AFailingVoiceCallbackIsTracedAndTheAnswerGoesOn) {
  start(Flow::Paced);
  scenario->pace(20ms, 100ms);
  Trace::Redirect redirect((dir / "trace.log").string());
  int events = 0;
  session->turnConversation.store(nullptr);
  turns->turn("hi", nullptr, true, [&](const ChatEvent&) {
    ++events;
    throw std::runtime_error("no speaker");
  });
  EXPECT_GE(events, 5);
  EXPECT_NE(readFile(dir / "trace.log").find("voice: failure: no speaker"), std::string::npos);
  EXPECT_NE(session->lastTurn->answer().find("The end."), std::string::npos);
  auto sent = streams();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["voice"], true);
}

TEST_F(TurnIt, FirstInterruptAsksTheServerAndTheAnswerStillEnds) {
  start(Flow::Held);
  std::thread t = turnAside("wait for it");
  ASSERT_TRUE(eventually([&] { return shows("Working on it."); })) << screen();
  terminal->keyIn("\x03");
  t.join();
  EXPECT_TRUE(shows("Interrupting… (Ctrl+C again to stop waiting)")) << screen();
  EXPECT_TRUE(shows("■ Interrupted"));
  EXPECT_EQ(server.requests("POST", "/api/chats/c101/interrupt").size(), 1u);
  EXPECT_NE(session->lastTurn->answer().find("The last chunk."), std::string::npos);
  EXPECT_FALSE(shows("✗"));
}

TEST_F(TurnIt, SecondInterruptStopsWaitingAtOnce) {
  start(Flow::Held);
  std::thread t = turnAside("wait for it");
  ASSERT_TRUE(eventually([&] { return shows("Working on it."); })) << screen();
  const auto before = std::chrono::steady_clock::now();
  terminal->keyIn("\x03");
  // A lone Esc interrupts as Ctrl+C does.
  ASSERT_TRUE(eventually([&] { return shows("Interrupting…"); }));
  terminal->keyIn("\x1b");
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1900ms);
  EXPECT_TRUE(shows("Stopped waiting for the answer.")) << screen();
  EXPECT_EQ(session->lastTurn->answer().find("The last chunk."), std::string::npos);
  EXPECT_FALSE(shows("✗"));
  EXPECT_EQ(server.requests("POST", "/api/chats/c101/interrupt").size(), 1u);
}

TEST_F(TurnIt, InterruptBeforeTheChatExistsSaysNothingIsRunning) {
  start(Flow::Paced);
  scenario->pace(20ms, 60ms);
  scenario->holdStartChat(1500ms);
  std::thread t = turnAside("hello");
  ASSERT_TRUE(eventually([&] { return session->turnConversation.load() != nullptr; }));
  std::this_thread::sleep_for(100ms);
  terminal->keyIn("\x03");
  ASSERT_TRUE(eventually([&] { return shows("Nothing is running."); })) << screen();
  t.join();
  EXPECT_TRUE(server.requests("POST", "/api/chats/c201/interrupt").empty());
}

TEST_F(TurnIt, InterruptOutsideATurnOnlyStopsTheReading) {
  start(Flow::Paced);
  int stops = 0;
  turns->seams().stopReading = [&] { ++stops; };
  const std::string before = screen();
  turns->interruptTurn();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(screen(), before);
}

TEST_F(TurnIt, TwoInterruptsWhileTheAnswerIsAwaitedShowNoChunk) {
  start(Flow::Paced);
  scenario->pace(20ms, 200ms);
  // The chat exists before, so the interrupts reach it.
  main->open();
  scenario->holdStreamHead(1000ms);
  std::thread t = turnAside("hello");
  // Both within the second the server takes for the answer's head.
  ASSERT_TRUE(eventually([&] { return streams().size() == 1; }));
  terminal->keyIn("\x03");
  ASSERT_TRUE(eventually([&] { return shows("Interrupting…"); }));
  terminal->keyIn("\x03");
  ASSERT_TRUE(eventually([&] { return shows("Stopped waiting for the answer."); }));
  t.join();
  EXPECT_FALSE(shows("Chunk 1.")) << screen();
  EXPECT_TRUE(session->lastTurn->answer().empty());
  EXPECT_FALSE(shows("✗"));
}

TEST_F(TurnIt, AHeldInterruptRequestNeverHoldsTheSecondCtrlC) {
  start(Flow::Held);
  scenario->holdInterrupt(10000ms);
  std::thread t = turnAside("wait for it");
  ASSERT_TRUE(eventually([&] { return shows("Working on it."); })) << screen();
  terminal->keyIn("\x03");
  ASSERT_TRUE(eventually([&] { return shows("Interrupting…"); }));
  ASSERT_TRUE(eventually([&] { return count("POST", "/api/chats/c101/interrupt") == 1; }));
  const auto before = std::chrono::steady_clock::now();
  terminal->keyIn("\x03");
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3000ms);
  EXPECT_TRUE(shows("Stopped waiting for the answer."));
}

TEST_F(TurnIt, TypedAheadIsShownQueuedAndLeftForTheNextPrompt) {
  start(Flow::Paced);
  scenario->pace(100ms, 3000ms);
  std::thread t = turnAside("first");
  ASSERT_TRUE(eventually([&] { return shows("Chunk 1."); })) << screen();
  terminal->keyIn("second thought");
  ASSERT_TRUE(eventually([&] {
    for (const std::string& row : region->lines())
      if (row.starts_with("› second thought")) return true;
    return false;
  }));
  terminal->keyIn("\r");
  ASSERT_TRUE(eventually([&] {
    for (const std::string& row : region->lines())
      if (row == "  queued · second thought · Ctrl+S sends now") return true;
    return false;
  }));
  terminal->keyIn("left over");
  ASSERT_TRUE(eventually([&] { return session->phase.load() != Phase::TURN; }));
  t.join();
  EXPECT_EQ(session->queuedMessages(), std::vector<std::string>{"second thought"});
  EXPECT_EQ(session->ahead, "left over");
}

TEST_F(TurnIt, SendNowPostsIntoTheRunningTurnUntilTheAgentReadsIt) {
  start(Flow::Paced);
  scenario->pace(100ms, 6000ms);
  scenario->readAfter(1500ms);
  std::thread t = turnAside("first");
  ASSERT_TRUE(eventually([&] { return shows("Chunk 1."); })) << screen();
  terminal->keyIn("look at b.txt");
  ASSERT_TRUE(eventually([&] { return session->ahead == "look at b.txt"; }));
  terminal->keyIn("\x13");
  ASSERT_TRUE(eventually([&] { return shows("  sent now - the agent reads it at its next step"); }))
      << screen();
  EXPECT_TRUE(shows("› look at b.txt"));
  auto posts = graphql("mutation PostDuringTurn");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["id"], "c101");
  EXPECT_EQ(posts[0]["text"], "look at b.txt");
  EXPECT_EQ(turns->detailsHint(), "Ctrl+O expand · 1 waiting to be read at its next step");
  EXPECT_TRUE(session->ahead.empty());
  // The agent reads it at its next step.
  ASSERT_TRUE(eventually([&] { return turns->detailsHint() == "Ctrl+O expand"; }));
  t.join();
  EXPECT_TRUE(session->queuedMessages().empty());
}

TEST_F(TurnIt, ARefusedSendNowStaysQueued) {
  start(Flow::Paced);
  scenario->pace(100ms, 3000ms);
  scenario->refusePostDuringTurn(true);
  std::thread t = turnAside("first");
  ASSERT_TRUE(eventually([&] { return shows("Chunk 1."); })) << screen();
  terminal->keyIn("look at b.txt");
  ASSERT_TRUE(eventually([&] { return session->ahead == "look at b.txt"; }));
  terminal->keyIn("\x13");
  ASSERT_TRUE(eventually([&] {
    return shows("Not sent now: " + std::string(fake::TurnsScenario::REFUSAL) +
                 " It stays queued for when the turn ends.");
  })) << screen();
  EXPECT_EQ(session->queuedMessages(), std::vector<std::string>{"look at b.txt"});
  EXPECT_TRUE(session->ahead.empty());
  t.join();
}

TEST_F(TurnIt, SendNowOfTheQueueKeepsOnlyWhatWasNotPosted) {
  start(Flow::Paced);
  scenario->pace(100ms, 3000ms);
  int posts = 0;
  scenario->demo().api().answer(
      "PostDuringTurn", fake::ApiScenario::Handler([&](const fake::GraphqlCall&) {
        if (++posts == 2) return fake::Answer::error("Not now.");
        return fake::Answer::data(fake::Json{{"postChatMessageDuringTurn", true}});
      }));
  session->setQueued({"one", "two", "three"});
  std::thread t = turnAside("first");
  ASSERT_TRUE(eventually([&] { return shows("Chunk 1."); })) << screen();
  terminal->keyIn("\x13");
  ASSERT_TRUE(eventually([&] { return shows("It stays queued for when the turn ends."); }));
  EXPECT_EQ(session->queuedMessages(), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(main->waitingToBeRead(), 1);
  EXPECT_TRUE(shows("› one"));
  t.join();
  EXPECT_EQ(posts, 2);
}

TEST_F(TurnIt, SendNowBeforeTheChatIsOpenDoesNothing) {
  start(Flow::Paced);
  scenario->pace(20ms, 60ms);
  scenario->holdStartChat(1500ms);
  std::thread t = turnAside("hello");
  ASSERT_TRUE(eventually([&] { return session->turnConversation.load() != nullptr; }));
  terminal->keyIn("later");
  ASSERT_TRUE(eventually([&] { return session->ahead == "later"; }));
  terminal->keyIn("\x13");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(session->ahead, "later");
  t.join();
  EXPECT_TRUE(graphql("mutation PostDuringTurn").empty());
}

TEST_F(TurnIt, AnApprovalOpenAtTheEndIsAnsweredBeforeTheTurnReturns) {
  start(Flow::Paced);
  scenario->pace(50ms, 300ms);
  turns->answerWith(std::make_shared<Approvals>(*session), nullptr);
  auto pending = std::make_shared<const Pending>(
      RunRequest{"echo hello", std::nullopt, std::nullopt, false, std::nullopt},
      Decision{Verdict::ASK, "Asks.", std::nullopt});
  session->approvals.put(pending);
  std::atomic<bool> returned{false};
  std::thread t([&] {
    turns->turn("hello");
    returned = true;
  });
  ASSERT_TRUE(eventually([&] { return shows("echo hello"); }));
  ASSERT_TRUE(eventually([&] { return session->phase.load() != Phase::TURN; }));
  // The person answers well after the stream ended.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(returned.load());
  EXPECT_TRUE(terminal->isRaw());
  terminal->keyIn("y");
  t.join();
  EXPECT_EQ(pending->wait(), Approval::once());
  EXPECT_FALSE(terminal->isRaw());
}

}  // namespace
}  // namespace lumeda::test

namespace lumeda::test {
namespace {

TEST_F(TurnIt, TheTypedLineLeftByThePromptShowsWithItsRows) {
  start(Flow::Paced);
  scenario->pace(100ms, 1500ms);
  session->ahead = "/hel";
  std::thread t = turnAside("first");
  EXPECT_TRUE(eventually([&] {
    bool line = false, row = false;
    for (const std::string& r : region->lines()) {
      line |= r.starts_with("› /hel");
      row |= r.find("/help") != std::string::npos && !r.starts_with("›");
    }
    return line && row;
  }));
  t.join();
}

}  // namespace
}  // namespace lumeda::test
