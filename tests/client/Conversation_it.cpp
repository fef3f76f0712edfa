// The conversation against the fake server: what a turn sends and in which
// order, what its events change, the two steps of interrupting, answers cut
// off or refused, and the choices that open or change the chat.

#include "client/Conversation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/LumedaException.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"

namespace lumeda {
namespace {

using fake::Answer;
using fake::ApiScenario;
using fake::EventScript;
using fake::FakeServer;
using FJson = fake::Json;
using namespace std::chrono_literals;

std::string frame(std::string_view name, std::string_view data) {
  return EventScript::frame(name, data);
}

// The name of a GraphQL operation from its document ("mutation StartChat(…").
std::string operationOf(const std::string& document) {
  size_t start = document.find(' ');
  if (start == std::string::npos) return document;
  size_t end = document.find_first_of("( ", start + 1);
  return document.substr(start + 1, end - start - 1);
}

class ConversationIt : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(scenario.mismatches(), std::vector<std::string>{}); }

  // Every request so far, one line each: a GraphQL operation with its
  // variables, or the method, path and body of a REST call.
  std::vector<std::string> trail() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
      if (r.path == "/graphql") {
        FJson body = r.json();
        out.push_back(operationOf(body.value("query", "")) + " " +
                      body.value("variables", FJson::object()).dump());
      } else {
        out.push_back(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body));
      }
    }
    return out;
  }

  size_t countOf(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& line : trail())
      if (line.rfind(prefix, 0) == 0) ++n;
    return n;
  }

  Conversation make(std::string mode = "auto", std::optional<Agent> agent = coder()) {
    return Conversation(api, Workspace("w1", "Home", "/"), std::move(agent), std::move(mode));
  }

  static Agent coder() { return Agent("a1", "Coder", "Writes code", true, {"team"}, {}); }

  FakeServer server;
  ApiScenario scenario{server};
  LumedaClient client{server.url()};
  Api api{client};
};

TEST_F(ConversationIt, SendOnAFreshChatInPlanModeStartsSyncsPostsThenRefreshes) {
  scenario.turn(EventScript(frame("session", R"({"id":"s-9"})") +
                            frame("chunk", R"({"text":"Hel"})") +
                            frame("chunk", R"({"text":"lo."})") + frame("answered", "{}") +
                            frame("done", R"({"inputTokens":10,"outputTokens":2})")));
  Conversation conversation(api, Workspace("w1", "Home", "/"), coder(), "plan");
  std::vector<ChatEvent> events;
  size_t requestsAtLastEvent = 0;
  conversation.send("hi", [&](const ChatEvent& e) {
    events.push_back(e);
    requestsAtLastEvent = server.requests().size();
  });

  const std::vector<std::string> expected = {
      R"(StartChat {"input":{"workspaceId":"w1","openedIn":"SHELL","agentId":"a1"}})",
      R"(SetChatMode {"id":"c101","mode":"PLAN"})",
      R"(POST /api/chats/c101/stream {"text":"hi","attachmentIds":[],"voice":false})",
      R"(ChatSession {"id":"c101"})",
  };
  EXPECT_EQ(trail(), expected);
  EXPECT_EQ(requestsAtLastEvent, 3u) << "the chat is re-read only after the stream ended";
  const std::vector<ChatEvent> heard = {
      ChatEvent::of("session", R"({"id":"s-9"})"), ChatEvent::of("chunk", R"({"text":"Hel"})"),
      ChatEvent::of("chunk", R"({"text":"lo."})"), ChatEvent::of("answered", "{}"),
      ChatEvent::of("done", R"({"inputTokens":10,"outputTokens":2})")};
  EXPECT_EQ(events, heard);
  auto request = server.requests("POST", "/api/chats/c101/stream");
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0].header("Accept").back(), "text/event-stream");

  // The chat is now in "PLAN": the next turn sends without changing it.
  server.clearLog();
  conversation.send("again", [](const ChatEvent&) {});
  EXPECT_EQ(countOf("SetChatMode"), 0u);
  EXPECT_EQ(countOf("StartChat"), 0u);
  EXPECT_EQ(countOf("POST /api/chats/c101/stream"), 1u);
}

