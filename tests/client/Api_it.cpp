// The typed API against the fake server: the exact document and variables of
// every operation, the openedIn retry, the operations that never fail, and
// the rules that pick sessions, questions and skills.

#include <gtest/gtest.h>

#include <functional>

#include "base/LumedaException.h"
#include "base/Version.h"
#include "client/Api.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using fake::Answer;
using fake::ApiScenario;
using fake::FakeServer;
using fake::GraphqlCall;
using FJson = fake::Json;

class ApiIt : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(scenario.mismatches(), std::vector<std::string>{}); }

  FakeServer server;
  ApiScenario scenario{server};
  LumedaClient client{server.url()};
  Api api{client};
};

using test::expectMalformed;

TEST_F(ApiIt, EveryOperationSendsItsDocumentAndVariables) {
  struct Row {
    const char* name;
    std::function<void(Api&)> run;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"workspaces", [](Api& a) { a.workspaces(); }, {R"(Workspaces {"page":0,"size":200})"}},
      {"workspace", [](Api& a) { a.workspace("w1"); }, {R"(Workspace {"id":"w1"})"}},
      {"agents",
       [](Api& a) { a.agents("w1"); },
       {R"(WorkspaceAgents {"workspaceId":"w1","page":0,"size":200})"}},
      {"chats", [](Api& a) { a.chats("w1"); }, {R"(ChatSessions {"workspaceId":"w1"})"}},
      {"chat", [](Api& a) { a.chat("c1"); }, {R"(ChatSession {"id":"c1"})"}},
      {"startChat",
       [](Api& a) { a.startChat("w1", std::nullopt); },
       {R"(StartChat {"input":{"workspaceId":"w1","openedIn":"SHELL"}})"}},
      {"startChat with agent",
       [](Api& a) { a.startChat("w1", "a1"); },
       {R"(StartChat {"input":{"workspaceId":"w1","openedIn":"SHELL","agentId":"a1"}})"}},
      {"chooseAgent",
       [](Api& a) { a.chooseAgent("c1", "a2"); },
       {R"(ChooseChatAgent {"id":"c1","agentId":"a2"})"}},
      {"choosePersonalCoder",
       [](Api& a) { a.choosePersonalCoder("c1"); },
       {R"(ChooseChatPersonalCoder {"id":"c1"})"}},
      {"personalCoder", [](Api& a) { a.personalCoder(); }, {" {}"}},
      {"efforts", [](Api& a) { a.efforts("c1"); }, {R"(ChatEffort {"id":"c1"})"}},
      {"setEffort",
       [](Api& a) { a.setEffort("c1", "high"); },
       {R"(SetChatReasoningEffort {"id":"c1","effort":"high"})"}},
      {"setEffort cleared",
       [](Api& a) { a.setEffort("c1", std::nullopt); },
       {R"(SetChatReasoningEffort {"id":"c1","effort":null})"}},
      {"setMode",
       [](Api& a) { a.setMode("c1", "PLAN"); },
       {R"(SetChatMode {"id":"c1","mode":"PLAN"})"}},
      {"messages", [](Api& a) { a.messages("c1"); }, {R"(ChatMessages {"id":"c1"})"}},
      {"session", [](Api& a) { a.session("s1"); }, {R"(Session {"id":"s1"})"}},
      {"subagents",
       [](Api& a) { a.subagents("s1"); },
       {R"(Family {"id":"s1"})", R"(Session {"id":"s-sub1"})"}},
      {"sessionLines",
       [](Api& a) { a.sessionLines("s1", 1000); },
       {R"(Events {"sessionId":"s1","size":1000,"ascending":true})"}},
      {"sessionWriting", [](Api& a) { a.sessionWriting("s1"); }, {R"(Writing {"id":"s1"})"}},
      {"openQuestions", [](Api& a) { a.openQuestions("s1"); }, {R"(Questions {"id":"s1"})"}},
      {"answerQuestion single",
       [](Api& a) {
         a.answerQuestion("q1", {"o1", "o2"}, std::nullopt, false);
       },
       {R"(Answer {"id":"q1","option":"o1"})"}},
      {"answerQuestion single none",
       [](Api& a) { a.answerQuestion("q1", {}, std::nullopt, false); },
       {R"(Answer {"id":"q1"})"}},
      {"answerQuestion multiple none",
       [](Api& a) { a.answerQuestion("q1", {}, std::nullopt, true); },
       {R"(Answer {"id":"q1","options":[]})"}},
      {"answerQuestion multiple with text",
       [](Api& a) {
         a.answerQuestion("q1", {"o2", "o1"}, "because", true);
       },
       {R"(Answer {"id":"q1","options":["o2","o1"],"text":"because"})"}},
      {"answerQuestion text only",
       [](Api& a) { a.answerQuestion("q1", {}, "free", false); },
       {R"(Answer {"id":"q1","text":"free"})"}},
      {"postDuringTurn",
       [](Api& a) { a.postDuringTurn("c1", "also this"); },
       {R"(PostDuringTurn {"id":"c1","text":"also this"})"}},
      {"postDuringSession",
       [](Api& a) { a.postDuringSession("s1", "hurry"); },
       {R"(PostDuringSession {"id":"s1","text":"hurry"})"}},
      {"skills",
       [](Api& a) { a.skills("w1", std::nullopt); },
       {R"(SkillCatalogs {"workspaceId":"w1"})",
        R"(WorkspaceSkills {"workspaceId":"w1","page":0,"size":200})", "PluginSkillCatalogs {}"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    scenario.clear();
    r.run(api);
    EXPECT_EQ(scenario.callLines(), r.expected);
    EXPECT_EQ(scenario.mismatches(), std::vector<std::string>{});
  }
}

TEST_F(ApiIt, TheWireCarriesTheEnvelopeExactly) {
  api.workspace("w1");
  auto requests = server.requests("POST", "/graphql");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body,
            R"({"query":"query Workspace($id: ID!) { workspace(id: $id) { id name commandMarker )"
            R"(commandMarkerDefault } }","variables":{"id":"w1"}})");
}

