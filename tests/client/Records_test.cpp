#include <gtest/gtest.h>

#include <unordered_set>

#include "client/Agent.h"
#include "client/Attachment.h"
#include "client/Chat.h"
#include "client/GoalRequest.h"
#include "client/GoalState.h"
#include "client/Message.h"
#include "client/Model.h"
#include "client/PersonQuestion.h"
#include "client/PersonalCoderStatus.h"
#include "client/SessionLine.h"
#include "client/SessionWriting.h"
#include "client/Skill.h"
#include "client/Subagent.h"
#include "client/Usage.h"
#include "client/VoiceSettings.h"
#include "client/Workspace.h"

namespace lumeda {
namespace {

Chat sampleChat() {
  return Chat("c1", "w1", "Plans", "a1", std::nullopt, "2025-01-02T03:04:05Z", 10, 20, 5, "DEFAULT",
              "s1", "high");
}

TEST(GoalStateTest, ProgressAndRunning) {
  struct Row {
    int32_t iteration;
    std::optional<int32_t> max;
    std::string status;
    std::string progress;
    bool running;
  };
  const Row rows[] = {
      {0, std::nullopt, "RUNNING", "0/\u221E", true},
      {0, 5, "RUNNING", "0/5", true},
      {3, 10, "MET", "3/10", false},
      {3, std::nullopt, "running", "3/\u221E", false},
      {2, 2, "EXHAUSTED", "2/2", false},
      {1, 4, "PAUSED", "1/4", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.progress + " " + r.status);
    GoalState g("g", "c", r.iteration, r.max, r.status, std::nullopt);
    EXPECT_EQ(g.progress(), r.progress);
    EXPECT_EQ(g.running(), r.running);
    EXPECT_EQ(g.status(), r.status);
  }
}

TEST(VoiceSettingsTest, DerivedValuesFallBackToDefaults) {
  VoiceSettings none(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, "SENTENCE");
  EXPECT_EQ(none.pauseMs(), 2500);
  EXPECT_DOUBLE_EQ(none.overRoom(), 2.5);
  EXPECT_EQ(none.unattendedMs(), 600000);
  EXPECT_EQ(none.bargeMs(), 1000);
  EXPECT_FALSE(none.bargeThinking());

  VoiceSettings given("t", "s", 1200, 300, 5000, 0, true, "PARAGRAPH");
  EXPECT_EQ(given.pauseMs(), 1200);
  EXPECT_DOUBLE_EQ(given.overRoom(), 3.0);
  EXPECT_EQ(given.unattendedMs(), 5000);
  EXPECT_EQ(given.bargeMs(), 0);
  EXPECT_TRUE(given.bargeThinking());
}

TEST(RecordsTest, SubagentsDifferingOnlyInWorkingAreNotEqual) {
  Subagent a("s1", "coder", "Fix it", true, 1, 100, 200, "0.01", false);
  Subagent b("s1", "coder", "Fix it", true, 1, 100, 200, "0.01", true);
  Subagent c("s1", "coder", "Fix it", true, 1, 100, 200, "0.01", false);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(std::hash<Subagent>{}(a), std::hash<Subagent>{}(c));
  std::unordered_set<Subagent> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
}

TEST(RecordsTest, ChatCopyChangesOnlyNamedFields) {
  Chat chat = sampleChat();
  Chat titled = chat.copy({.title = "New title"});
  EXPECT_EQ(titled.title(), "New title");
  EXPECT_NE(titled, chat);
  EXPECT_EQ(titled.copy({.title = chat.title()}), chat);
  EXPECT_EQ(titled.id(), "c1");
  EXPECT_EQ(titled.agentId(), std::optional<std::string>("a1"));
  EXPECT_EQ(titled.reasoningEffort(), std::optional<std::string>("high"));

  Chat cleared = chat.copy({.reasoningEffort = std::optional<std::string>()});
  EXPECT_FALSE(cleared.reasoningEffort());
  EXPECT_EQ(cleared.llmSessionId(), std::optional<std::string>("s1"));
}

TEST(RecordsTest, UsageCopyAndZero) {
  Usage zero = Usage::zero();
  EXPECT_EQ(zero, Usage(0, 0, 0, std::nullopt));
  Usage grown = zero.copy({.inputTokens = 12, .cost = 0.5});
  EXPECT_EQ(grown, Usage(12, 0, 0, 0.5));
  EXPECT_EQ(grown.copy({.cost = std::optional<double>()}), Usage(12, 0, 0, std::nullopt));
}

TEST(RecordsTest, TextForm) {
  struct Row {
    std::string text;
    std::string expected;
  };
  const Row rows[] = {
      {Workspace("w1", "Home", std::nullopt).toString(),
       "Workspace(id=w1, name=Home, commandMarker=null)"},
      {Agent("a1", "Coder", "Writes code", true, {"one", "two"}, {}).toString(),
       "Agent(id=a1, name=Coder, description=Writes code, enabled=true, "
       "skillCatalogs=[one, two], hiddenSkills=[])"},
      {sampleChat().toString(),
       "Chat(id=c1, workspaceId=w1, title=Plans, agentId=a1, agentName=null, "
       "lastMessageAt=2025-01-02T03:04:05Z, inputTokens=10, outputTokens=20, "
       "cachedInputTokens=5, mode=DEFAULT, llmSessionId=s1, reasoningEffort=high)"},
      {PersonQuestion("q1", "CHOICE", std::nullopt, "Which?",
                      {RequestOption("o1", "Yes", std::nullopt), RequestOption("o2", "No", "n")},
                      {"x - y"}, false, true)
           .toString(),
       "PersonQuestion(id=q1, kind=CHOICE, askedBy=null, question=Which?, "
       "options=[RequestOption(id=o1, label=Yes, description=null), "
       "RequestOption(id=o2, label=No, description=n)], items=[x - y], multiple=false, "
       "allowsText=true)"},
      {Usage(1, 2, 3, 0.25).toString(),
       "Usage(inputTokens=1, outputTokens=2, cachedInputTokens=3, cost=0.25)"},
      {Usage(0, 0, 0, std::nullopt).toString(),
       "Usage(inputTokens=0, outputTokens=0, cachedInputTokens=0, cost=null)"},
      {GoalState("g", "c", 2, std::nullopt, "RUNNING", "ok").toString(),
       "GoalState(goal=g, condition=c, iteration=2, maxIterations=null, status=RUNNING, "
       "lastFeedback=ok)"},
      {GoalRequest("g", "c", 5, std::nullopt).toString(),
       "GoalRequest(goal=g, condition=c, max=5, reviewer=null)"},
      {SessionWriting(std::nullopt, 7, 1735787045000, std::nullopt, 3, 2).toString(),
       "SessionWriting(tool=null, chars=7, since=1735787045000, promptTotal=null, "
       "promptCached=3, promptProcessed=2)"},
      {VoiceSettings(std::nullopt, "m", 10, std::nullopt, std::nullopt, std::nullopt, false,
                     "SENTENCE")
           .toString(),
       "VoiceSettings(transcriptionModelId=null, speechModelId=m, pauseEndsTurnMs=10, "
       "speechOverRoomPercent=null, unattendedMicrophoneMs=null, bargeInMs=null, "
       "bargeInWhileThinking=false, chunking=SENTENCE)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_EQ(r.text, r.expected);
  }
}

TEST(RecordsTest, EqualityCoversListsAndOptionals) {
  auto q = [](std::vector<RequestOption> options) {
    return PersonQuestion("q", "k", std::nullopt, "?", std::move(options), {}, false, false);
  };
  EXPECT_EQ(q({RequestOption("o", "L", std::nullopt)}), q({RequestOption("o", "L", std::nullopt)}));
  EXPECT_NE(q({RequestOption("o", "L", std::nullopt)}), q({RequestOption("o", "L", "")}));
  EXPECT_NE(q({}), q({RequestOption("o", "L", std::nullopt)}));
  EXPECT_NE(Message("user", "hi", std::nullopt, std::nullopt, std::nullopt),
            Message("user", "hi", std::nullopt, 0, std::nullopt));
  EXPECT_EQ(Attachment(1, "a.txt", "text/plain", 3), Attachment(1, "a.txt", "text/plain", 3));
  EXPECT_NE(Skill("k", "n", std::nullopt, "c", std::nullopt), Skill("k", "n", std::nullopt, "c", "p"));
  EXPECT_EQ(Model("m", "n"), Model("m", "n"));
  EXPECT_NE(SessionLine("k", std::nullopt, "c", std::nullopt, 1),
            SessionLine("k", std::nullopt, "c", std::nullopt, 2));
  EXPECT_NE(PersonalCoderStatus(true, std::nullopt, false),
            PersonalCoderStatus(true, std::nullopt, true));
}

}  // namespace
}  // namespace lumeda