TEST_F(ConversationIt, AutoModeOnADefaultChatSendsNoModeChange) {
  Conversation conversation = make("ask");
  conversation.send("hi", [](const ChatEvent&) {});
  EXPECT_EQ(countOf("SetChatMode"), 0u);
  // Plan mode chosen between turns is told to the server before the next one.
  conversation.setMode("plan");
  conversation.send("hi", [](const ChatEvent&) {});
  EXPECT_EQ(countOf(R"(SetChatMode {"id":"c101","mode":"PLAN"})"), 1u);
}

TEST_F(ConversationIt, AttachmentIdsAndVoiceGoOutAsGiven) {
  Conversation conversation = make();
  conversation.send("see \"these\"", {"17", "a b", "ü"}, true, [](const ChatEvent&) {});
  auto request = server.requests("POST", "/api/chats/c101/stream");
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0].body,
            R"({"text":"see \"these\"","attachmentIds":["17","a b","ü"],"voice":true})");
}

TEST_F(ConversationIt, AChatIdIsOneSegmentOfTheStreamPath) {
  // Dots are left as they are by encoding, so an id that is only dots must
  // be escaped too, or the server would read it as a step up the path.
  struct Row {
    const char* id;
    const char* target;
  };
  const std::vector<Row> rows = {
      {"..", "/api/chats/%2E%2E/stream"},
      {".", "/api/chats/%2E/stream"},
      {"c.1", "/api/chats/c.1/stream"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    server.clearLog();
    const std::string id = r.id;
    scenario.answer("StartChat", [id](const fake::GraphqlCall&) {
      return Answer::data(FJson{{"startChat",
                                 {{"id", id}, {"workspaceId", "w1"}, {"title", nullptr},
                                  {"agentId", "a1"}, {"agentName", "Coder"},
                                  {"lastMessageAt", nullptr}, {"createdAt", nullptr},
                                  {"spentInputTokens", 0}, {"spentOutputTokens", 0},
                                  {"spentCachedInputTokens", 0}, {"mode", "DEFAULT"},
                                  {"llmSessionId", nullptr}, {"reasoningEffort", nullptr}}}});
    });
    Conversation conversation = make();
    conversation.send("hi", [](const ChatEvent&) {});
    std::vector<std::string> posted;
    for (const auto& request : server.requests())
      if (request.method == "POST" && request.path != "/graphql") posted.push_back(request.target);
    EXPECT_EQ(posted, std::vector<std::string>{r.target});
  }
}

TEST_F(ConversationIt, DoneAddsUpUsageAndCost) {
  scenario.answer("ChatSession", Answer::data(FJson{{"chatSession", nullptr}}));
  struct Row {
    const char* name;
    std::string first;   // the done event of a turn that sets the usage up
    std::string second;  // the done event under test
    Usage expected;
  };
  std::vector<Row> rows;
  rows.push_back({"cost added", R"({"inputTokens":1000,"outputTokens":200,"cachedInputTokens":50,"cost":0.5})",
                  R"({"inputTokens":100,"outputTokens":20,"cost":0.25})", Usage(1100, 220, 50, 0.75)});
  rows.push_back({"no cost in the event", R"({"inputTokens":1000,"outputTokens":200,"cachedInputTokens":50,"cost":0.5})",
                  R"({"inputTokens":100,"outputTokens":20})", Usage(1100, 220, 50, 0.5)});
  rows.push_back({"first cost", R"({"inputTokens":1000})", R"({"cost":0.25})",
                  Usage(1000, 0, 0, 0.25)});
  rows.push_back({"no cost at all", "{}", R"({"cachedInputTokens":7})", Usage(0, 0, 7, std::nullopt)});
  rows.push_back({"wrong kinds add nothing", R"({"inputTokens":5})",
                  R"({"inputTokens":"9","cost":"1"})", Usage(5, 0, 0, std::nullopt)});
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Conversation conversation = make();
    scenario.turn(EventScript(frame("done", r.first)));
    conversation.send("one", [](const ChatEvent&) {});
    scenario.turn(EventScript(frame("done", r.second)));
    conversation.send("two", [](const ChatEvent&) {});
    EXPECT_EQ(conversation.usage(), r.expected);
  }
}