TEST_F(ApiIt, DemoAnswersBecomeRecords) {
  EXPECT_EQ(api.workspaces(), std::vector<Workspace>{Workspace("w1", "Home", "/")});
  EXPECT_EQ(api.workspace("w1"), Workspace("w1", "Home", "/"));
  EXPECT_EQ(api.workspace("nope"), std::nullopt);
  auto agents = api.agents("w1");
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(agents[0], Agent("a1", "Coder", "Writes code", true, {"team"}, {}));
  EXPECT_FALSE(agents[1].enabled());
  EXPECT_EQ(api.chat("c1"), Chat("c1", "w1", "Plans", "a1", "Coder", "2025-01-02T03:04:05Z", 1200,
                                 340, 800, "DEFAULT", "s-c1", std::nullopt));
  EXPECT_EQ(api.chat("gone"), std::nullopt);
  EXPECT_EQ(api.efforts("c1"), (std::vector<std::string>{"low", "medium", "high"}));
  EXPECT_EQ(api.setMode("c1", "PLAN").mode(), "PLAN");
  EXPECT_EQ(api.setEffort("c1", "high").reasoningEffort(), std::optional<std::string>("high"));
  EXPECT_EQ(api.personalCoder(), PersonalCoderStatus(true, std::nullopt, false));
  auto messages = api.messages("c1");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], Message("ASSISTANT", "Hi.", "Greet back.", 1500, "2025-01-02T03:04:05Z"));
  EXPECT_EQ(api.sessionWriting("s1"),
            SessionWriting(std::nullopt, 120, 1735787045000, 5000, 4000, 4500));
  EXPECT_EQ(api.sessionLines("s1", 200).size(), 2u);
  EXPECT_TRUE(api.postDuringSession("s1", "x"));
}

