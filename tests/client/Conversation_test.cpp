// The conversation's own bookkeeping, with no server in reach: live counters,
// resuming a chat, raising the usage, clearing, and interrupting before any
// chat exists.

#include "client/Conversation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumeda {
namespace {

// Nothing listens on port 9 of loopback; none of these tests may need it.
class ConversationTest : public ::testing::Test {
 protected:
  static Chat chatIn(std::string mode, std::optional<std::string> effort = std::nullopt,
                     std::optional<std::string> session = std::nullopt) {
    return Chat("c7", "w1", "Plans", "a1", "Coder", std::nullopt, 1000, 200, 50, std::move(mode),
                std::move(session), std::move(effort));
  }
  static ChatEvent event(std::string_view name, std::string_view data) {
    return ChatEvent::of(name, data);
  }

  LumedaClient client{"http://127.0.0.1:9"};
  Api api{client};
  Conversation conversation{api, Workspace("w1", "Home", std::nullopt), std::nullopt, "auto"};
};

// Counts are checked through writingSoFar (characters / 4), so the figures
// are four times those of a plain example.
TEST_F(ConversationTest, WritingCountsOnlyGrowthAndRestartsAfterACall) {
  struct Step {
    const char* name;
    const char* data;
    int64_t soFar;
  };
  const std::vector<Step> steps = {
      {"writing", R"({"chars":40})", 10},   // +40
      {"writing", R"({"chars":120})", 30},  // +80
      {"writing", R"({"chars":20})", 30},   // smaller: a new call, nothing added
      {"writing", R"({"chars":60})", 40},   // +40 over the 20 just seen
      {"called", R"({"at":1})", 40},        // the next call counts from 0
      {"writing", R"({"chars":8})", 42},    // +8
      {"thinking", R"({"text":"abcd"})", 43},
      {"done", "{}", 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.name) + " " + s.data);
    conversation.heard(event(s.name, s.data));
    EXPECT_EQ(conversation.writingSoFar(), s.soFar);
  }
}

TEST_F(ConversationTest, ChunksCountUtf16Units) {
  // Two emoji: 8 bytes, 2 code points, 4 UTF-16 units.
  conversation.heard(event("chunk", R"({"text":"😀😀"})"));
  EXPECT_EQ(conversation.writingSoFar(), 1);
  // "é" three times and "x": 7 bytes, 4 code points, 4 units.
  conversation.heard(event("chunk", R"({"text":"éééx"})"));
  EXPECT_EQ(conversation.writingSoFar(), 2);
  conversation.heard(event("chunk", R"({"text":""})"));
  EXPECT_EQ(conversation.writingSoFar(), 2);
}

TEST_F(ConversationTest, MessagesWaitingToBeReadNeverGoBelowZero) {
  conversation.heard(event("personRead", R"({"text":"also"})"));
  EXPECT_EQ(conversation.waitingToBeRead(), 0);
  conversation.sentNow();
  conversation.sentNow();
  conversation.heard(event("personRead", R"({"text":"also"})"));
  EXPECT_EQ(conversation.waitingToBeRead(), 1);
  conversation.sentNow();
  conversation.heard(event("done", "{}"));
  EXPECT_EQ(conversation.waitingToBeRead(), 0);
}

TEST_F(ConversationTest, HeardLeavesTheChatAndUsageAlone) {
  conversation.heard(event("titled", R"({"title":"New"})"));
  conversation.heard(event("session", R"({"id":"s-9"})"));
  conversation.heard(event("done", R"({"inputTokens":5,"cost":1.5})"));
  EXPECT_EQ(conversation.chat(), std::nullopt);
  EXPECT_EQ(conversation.llmSessionId(), std::nullopt);
  EXPECT_EQ(conversation.usage(), Usage::zero());
}

TEST_F(ConversationTest, ResumeTakesTheChatsModeTotalsEffortAndSession) {
  struct Row {
    std::string before, chatMode, after;
  };
  const std::vector<Row> rows = {
      {"auto", "PLAN", "plan"},   {"ask", "PLAN", "plan"},      {"plan", "PLAN", "plan"},
      {"plan", "DEFAULT", "auto"}, {"ask", "DEFAULT", "ask"},    {"auto", "DEFAULT", "auto"},
      {"plan", "plan", "auto"},    {"ask", "SOMETHING", "ask"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.before + " resuming a chat in " + r.chatMode);
    conversation.setMode(r.before);
    Chat chat = chatIn(r.chatMode, "high", "s-7");
    conversation.resume(chat);
    EXPECT_EQ(conversation.mode(), r.after);
    EXPECT_EQ(conversation.chat(), chat);
    EXPECT_EQ(conversation.usage(), Usage(1000, 200, 50, std::nullopt));
    EXPECT_EQ(conversation.effort(), "high");
    EXPECT_EQ(conversation.llmSessionId(), "s-7");
  }
  // Absent values of the chat are taken too.
  conversation.resume(chatIn("DEFAULT"));
  EXPECT_EQ(conversation.effort(), std::nullopt);
  EXPECT_EQ(conversation.llmSessionId(), std::nullopt);
  EXPECT_EQ(conversation.agent(), std::nullopt);
  EXPECT_FALSE(conversation.personalCoder());
}