TEST_F(ConversationIt, EventsFeedTheMeterTitleAndSession) {
  std::vector<int64_t> times = {0, 200, 1000};
  std::atomic<size_t> next{0};
  Conversation conversation(api, Workspace("w1", "Home", "/"), coder(), "auto", [&] {
    size_t i = next.fetch_add(1);
    return times[std::min(i, times.size() - 1)];
  });
  scenario.answer("ChatSession", Answer::data(FJson{{"chatSession", nullptr}}));
  scenario.turn(EventScript(frame("reading", R"({"total":2000,"processed":0})") +
                            frame("reading", R"({"total":2000,"processed":500})") +
                            frame("reading", R"({"total":2000,"processed":1500})") +
                            frame("titled", R"({"title":"Cats"})") +
                            frame("session", R"({"id":"s-77"})") +
                            frame("done", R"({"generatedPerSecond":42.37})")));
  conversation.send("hi", [](const ChatEvent&) {});
  EXPECT_EQ(conversation.speeds().said(), "eval 1.5k t/s · decode 42.4 t/s");
  ASSERT_TRUE(conversation.chat());
  EXPECT_EQ(conversation.chat()->title(), "Cats");
  EXPECT_EQ(conversation.llmSessionId(), "s-77");

  // A rate of 0, or none, leaves the decode rate as it was.
  for (const char* done : {R"({"generatedPerSecond":0})", "{}", R"({"generatedPerSecond":-3})"}) {
    SCOPED_TRACE(done);
    scenario.turn(EventScript(frame("done", done)));
    conversation.send("hi", [](const ChatEvent&) {});
    EXPECT_EQ(conversation.speeds().decode(), 42.37);
  }
}

TEST_F(ConversationIt, ATitleForAChatThatIsGoneChangesNothing) {
  Conversation conversation = make();
  scenario.turn(EventScript(frame("chunk", R"({"text":"a"})") +
                            frame("titled", R"({"title":"Cats"})") + frame("done", "{}")));
  conversation.send("hi", [&](const ChatEvent& e) {
    if (e.is<ChatEvent::Chunk>()) conversation.clear();
  });
  EXPECT_EQ(conversation.chat(), std::nullopt);
  EXPECT_EQ(countOf("ChatSession"), 0u);
}

TEST_F(ConversationIt, RefreshTakesTheServersTotalsAndKeepsTheCost) {
  FJson fresh = {{"id", "c101"},          {"workspaceId", "w1"},
                 {"title", "Fresh"},      {"agentId", "a1"},
                 {"agentName", "Coder"},  {"lastMessageAt", nullptr},
                 {"createdAt", nullptr},  {"spentInputTokens", 5000},
                 {"spentOutputTokens", 600}, {"spentCachedInputTokens", 700},
                 {"mode", "DEFAULT"},     {"llmSessionId", nullptr},
                 {"reasoningEffort", nullptr}};
  scenario.answer("ChatSession", Answer::data(FJson{{"chatSession", fresh}}));
  scenario.turn(EventScript(frame("done", R"({"inputTokens":10,"outputTokens":2,"cost":0.5})")));
  Conversation conversation = make();
  conversation.send("hi", [](const ChatEvent&) {});
  EXPECT_EQ(conversation.usage(), Usage(5000, 600, 700, 0.5));
  ASSERT_TRUE(conversation.chat());
  EXPECT_EQ(conversation.chat()->title(), "Fresh");
  // The server named no session: the one the started chat had stays.
  EXPECT_EQ(conversation.llmSessionId(), "s-c101");

  // A refresh that fails changes nothing and says nothing.
  scenario.answer("ChatSession", Answer::error("Gone."));
  conversation.refresh();
  EXPECT_EQ(conversation.chat()->title(), "Fresh");
}