TEST_F(ApiIt, StartChatRetriesWithoutOpenedInAndStillTriesItNextTime) {
  scenario.refuseOpenedIn(true);
  EXPECT_FALSE(api.startedWithoutOrigin());
  Chat chat = api.startChat("w1", "a1");
  EXPECT_EQ(chat.title(), "New chat");
  EXPECT_EQ(chat.agentId(), std::optional<std::string>("a1"));
  EXPECT_TRUE(api.startedWithoutOrigin());
  EXPECT_EQ(scenario.callLines(),
            (std::vector<std::string>{
                R"(StartChat {"input":{"workspaceId":"w1","openedIn":"SHELL","agentId":"a1"}})",
                R"(StartChat {"input":{"workspaceId":"w1","agentId":"a1"}})"}));

  scenario.clear();
  api.startChat("w1", std::nullopt);
  EXPECT_EQ(scenario.callLines(), (std::vector<std::string>{
                        R"(StartChat {"input":{"workspaceId":"w1","openedIn":"SHELL"}})",
                        R"(StartChat {"input":{"workspaceId":"w1"}})"}));
  EXPECT_TRUE(api.startedWithoutOrigin());

  // A server that accepts the field again gets it, and the flag stays set.
  scenario.refuseOpenedIn(false);
  scenario.clear();
  api.startChat("w1", std::nullopt);
  EXPECT_EQ(scenario.calls().size(), 1u);
  EXPECT_TRUE(api.startedWithoutOrigin());
}

TEST_F(ApiIt, StartChatRetriesOnlyForARefusalNamingOpenedIn) {
  struct Row {
    const char* message;
  };
  const Row rows[] = {{"Field 'openedin' is not defined"}, {"Something else went wrong"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.message);
    scenario.clear();
    scenario.answer("StartChat", Answer::error(r.message, "BAD"));
    try {
      api.startChat("w1", std::nullopt);
      ADD_FAILURE() << "no failure";
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.message(), r.message);
      EXPECT_EQ(e.code(), std::optional<std::string>("BAD"));
    }
    EXPECT_EQ(scenario.calls().size(), 1u);
    EXPECT_FALSE(api.startedWithoutOrigin());
  }

  // The retry's own failure reaches the caller; there is no third request.
  scenario.clear();
  scenario.answer("StartChat", Answer::error("Unknown field openedIn"));
  EXPECT_THROW(api.startChat("w1", std::nullopt), LumedaException);
  EXPECT_EQ(scenario.calls().size(), 2u);
  EXPECT_TRUE(api.startedWithoutOrigin());
}