TEST_F(ConversationTest, SessionSoFarRaisesOnlyLargerCounts) {
  conversation.resume(chatIn("DEFAULT"));  // usage 1000, 200, 50
  conversation.heard(event("chunk", R"({"text":"abcdefgh"})"));
  ASSERT_EQ(conversation.writingSoFar(), 2);

  EXPECT_FALSE(conversation.sessionSoFar(1000, 200));
  EXPECT_FALSE(conversation.sessionSoFar(10, 20));
  EXPECT_EQ(conversation.writingSoFar(), 2);
  EXPECT_EQ(conversation.usage(), Usage(1000, 200, 50, std::nullopt));

  EXPECT_TRUE(conversation.sessionSoFar(900, 250));
  EXPECT_EQ(conversation.usage(), Usage(1000, 250, 50, std::nullopt));
  EXPECT_EQ(conversation.writingSoFar(), 0);

  EXPECT_TRUE(conversation.sessionSoFar(1200, 0));
  EXPECT_EQ(conversation.usage(), Usage(1200, 250, 50, std::nullopt));
}

TEST_F(ConversationTest, ClearForgetsTheChatAndKeepsTheChoices) {
  Agent agent("a1", "Coder", std::nullopt, true, {}, {});
  conversation.setAgent(agent);
  conversation.setMode("ask");
  conversation.resume(chatIn("DEFAULT", "low", "s-7"));
  conversation.clear();
  EXPECT_EQ(conversation.chat(), std::nullopt);
  EXPECT_EQ(conversation.usage(), Usage::zero());
  EXPECT_EQ(conversation.llmSessionId(), std::nullopt);
  EXPECT_EQ(conversation.effort(), "low");
  EXPECT_EQ(conversation.agent(), agent);
  EXPECT_EQ(conversation.mode(), "ask");
}

TEST_F(ConversationTest, InterruptWithoutAChatSaysNothingIsRunning) {
  EXPECT_EQ(conversation.interrupt(), "Nothing is running.");
  EXPECT_EQ(conversation.interrupt(), "Nothing is running.");
  EXPECT_FALSE(conversation.interruptedOnce());
}

TEST_F(ConversationTest, FollowingHoldsAStreamForTheSecondInterrupt) {
  conversation.resume(chatIn("DEFAULT"));
  // The first interrupt asks the server (which is away: ignored).
  EXPECT_EQ(conversation.interrupt(), "Interrupting… (Ctrl+C again to stop waiting)");
  auto stream = std::make_shared<ResponseStream>();
  conversation.following(stream);
  EXPECT_FALSE(conversation.interruptedOnce());  // a new stream starts afresh
  EXPECT_EQ(conversation.interrupt(), "Interrupting… (Ctrl+C again to stop waiting)");
  EXPECT_FALSE(stream->closed());
  EXPECT_EQ(conversation.interrupt(), "Stopped waiting for the answer.");
  EXPECT_TRUE(stream->closed());
  conversation.following(nullptr);
  EXPECT_TRUE(conversation.interruptedOnce());  // emptying keeps the flag
  EXPECT_EQ(conversation.interrupt(), "Stopped waiting for the answer.");
}

TEST_F(ConversationTest, MadeAgentRecords) {
  EXPECT_EQ(Conversation::personalCoderAgent(),
            Agent("personal-coder", "My Personal Coder", std::nullopt, true, {}, {}));
  EXPECT_EQ(Conversation::agentOf(chatIn("DEFAULT")),
            Agent("a1", "Coder", std::nullopt, true, {}, {}));
  Chat unnamed("c", "w1", "", "a9", std::nullopt, std::nullopt, 0, 0, 0, "DEFAULT", std::nullopt,
               std::nullopt);
  EXPECT_EQ(Conversation::agentOf(unnamed), Agent("a9", "agent", std::nullopt, true, {}, {}));
}

}  // namespace
}  // namespace lumeda