TEST_F(ConversationIt, InterruptingTwiceStopsWaitingForAHangingAnswer) {
  EventScript hanging(frame("chunk", R"({"text":"Thinking about it"})"));
  hanging.end = EventScript::End::Hang;
  scenario.turn(hanging);
  Conversation conversation = make();

  std::promise<void> started;
  std::future<void> startedFuture = started.get_future();
  bool once = false;
  std::string first, second, third;
  size_t interruptsAfterFirst = 0;
  std::thread keys([&] {
    // Without a first event the interrupts still come, so `send` cannot
    // wait for ever on the hanging answer.
    if (startedFuture.wait_for(10s) != std::future_status::ready)
      ADD_FAILURE() << "the answer's first event never came";
    first = conversation.interrupt();
    interruptsAfterFirst = server.requests("POST", "/api/chats/c101/interrupt").size();
    second = conversation.interrupt();
  });
  auto begin = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(conversation.send("hi", [&](const ChatEvent&) {
    if (!once) started.set_value();
    once = true;
  }));
  auto took = std::chrono::steady_clock::now() - begin;
  keys.join();

  EXPECT_LT(took, 10s);
  EXPECT_EQ(first, "Interrupting… (Ctrl+C again to stop waiting)");
  EXPECT_EQ(interruptsAfterFirst, 1u);
  EXPECT_EQ(second, "Stopped waiting for the answer.");
  EXPECT_EQ(server.requests("POST", "/api/chats/c101/interrupt").size(), 1u);
  EXPECT_EQ(countOf("ChatSession"), 0u) << "no refresh after a stream the Shell closed";

  // Every further call closes again; the next turn starts afresh.
  third = conversation.interrupt();
  EXPECT_EQ(third, "Stopped waiting for the answer.");
  scenario.turn(EventScript(frame("done", "{}")));
  conversation.send("hi", [](const ChatEvent&) {});
  EXPECT_FALSE(conversation.interruptedOnce());
  // Between turns the interrupt is still asked for.
  EXPECT_EQ(conversation.interrupt(), "Interrupting… (Ctrl+C again to stop waiting)");
  EXPECT_EQ(server.requests("POST", "/api/chats/c101/interrupt").size(), 2u);
}

TEST_F(ConversationIt, InterruptBeforeAnyChatCallsNothing) {
  Conversation conversation = make();
  EXPECT_EQ(conversation.interrupt(), "Nothing is running.");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ConversationIt, ARefusedInterruptStillCounts) {
  scenario.interrupt(Answer::text("no", "text/plain", 500));
  Conversation conversation = make();
  conversation.send("hi", [](const ChatEvent&) {});
  EXPECT_EQ(conversation.interrupt(), "Interrupting… (Ctrl+C again to stop waiting)");
  EXPECT_EQ(conversation.interrupt(), "Stopped waiting for the answer.");
}

TEST_F(ConversationIt, AConnectionLostMidAnswerIsCutOffNotDone) {
  EventScript dropped(frame("chunk", R"({"text":"Half an ans"})"));
  dropped.end = EventScript::End::Drop;
  scenario.turn(dropped);
  Conversation conversation = make();
  std::vector<ChatEvent> events;
  try {
    conversation.send("hi", [&](const ChatEvent& e) { events.push_back(e); });
    ADD_FAILURE() << "a cut answer ended like a whole one";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "The connection to " + server.url() +
                               " broke before the answer was complete.");
  }
  EXPECT_EQ(events, std::vector<ChatEvent>{ChatEvent::of("chunk", R"({"text":"Half an ans"})")});
  EXPECT_EQ(countOf("ChatSession"), 0u);

  // Lost after the answer was done: nothing was cut.
  EventScript late(frame("chunk", R"({"text":"All."})") + frame("done", "{}"));
  late.end = EventScript::End::Drop;
  scenario.turn(late);
  EXPECT_NO_THROW(conversation.send("hi", [](const ChatEvent&) {}));
  EXPECT_EQ(countOf("ChatSession"), 1u);
}