TEST_F(ApiIt, MissingIdsAndMutationResultsAreGeneralErrors) {
  struct Row {
    const char* operation;
    FJson data;
    std::function<void(Api&)> run;
  };
  const Row rows[] = {
      {"ChatSessions",
       FJson{{"chatSessions", FJson::array({{{"id", "c1"}}, {{"title", "no id"}}})}},
       [](Api& a) { a.chats("w1"); }},
      {"Workspaces", FJson{{"workspaces", {{"content", FJson::array({{{"name", "x"}}})}}}},
       [](Api& a) { a.workspaces(); }},
      {"WorkspaceAgents",
       FJson{{"workspaceAgents", {{"content", FJson::array({{{"name", "x"}}})}}}},
       [](Api& a) { a.agents("w1"); }},
      {"StartChat", FJson{{"startChat", nullptr}}, [](Api& a) { a.startChat("w1", std::nullopt); }},
      {"ChooseChatAgent", FJson::object(), [](Api& a) { a.chooseAgent("c1", "a1"); }},
      {"ChooseChatPersonalCoder", FJson{{"chooseChatPersonalCoder", nullptr}},
       [](Api& a) { a.choosePersonalCoder("c1"); }},
      {"SetChatReasoningEffort", FJson{{"setChatReasoningEffort", {{"title", "t"}}}},
       [](Api& a) { a.setEffort("c1", std::nullopt); }},
      {"SetChatMode", FJson{{"setChatMode", nullptr}}, [](Api& a) { a.setMode("c1", "PLAN"); }},
      {"Family", FJson{{"llmSessionFamily", FJson::array({{{"title", "no id"}}})}},
       [](Api& a) { a.subagents("s1"); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.operation);
    scenario.answer(r.operation, Answer::data(r.data));
    expectMalformed([&] { r.run(api); });
  }
}

TEST_F(ApiIt, AbsentListsReadAsEmpty) {
  scenario.answer("Workspaces", Answer::data(FJson{{"workspaces", nullptr}}));
  scenario.answer("ChatSessions", Answer::data(FJson{{"chatSessions", "not a list"}}));
  scenario.answer("ChatEffort",
                  Answer::data(FJson{
                      {"chatSession", {{"reasoningEfforts", FJson::array({"low", 3, nullptr})}}}}));
  scenario.answer("ChatMessages", Answer::data(nullptr));
  EXPECT_TRUE(api.workspaces().empty());
  EXPECT_TRUE(api.chats("w1").empty());
  EXPECT_EQ(api.efforts("c1"), std::vector<std::string>{"low"});
  EXPECT_TRUE(api.messages("c1").empty());
  scenario.answer("ChatEffort", Answer::data(FJson{{"chatSession", nullptr}}));
  EXPECT_TRUE(api.efforts("c1").empty());
}

TEST_F(ApiIt, WorkspacesReturnsOnlyTheFirstPage) {
  FJson content = FJson::array();
  for (int i = 0; i < 200; ++i) content.push_back({{"id", "w" + std::to_string(i)}});
  scenario.answer("Workspaces",
                  Answer::data(FJson{{"workspaces", {{"content", content}, {"totalPages", 2}}}}));
  EXPECT_EQ(api.workspaces().size(), 200u);
  EXPECT_EQ(scenario.calls().size(), 1u);
}

TEST_F(ApiIt, RefusalsOfOrdinaryOperationsReachTheCaller) {
  scenario.answer("ChatSessions", Answer::error("No such workspace.", "NOT_FOUND"));
  try {
    api.chats("w9");
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "No such workspace.");
    EXPECT_EQ(e.code(), std::optional<std::string>("NOT_FOUND"));
  }
  scenario.answer("Events", Answer::error("Gone."));
  EXPECT_THROW(api.sessionLines("s1", 10), LumedaException);
  scenario.answer("Answer", Answer::error("Already answered."));
  EXPECT_THROW(api.answerQuestion("q1", {}, std::nullopt, false), LumedaException);
  scenario.answer("PostDuringTurn", Answer::error("No turn."));
  EXPECT_THROW(api.postDuringTurn("c1", "x"), LumedaException);
  scenario.answer("PostDuringSession", Answer::data(FJson::object()));
  EXPECT_FALSE(api.postDuringSession("s1", "x"));
  scenario.answer("PostDuringSession",
                  Answer::data(FJson{{"postSessionMessageDuringTurn", "true"}}));
  EXPECT_FALSE(api.postDuringSession("s1", "x"));
}

TEST_F(ApiIt, NeverFailingOperationsTurnFailuresIntoNothing) {
  const std::vector<Answer> failures = {
      Answer::error("Broken."), Answer::text("oops", "text/plain", 500),
      Answer::text("not json", "text/plain", 200), Answer::json(FJson::object(), 401)};
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.body + " " + std::to_string(failure.status));
    for (const char* op : {"", "Session", "Writing", "Questions", "Models"})
      scenario.answer(op, failure);
    EXPECT_EQ(api.personalCoder(), std::nullopt);
    EXPECT_EQ(api.session("s1"), std::nullopt);
    EXPECT_EQ(api.sessionWriting("s1"), std::nullopt);
    EXPECT_TRUE(api.openQuestions("s1").empty());
  }

  LumedaClient away("http://127.0.0.1:1");
  Api unreachable(away);
  EXPECT_EQ(unreachable.personalCoder(), std::nullopt);
  EXPECT_EQ(unreachable.session("s1"), std::nullopt);
  EXPECT_EQ(unreachable.sessionWriting("s1"), std::nullopt);
  EXPECT_TRUE(unreachable.openQuestions("s1").empty());
  EXPECT_EQ(unreachable.compatibility(), std::nullopt);
  EXPECT_THROW(unreachable.workspaces(), LumedaException);
}

