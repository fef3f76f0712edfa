// The demo scenario, as the world of the README's run command sets it up,
// honours the interrupt request as a server does: a turn interrupted once
// ends soon after, with the end of the turn and without its answer, both
// while a slow scripted answer streams and while the tour waits for its
// command to come back.

#include "client/Conversation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fakeserver/FakeServer.h"
#include "fakeserver/DemoScenario.h"
#include "fakeserver/EventScript.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;

// A story of a sentence every 300 ms, about 9 s long.
fake::EventScript story() {
  fake::EventScript script;
  std::vector<size_t> splits;
  auto add = [&](std::string_view event, const fake::Json& data) {
    script.text += fake::EventScript::frame(event, data.dump());
    splits.push_back(script.text.size());
  };
  add("session", {{"id", "s-story"}});
  for (int i = 1; i <= 30; ++i) add("chunk", {{"text", "Sentence " + std::to_string(i) + ". "}});
  add("chunk", {{"text", "The end of the story."}});
  add("answered", fake::Json::object());
  add("done", {{"inputTokens", 300}, {"outputTokens", 200}});
  splits.pop_back();
  script.splitAt(splits);
  script.pause = 300ms;
  return script;
}

TEST(DemoWorldIt, OneInterruptEndsTheTurnWithoutItsAnswer) {
  struct Case {
    const char* message;
    const char* interruptAfter;  // the event's name
    const char* neverSeen;       // text of the answer's end
  };
  const Case cases[] = {
      {"Tell me a long story.", "chunk", "The end of the story."},
      // The tour asks this computer for a command; nobody answers the door.
      {"Show me around", "call", "More at the Lumeda site"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fake::FakeServer server;
    fake::DemoScenario demo(server);
    demo.answerTo("Tell me a long story.", story());
    demo.honourInterrupts();
    LumedaClient client(server.url());
    Api api(client);
    Conversation conversation(api, Workspace("w1", "Home", "/"),
                              Agent("a1", "Coder", "Writes and runs code", true, {"team"}, {}),
                              "auto");

    std::promise<void> reached;
    std::future<void> reachedFuture = reached.get_future();
    bool signalled = false;
    std::string said;
    std::thread keys([&] {
      // Bounded: without the event the interrupt still comes.
      if (reachedFuture.wait_for(30s) != std::future_status::ready)
        ADD_FAILURE() << "no " << c.interruptAfter << " event came";
      said = conversation.interrupt();
    });
    std::vector<std::string> kinds;
    std::string text;
    std::chrono::steady_clock::time_point interruptedAt{};
    auto begin = std::chrono::steady_clock::now();
    conversation.send(c.message, [&](const ChatEvent& event) {
      std::string kind = event.is<ChatEvent::Chunk>()     ? "chunk"
                         : event.is<ChatEvent::Call>()    ? "call"
                         : event.is<ChatEvent::Answered>() ? "answered"
                         : event.is<ChatEvent::Done>()     ? "done"
                                                           : "other";
      if (const auto* chunk = event.get<ChatEvent::Chunk>()) text += chunk->text;
      kinds.push_back(kind);
      if (!signalled && kind == c.interruptAfter) {
        signalled = true;
        interruptedAt = std::chrono::steady_clock::now();
        reached.set_value();
      }
    });
    auto end = std::chrono::steady_clock::now();
    keys.join();

    EXPECT_EQ(said, "Interrupting… (Ctrl+C again to stop waiting)");
    ASSERT_TRUE(signalled);
    // The story would go on for about 9 s more, the tour for 2 minutes.
    EXPECT_LT(end - interruptedAt, 8s) << "the turn went on after the interrupt";
    EXPECT_LT(end - begin, 20s);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), "done");
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "answered"), 0);
    EXPECT_EQ(text.find(c.neverSeen), std::string::npos) << text;
    EXPECT_EQ(server.requests("POST", "/api/chats/" + conversation.chat()->id() + "/interrupt").size(),
              1u);
  }
}

}  // namespace
}  // namespace lumeda