TEST_F(ConversationIt, RefusalsReachTheCallerWithoutARefresh) {
  scenario.turn([](const fake::LoggedRequest&) {
    return Answer::json(FJson{{"message", "Agent is busy"}}, 409);
  });
  Conversation conversation = make();
  EXPECT_THROW(conversation.send("hi", [](const ChatEvent&) {}), LumedaException);
  EXPECT_EQ(countOf("ChatSession"), 0u);
  EXPECT_TRUE(conversation.chat());  // the chat stays open for the next try

  // An error event is no failure: it reaches the callback.
  scenario.turn(EventScript(frame("error", R"({"reason":"Model overloaded."})")));
  std::vector<ChatEvent> events;
  EXPECT_NO_THROW(conversation.send("hi", [&](const ChatEvent& e) { events.push_back(e); }));
  EXPECT_EQ(events, std::vector<ChatEvent>{ChatEvent::of("error", R"({"reason":"Model overloaded."})")});
}

TEST_F(ConversationIt, AChatThatCannotStartLeavesNothingBehind) {
  scenario.answer("StartChat", Answer::error("Workspace is full."));
  Conversation conversation = make();
  try {
    conversation.send("hi", [](const ChatEvent&) {});
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "Workspace is full.");
  }
  EXPECT_EQ(conversation.chat(), std::nullopt);
  EXPECT_EQ(conversation.agent(), coder());
  EXPECT_EQ(countOf("POST /api/chats"), 0u);
}

TEST_F(ConversationIt, OpeningAppliesTheEffortAndAdoptsTheServersAgent) {
  Conversation conversation = make("auto", std::nullopt);
  conversation.chooseEffort("high");  // no chat yet: nothing is sent
  EXPECT_TRUE(server.requests().empty());
  scenario.answer("StartChat", [](const fake::GraphqlCall&) {
    return Answer::data(FJson{{"startChat",
                               {{"id", "c5"}, {"workspaceId", "w1"}, {"title", nullptr},
                                {"agentId", "a5"}, {"agentName", nullptr},
                                {"lastMessageAt", nullptr}, {"createdAt", nullptr},
                                {"spentInputTokens", 0}, {"spentOutputTokens", 0},
                                {"spentCachedInputTokens", 0}, {"mode", "DEFAULT"},
                                {"llmSessionId", "s-5"}, {"reasoningEffort", nullptr}}}});
  });
  Chat opened = conversation.open();
  EXPECT_EQ(opened.id(), "c5");
  EXPECT_EQ(conversation.agent(), Agent("a5", "agent", std::nullopt, true, {}, {}));
  EXPECT_EQ(conversation.llmSessionId(), "s-5");
  const std::vector<std::string> expected = {
      R"(StartChat {"input":{"workspaceId":"w1","openedIn":"SHELL"}})",
      R"(SetChatReasoningEffort {"id":"c5","effort":"high"})",
  };
  EXPECT_EQ(trail(), expected);
  // The chat record is the server's answer to the effort.
  EXPECT_EQ(conversation.chat()->reasoningEffort(), "high");
  // Open again: the chat exists, nothing is sent.
  EXPECT_EQ(conversation.open().id(), "c5");
  EXPECT_EQ(trail().size(), 2u);
}

TEST_F(ConversationIt, AFailedEffortLeavesTheChatOpen) {
  scenario.answer("SetChatReasoningEffort", Answer::error("Unknown effort."));
  Conversation conversation = make();
  conversation.chooseEffort("extreme");
  EXPECT_EQ(conversation.open().id(), "c101");
  EXPECT_TRUE(conversation.chat());
  // Once open, a refused choice reaches the caller; the local choice stays.
  EXPECT_THROW(conversation.chooseEffort("low"), LumedaException);
  EXPECT_EQ(conversation.effort(), "low");
  EXPECT_EQ(conversation.chat()->id(), "c101");
}

TEST_F(ConversationIt, PersonalCoderAndBackToAnAgent) {
  Conversation conversation = make();
  conversation.choosePersonalCoder();
  EXPECT_TRUE(conversation.personalCoder());
  EXPECT_EQ(conversation.agent(), Conversation::personalCoderAgent());
  std::vector<std::string> expected = {
      R"(StartChat {"input":{"workspaceId":"w1","openedIn":"SHELL"}})",
      R"(ChooseChatPersonalCoder {"id":"c101"})",
      R"(ChooseChatPersonalCoder {"id":"c101"})",
  };
  EXPECT_EQ(trail(), expected);

  server.clearLog();
  conversation.choose(coder());
  EXPECT_FALSE(conversation.personalCoder());
  EXPECT_EQ(trail(), std::vector<std::string>{R"(ChooseChatAgent {"id":"c101","agentId":"a1"})"});

  server.clearLog();
  conversation.clear();
  conversation.open();
  EXPECT_EQ(trail(), std::vector<std::string>{
                         R"(StartChat {"input":{"workspaceId":"w1","openedIn":"SHELL","agentId":"a1"}})"});
}