TEST_F(ApiIt, AnAbsentResultIsNothingAndANullResultARecordOfDefaults) {
  scenario.answer("", Answer::data(FJson::object()));
  scenario.answer("Session", Answer::data(FJson::object()));
  scenario.answer("Writing", Answer::data(FJson::object()));
  EXPECT_EQ(api.personalCoder(), std::nullopt);
  EXPECT_EQ(api.session("s1"), std::nullopt);
  EXPECT_EQ(api.sessionWriting("s1"), std::nullopt);

  scenario.answer("", Answer::data(FJson{{"personalCoderChat", nullptr}}));
  scenario.answer("Session", Answer::data(FJson{{"llmSession", nullptr}}));
  scenario.answer("Writing", Answer::data(FJson{{"llmSessionWriting", nullptr}}));
  EXPECT_EQ(api.personalCoder(), PersonalCoderStatus(false, std::nullopt, false));
  EXPECT_EQ(api.session("s1"), Subagent("s1", "agent", "", false, 0, 0, 0, std::nullopt, false));
  EXPECT_EQ(api.sessionWriting("s1"), SessionWriting(std::nullopt, 0, std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt));
}

TEST_F(ApiIt, SessionReadsTheAskedIdAndItsTotals) {
  scenario.session(
      "s1", Answer::data(FJson{
                {"llmSession",
                 {{"id", "different"},
                  {"title", "T"},
                  {"active", true},
                  {"working", true},
                  {"agentDetails", {{"agent", "coder"}}},
                  {"spent", {{"inputTokens", 1234.9}, {"outputTokens", 5}, {"cost", 0.0123}}}}}}));
  EXPECT_EQ(api.session("s1"), Subagent("s1", "coder", "T", true, 0, 1234, 5, "0.0123", true));
}

TEST_F(ApiIt, SubagentsLeaveOutTheMainSessionAndTheAskedOne) {
  scenario.answer(
      "Family",
      Answer::data(FJson{
          {"llmSessionFamily",
           FJson::array({{{"id", "root"}, {"main", true}, {"title", "Main"}},
                         {{"id", "s1"}, {"main", false}, {"title", "Asked"}},
                         {{"id", "k1"}, {"title", "Kid"}, {"active", true}, {"working", true}},
                         {{"id", "k2"}, {"depth", 3}}})}}));
  scenario.session("k1", Answer::error("Session not readable."));
  scenario.session(
      "k2", Answer::data(
                FJson{{"llmSession",
                       {{"title", "From session"},
                        {"active", true},
                        {"agentDetails", {{"agent", "helper"}}},
                        {"spent", {{"inputTokens", 10}, {"outputTokens", 2}, {"cost", "0.5"}}}}}}));
  auto family = api.subagents("s1");
  EXPECT_EQ(family, (std::vector<Subagent>{
                        Subagent("k1", "agent", "Kid", true, 1, 0, 0, std::nullopt, true),
                        Subagent("k2", "helper", "From session", true, 3, 10, 2, "0.5", false)}));
  EXPECT_EQ(scenario.callLines(), (std::vector<std::string>{R"(Family {"id":"s1"})", R"(Session {"id":"k1"})",
                                              R"(Session {"id":"k2"})"}));

  scenario.answer("Family", Answer::error("No family."));
  EXPECT_THROW(api.subagents("s1"), LumedaException);
}

TEST_F(ApiIt, OpenQuestionsKeepOnlyThoseNotYetAnswered) {
  auto question = [](const char* id, FJson chosen) {
    FJson q = {{"id", id}, {"question", std::string("Q ") + id}};
    if (!chosen.is_discarded()) q["chosen"] = chosen;
    return q;
  };
  FJson list =
      FJson::array({question("absent", FJson(FJson::value_t::discarded)), question("null", nullptr),
                    question("empty-text", ""), question("empty-array", FJson::array()),
                    question("chosen", "o1"), question("false", false)});
  scenario.answer("Questions", Answer::data(FJson{{"sessionRequests", list}}));
  auto open = api.openQuestions("s1");
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].id(), "absent");
  EXPECT_EQ(open[1].id(), "null");

  // One question without an id spoils the whole list.
  list.push_back({{"question", "no id"}});
  scenario.answer("Questions", Answer::data(FJson{{"sessionRequests", list}}));
  EXPECT_TRUE(api.openQuestions("s1").empty());

  // So does an option without an id.
  scenario.answer(
      "Questions",
      Answer::data(
          FJson{{"sessionRequests",
                 FJson::array({{{"id", "q"}, {"options", FJson::array({{{"label", "x"}}})}}})}}));
  EXPECT_TRUE(api.openQuestions("s1").empty());
}

TEST_F(ApiIt, SkillsWithinReachFirstOfEachKeyWins) {
  scenario.answer(
      "SkillCatalogs",
      Answer::data(FJson{{"skillCatalogs", FJson::array({{{"id", "k1"}, {"name", "team"}},
                                                         {{"id", "k2"}, {"name", "lumeda_skills"}},
                                                         {{"id", "k3"}}})}}));
  scenario.answer(
      "WorkspaceSkills",
      Answer::data(
          FJson{{"workspaceSkills",
                 {{"content", FJson::array({
                                  {{"key", "Review"}, {"name", "Review"}, {"catalogId", "k1"}},
                                  {{"key", "review"}, {"name", "second"}, {"catalogId", "k1"}},
                                  {{"key", "off"}, {"enabled", false}, {"catalogId", "k1"}},
                                  {{"name", "no key"}, {"catalogId", "k1"}},
                                  {{"key", "plan"}, {"catalogId", "k2"}, {"enabled", "no"}},
                                  {{"key", "hidden"}, {"catalogId", "k2"}},
                                  {{"key", "nameless"}, {"catalogId", "k3"}},
                                  {{"key", "stray"}, {"catalogId", "unknown"}},
                              })}}}}));
  scenario.answer("PluginSkillCatalogs",
                  Answer::data(FJson{
                      {"pluginSkillCatalogs",
                       FJson::array({{{"name", "lumeda_skills"},
                                      {"plugin", "core"},
                                      {"skills", FJson::array({{{"key", "REVIEW"}, {"name", "dup"}},
                                                               {{"key", "sum"}, {"name", "Sum"}},
                                                               {{"name", "no key"}}})}},
                                     {{"name", "extras"},
                                      {"plugin", "x"},
                                      {"skills", FJson::array({{{"key", "extra"}}})}}})}}));

  auto keys = [](const std::vector<Skill>& skills) {
    std::vector<std::string> out;
    for (const auto& s : skills)
      out.push_back(s.key() + "@" + s.catalog() + (s.plugin() ? "/" + *s.plugin() : ""));
    return out;
  };
  // Without an agent: every workspace skill, and plugin skills of the built-in catalog.
  EXPECT_EQ(keys(api.skills("w1", std::nullopt)),
            (std::vector<std::string>{"Review@team", "plan@lumeda_skills", "hidden@lumeda_skills",
                                      "nameless@", "stray@", "sum@lumeda_skills/core"}));

  Agent agent("a1", "Coder", std::nullopt, true, {"extras"}, {"hidden", "sum"});
  EXPECT_EQ(keys(api.skills("w1", agent)),
            (std::vector<std::string>{"plan@lumeda_skills", "REVIEW@lumeda_skills/core",
                                      "extra@extras/x"}));

  auto first = api.skills("w1", std::nullopt).front();
  EXPECT_EQ(first, Skill("Review", "Review", std::nullopt, "team", std::nullopt));
}

TEST_F(ApiIt, SkillsSurviveFailuresOfTheCatalogQueries) {
  scenario.answer("SkillCatalogs", Answer::error("No catalogs."));
  scenario.answer("PluginSkillCatalogs", Answer::text("down", "text/plain", 503));
  auto skills = api.skills("w1", std::nullopt);
  ASSERT_EQ(skills.size(), 2u);
  EXPECT_EQ(skills[0].catalog(), "");
  EXPECT_EQ(skills[1].catalog(), "");

  // With an agent, unnamed workspace skills stay only for an agent that lists the empty catalog.
  Agent plain("a", "A", std::nullopt, true, {"team"}, {});
  EXPECT_TRUE(api.skills("w1", plain).empty());
  Agent empty("a", "A", std::nullopt, true, {""}, {});
  EXPECT_EQ(api.skills("w1", empty).size(), 2u);

  // A catalog without an id leaves every catalog unnamed.
  scenario.answer(
      "SkillCatalogs",
      Answer::data(FJson{
          {"skillCatalogs", FJson::array({{{"id", "k1"}, {"name", "team"}}, {{"name", "x"}}})}}));
  EXPECT_EQ(api.skills("w1", std::nullopt)[0].catalog(), "");

  scenario.answer("WorkspaceSkills", Answer::error("No skills."));
  EXPECT_THROW(api.skills("w1", std::nullopt), LumedaException);
}