TEST_F(ConversationIt, ARefusedChoiceKeepsWhatTheChatHas) {
  Conversation conversation = make();
  const std::optional<Agent> before = conversation.agent();
  conversation.open();
  scenario.answer("ChooseChatAgent", Answer::error("Not this agent."));
  EXPECT_THROW(conversation.choose(Agent("a2", "Writer", std::nullopt, true, {}, {})),
               LumedaException);
  EXPECT_EQ(conversation.agent(), before);
  EXPECT_FALSE(conversation.personalCoder());

  scenario.answer("ChooseChatPersonalCoder", Answer::error("Not connected."));
  EXPECT_THROW(conversation.choosePersonalCoder(), LumedaException);
  EXPECT_EQ(conversation.agent(), before);
  EXPECT_FALSE(conversation.personalCoder());

  // Back from the Personal Coder: a refusal leaves the Personal Coder chosen.
  scenario.answer("ChooseChatPersonalCoder", Answer::data(FJson{
      {"chooseChatPersonalCoder", {{"id", "c101"}, {"workspaceId", "w1"}, {"title", "Plans"},
                                   {"agentId", nullptr}, {"agentName", nullptr},
                                   {"lastMessageAt", nullptr}, {"createdAt", nullptr},
                                   {"spentInputTokens", 0}, {"spentOutputTokens", 0},
                                   {"spentCachedInputTokens", 0}, {"mode", "DEFAULT"},
                                   {"llmSessionId", nullptr}, {"reasoningEffort", nullptr}}}}));
  conversation.choosePersonalCoder();
  EXPECT_THROW(conversation.choose(coder()), LumedaException);
  EXPECT_TRUE(conversation.personalCoder());
  EXPECT_EQ(conversation.agent(), Conversation::personalCoderAgent());
}

// The status bar and the live-usage thread read and raise the shared fields
// while the turn's thread replaces them (run under the sanitizers too).
TEST_F(ConversationIt, OtherThreadsReadAndRaiseWhileATurnRuns) {
  std::string script;
  for (int i = 0; i < 300; ++i) {
    script += frame("chunk", R"({"text":"abcd"})");
    script += frame("titled", R"({"title":"T)" + std::to_string(i) + R"("})");
    script += frame("session", R"({"id":"s-)" + std::to_string(i) + R"("})");
    script += frame("done", R"({"inputTokens":1,"outputTokens":1,"cost":0.5})");
  }
  scenario.turn(EventScript(script));
  scenario.answer("ChatSession", Answer::data(FJson{{"chatSession", nullptr}}));
  Conversation conversation = make();
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    size_t seen = 0;
    for (int i = 0; i < 1'000'000 && !stop.load(); ++i) {
      if (auto c = conversation.chat()) seen += c->title().size();
      seen += conversation.usage().cost().has_value();
      seen += conversation.llmSessionId().value_or("").size();
      seen += static_cast<size_t>(conversation.writingSoFar());
      conversation.sessionSoFar(0, 0);
    }
    (void)seen;
  });
  conversation.send("hi", [](const ChatEvent&) {});
  stop.store(true);
  reader.join();
  EXPECT_EQ(conversation.usage(), Usage(300, 300, 0, 150.0));
  EXPECT_EQ(conversation.chat()->title(), "T299");
}

TEST_F(ConversationIt, ChoicesWithoutAChatStayLocal) {
  Conversation conversation = make();
  conversation.choose(Agent("a2", "Writer", std::nullopt, false, {}, {}));
  conversation.syncMode();
  conversation.setMode("plan");
  conversation.syncMode();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(conversation.agent()->id(), "a2");
}

}  // namespace
}  // namespace lumeda