TEST_F(ApiIt, Compatibility) {
  struct Row {
    const char* name;
    Answer answer;
    std::optional<Compatibility> expected;
  };
  const Row rows[] = {
      {"empty object", Answer::json(FJson::object()), Compatibility(true, std::nullopt)},
      {"blank body", Answer::text("  ", "application/json"), Compatibility(true, std::nullopt)},
      {"refused", Answer::json(FJson{{"compatible", false}, {"reason", "Update the Shell."}}),
       Compatibility(false, "Update the Shell.")},
      {"compatible as text", Answer::json(FJson{{"compatible", "false"}}),
       Compatibility(true, std::nullopt)},
      {"404", Answer::empty(404), std::nullopt},
      {"500", Answer::json(FJson{{"compatible", false}}, 500), std::nullopt},
      {"not json", Answer::text("<html>", "text/html"), std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    scenario.compatibility(r.answer);
    EXPECT_EQ(api.compatibility(), r.expected);
  }
  auto req = server.last();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->path, "/api/client/compatibility");
  EXPECT_EQ(req->query, "client=" + LumedaClient::encode(Version::VERSION()));
  EXPECT_EQ(req->param("client"), Version::VERSION());
}

TEST_F(ApiIt, MeGivesTheSessionOrNothingForARefusal) {
  auto me = api.me();
  ASSERT_TRUE(me);
  EXPECT_EQ(Json::write(*me), R"({"user":{"id":"u1","name":"Ada"}})");
  EXPECT_EQ(server.last()->method, "GET");
  EXPECT_EQ(server.last()->path, "/api/session");

  scenario.me(Answer::text("", "", 204));
  EXPECT_EQ(Json::write(*api.me()), "{}");
  for (int status : {401, 403, 500}) {
    SCOPED_TRACE(status);
    scenario.me(Answer::json(FJson{{"error", "no"}}, status));
    EXPECT_EQ(api.me(), std::nullopt);
  }
  scenario.me(Answer::text("welcome", "text/plain", 200));
  expectMalformed([&] { api.me(); });

  LumedaClient away("http://127.0.0.1:1");
  EXPECT_THROW(Api(away).me(), LumedaException);
}

TEST_F(ApiIt, InterruptPostsAnEmptyBodyAndIgnoresTheStatus) {
  api.interrupt("c1");
  auto req = server.last();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "POST");
  EXPECT_EQ(req->path, "/api/chats/c1/interrupt");
  EXPECT_EQ(req->body, "");
  scenario.interrupt(Answer::empty(404));
  EXPECT_NO_THROW(api.interrupt("c1"));
  EXPECT_NO_THROW(api.interrupt("gone"));

  // An id can never lead the request to another address of the server.
  server.clearLog();
  api.interrupt("../../session");
  ASSERT_TRUE(server.last());
  EXPECT_EQ(server.last()->method, "POST");
  EXPECT_NE(server.last()->path, "/api/session");
}

TEST_F(ApiIt, AChatIdIsOneSegmentOfTheInterruptPath) {
  // As the request went out, before the server decodes anything: an id of
  // dots alone, or one holding a slash, must not step out of its segment.
  struct Row {
    const char* id;
    const char* target;
  };
  const Row rows[] = {
      {"c-1_x", "/api/chats/c-1_x/interrupt"},
      {"c.1", "/api/chats/c.1/interrupt"},
      {".", "/api/chats/%2E/interrupt"},
      {"..", "/api/chats/%2E%2E/interrupt"},
      {"../session", "/api/chats/..%2Fsession/interrupt"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    server.clearLog();
    api.interrupt(r.id);
    std::vector<std::string> posted;
    for (const auto& request : server.requests())
      if (request.method == "POST") posted.push_back(request.target);
    EXPECT_EQ(posted, std::vector<std::string>{r.target});
  }
}

}  // namespace
}  // namespace lumeda
