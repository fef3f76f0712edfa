// How server answers map to records: stand-ins for absent values, required
// ids, number reading, date-times, and the rules that pick skills.

#include "client/Api.h"
#include "client/Model.h"

#include <gtest/gtest.h>

#include "base/LumedaException.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

JsonNode parse(std::string_view text) { return Json::parse(text); }

using test::expectMalformed;

TEST(ApiMappingTest, Chat) {
  struct Row {
    const char* json;
    std::optional<Chat> expected;  // nothing: the mapping fails
  };
  const Row rows[] = {
      {R"({"id":"c1","title":null})",
       Chat("c1", "", "New chat", std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, "DEFAULT",
            std::nullopt, std::nullopt)},
      {R"({"id":"c1"})", Chat("c1", "", "New chat", std::nullopt, std::nullopt, std::nullopt, 0, 0,
                              0, "DEFAULT", std::nullopt, std::nullopt)},
      {R"({"id":"c1","title":""})", Chat("c1", "", "", std::nullopt, std::nullopt, std::nullopt, 0,
                                         0, 0, "DEFAULT", std::nullopt, std::nullopt)},
      {R"({"id":"c1","workspaceId":"w","title":"T","agentId":"a","agentName":"A",
           "lastMessageAt":"2025-01-02T03:04:05Z","createdAt":"x","spentInputTokens":12.9,
           "spentOutputTokens":7,"spentCachedInputTokens":-3.5,"mode":"PLAN",
           "llmSessionId":"s","reasoningEffort":"high"})",
       Chat("c1", "w", "T", "a", "A", "2025-01-02T03:04:05Z", 12, 7, -3, "PLAN", "s", "high")},
      {R"({"id":42,"spentInputTokens":"12","mode":null})",
       Chat("42", "", "New chat", std::nullopt, std::nullopt, std::nullopt, 0, 0, 0, "DEFAULT",
            std::nullopt, std::nullopt)},
      {R"({"title":"no id"})", std::nullopt},
      {R"({"id":null})", std::nullopt},
      {R"("c1")", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.json);
    if (r.expected)
      EXPECT_EQ(Api::chatOf(parse(r.json)), *r.expected);
    else
      expectMalformed([&] { Api::chatOf(parse(r.json)); });
  }
}

TEST(ApiMappingTest, Workspace) {
  struct Row {
    const char* json;
    std::optional<Workspace> expected;
  };
  const Row rows[] = {
      {R"({"id":"w","name":"Home","commandMarker":"/","commandMarkerDefault":"#"})",
       Workspace("w", "Home", "/")},
      {R"({"id":"w","name":"Home","commandMarker":"","commandMarkerDefault":"#"})",
       Workspace("w", "Home", "#")},
      {R"({"id":"w","name":"Home","commandMarker":null,"commandMarkerDefault":"#"})",
       Workspace("w", "Home", "#")},
      {R"({"id":"w","name":"Home","commandMarker":"","commandMarkerDefault":""})",
       Workspace("w", "Home", std::nullopt)},
      {R"({"id":"w"})", Workspace("w", "workspace", std::nullopt)},
      {R"({"name":"Home"})", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.json);
    if (r.expected)
      EXPECT_EQ(Api::workspaceOf(parse(r.json)), *r.expected);
    else
      expectMalformed([&] { Api::workspaceOf(parse(r.json)); });
  }
}

TEST(ApiMappingTest, Agent) {
  struct Row {
    const char* json;
    std::optional<Agent> expected;
  };
  const Row rows[] = {
      {R"({"id":"a"})", Agent("a", "agent", std::nullopt, true, {}, {})},
      {R"({"id":"a","name":"Coder","description":"d","enabled":false,
           "skillCatalogs":["x",3,null,"y"],"hiddenSkills":["h"]})",
       Agent("a", "Coder", "d", false, {"x", "y"}, {"h"})},
      {R"({"id":"a","enabled":"false","skillCatalogs":"x"})",
       Agent("a", "agent", std::nullopt, true, {}, {})},
      {R"({"name":"Coder"})", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.json);
    if (r.expected)
      EXPECT_EQ(Api::agentOf(parse(r.json)), *r.expected);
    else
      expectMalformed([&] { Api::agentOf(parse(r.json)); });
  }
}

TEST(ApiMappingTest, MessageAndPersonalCoder) {
  EXPECT_EQ(Api::messageOf(parse(R"({})")),
            Message("", "", std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(
      Api::messageOf(parse(
          R"({"role":"USER","content":"hi","thinking":"t","thinkingMillis":1500.7,"at":"x"})")),
      Message("USER", "hi", "t", 1500, "x"));
  JsonNode null = parse("null");
  EXPECT_EQ(Api::personalCoderOf(&null), PersonalCoderStatus(false, std::nullopt, false));
  JsonNode some = parse(R"({"available":false,"reason":"offline","connected":true})");
  EXPECT_EQ(Api::personalCoderOf(&some), PersonalCoderStatus(false, "offline", true));
}

TEST(ApiMappingTest, SessionReadAlone) {
  JsonNode answer = parse(R"({"id":"other","title":"T","active":true,"working":true,
      "agentDetails":{"agent":"coder"},"spent":{"inputTokens":1234.9,"outputTokens":"5","cost":0.0123}})");
  EXPECT_EQ(Api::sessionOf("s1", &answer),
            Subagent("s1", "coder", "T", true, 0, 1234, 0, "0.0123", true));
  JsonNode null = parse("null");
  EXPECT_EQ(Api::sessionOf("s1", &null),
            Subagent("s1", "agent", "", false, 0, 0, 0, std::nullopt, false));
  JsonNode textCost = parse(R"({"spent":{"cost":"1.50"}})");
  EXPECT_EQ(Api::sessionOf("s1", &textCost).cost(), std::optional<std::string>("1.50"));
}

TEST(ApiMappingTest, FamilyMember) {
  JsonNode session =
      parse(R"({"title":"From session","active":true,"agentDetails":{"agent":"helper"},
      "spent":{"inputTokens":10,"outputTokens":20.5,"cost":"0.2"}})");
  struct Row {
    const char* member;
    bool withSession;
    std::optional<Subagent> expected;
  };
  const Row rows[] = {
      {R"({"id":"m","title":"Own","active":false,"depth":2,"working":true})", true,
       Subagent("m", "helper", "Own", false, 2, 10, 20, "0.2", true)},
      {R"({"id":"m"})", true,
       Subagent("m", "helper", "From session", true, 1, 10, 20, "0.2", false)},
      {R"({"id":"m","title":"Own","active":true,"working":true})", false,
       Subagent("m", "agent", "Own", true, 1, 0, 0, std::nullopt, true)},
      {R"({"id":"m","depth":4294967298})", false,
       Subagent("m", "agent", "", false, 2, 0, 0, std::nullopt, false)},
      {R"({"title":"no id"})", true, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.member);
    const JsonNode* s = r.withSession ? &session : nullptr;
    if (r.expected)
      EXPECT_EQ(Api::memberOf(parse(r.member), s), *r.expected);
    else
      expectMalformed([&] { Api::memberOf(parse(r.member), s); });
  }
}

TEST(ApiMappingTest, SessionLine) {
  EXPECT_EQ(Api::sessionLineOf(
                parse(R"({"kind":"TOOL","actor":"a","content":"c","result":"r","millis":250.7})")),
            SessionLine("TOOL", "a", "c", "r", 250));
  EXPECT_EQ(Api::sessionLineOf(parse(R"({})")),
            SessionLine("", std::nullopt, "", std::nullopt, std::nullopt));
}

TEST(ApiMappingTest, EpochMillis) {
  struct Row {
    const char* text;
    std::optional<int64_t> expected;
  };
  const Row rows[] = {
      {"2025-01-02T03:04:05Z", 1735787045000},
      {"2025-01-02T03:04:05.250+01:00", 1735783445250},
      {"2025-01-02T03:04:05.2509999-00:30", 1735788845250},
      {"2025-01-02T03:04Z", 1735787040000},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59.5Z", -500},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2025-01-02T03:04:05", std::nullopt},
      {"2025-01-02 03:04:05Z", std::nullopt},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-01-02T24:00:00Z", std::nullopt},
      {"2025-01-02T03:04:05+0100", std::nullopt},
      {"2025-01-02T03:04:05+19:00", std::nullopt},
      {"2025-01-02T03:04:05.Z", std::nullopt},
      {"2025-01-02", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Api::epochMillis(r.text), r.expected);
  }
}

TEST(ApiMappingTest, SessionWriting) {
  JsonNode some = parse(R"({"tool":"bash","chars":12,"since":"2025-01-02T03:04:05Z",
      "promptTotal":100.9,"promptCached":50,"promptProcessed":"7"})");
  EXPECT_EQ(Api::sessionWritingOf(&some),
            SessionWriting("bash", 12, 1735787045000, 100, 50, std::nullopt));
  JsonNode noOffset = parse(R"({"since":"2025-01-02T03:04:05","promptTotal":3})");
  EXPECT_EQ(Api::sessionWritingOf(&noOffset),
            SessionWriting(std::nullopt, 0, std::nullopt, 3, std::nullopt, std::nullopt));
  JsonNode null = parse("null");
  EXPECT_EQ(Api::sessionWritingOf(&null), SessionWriting(std::nullopt, 0, std::nullopt,
                                                         std::nullopt, std::nullopt, std::nullopt));
}

TEST(ApiMappingTest, Question) {
  EXPECT_EQ(
      Api::questionOf(parse(R"({"id":"q","kind":"CHOICE","askedBy":"coder","question":"Which?",
          "multiple":true,"allowsText":true,
          "options":[{"id":"o1","label":"One","description":"first"},{"id":"o2"}],
          "items":[{"name":"a","description":"b"},{"name":"only"},{"description":"desc"},{},
                   {"name":"","description":"d"},{"name":"n","description":null}]})")),
      PersonQuestion("q", "CHOICE", "coder", "Which?",
                     {RequestOption("o1", "One", "first"), RequestOption("o2", "", std::nullopt)},
                     {"a - b", "only", "desc", "", " - d", "n"}, true, true));
  EXPECT_EQ(Api::questionOf(parse(R"({"id":"q"})")),
            PersonQuestion("q", "", std::nullopt, "", {}, {}, false, false));
  expectMalformed([] { Api::questionOf(parse(R"({"question":"?"})")); });
  expectMalformed([] { Api::questionOf(parse(R"({"id":"q","options":[{"label":"x"}]})")); });
}

TEST(ApiMappingTest, Vars) {
  struct Row {
    JsonNode vars;
    const char* expected;
  };
  const Row rows[] = {
      {Api::vars({{"id", "c1"}, {"page", 0}, {"big", int64_t{1} << 40}, {"on", true}}),
       R"({"id":"c1","page":0,"big":1099511627776,"on":true})"},
      {Api::vars({{"effort", std::optional<std::string>()}, {"none", std::nullopt}}),
       R"({"effort":null,"none":null})"},
      {Api::vars({{"effort", std::optional<std::string>("high")}}), R"({"effort":"high"})"},
      {Api::vars({{"model", Model("m", "n")}}), R"x({"model":"Model(id=m, name=n)"})x"},
      {Api::vars({}), "{}"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_EQ(Json::write(r.vars), r.expected);
  }
}

TEST(ApiMappingTest, SkillReach) {
  Agent agent("a", "A", std::nullopt, true, {"team", ""}, {"secret"});
  Agent narrow("a", "A", std::nullopt, true, {}, {});
  struct Row {
    Skill skill;
    std::optional<Agent> agent;
    bool expected;
  };
  const Row rows[] = {
      {Skill("review", "", std::nullopt, "team", std::nullopt), agent, true},
      {Skill("review", "", std::nullopt, "Team", std::nullopt), agent, false},
      {Skill("review", "", std::nullopt, "other", std::nullopt), agent, false},
      {Skill("review", "", std::nullopt, "", std::nullopt), agent, true},
      {Skill("review", "", std::nullopt, "lumeda_skills", std::nullopt), narrow, true},
      {Skill("secret", "", std::nullopt, "lumeda_skills", std::nullopt), agent, false},
      {Skill("secret", "", std::nullopt, "team", std::nullopt), agent, false},
      {Skill("Secret", "", std::nullopt, "team", std::nullopt), agent, true},
      {Skill("p", "", std::nullopt, "team", "plug"), agent, true},
      {Skill("w", "", std::nullopt, "anything", std::nullopt), std::nullopt, true},
      {Skill("p", "", std::nullopt, "lumeda_skills", "plug"), std::nullopt, true},
      {Skill("p", "", std::nullopt, "team", "plug"), std::nullopt, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.skill.toString() + (r.agent ? " with agent" : " without agent"));
    EXPECT_EQ(Api::withinReach(r.skill, r.agent), r.expected);
  }
}

TEST(ApiMappingTest, SkillKeyLowerCase) {
  EXPECT_EQ(Api::keyOf("Review"), "review");
  EXPECT_EQ(Api::keyOf("ÜBER-Ä"), "über-ä");
  EXPECT_EQ(Api::keyOf("ΣΟΦΙΑ"), "σοφια");
  EXPECT_EQ(Api::keyOf("a\xff"), "a\xEF\xBF\xBD");
}

TEST(ApiMappingTest, Attachment) {
  struct Row {
    const char* json;
    std::optional<Attachment> expected;  // nothing: a general error
  };
  const Row rows[] = {
      {R"({"id":7,"filename":"a.txt","contentType":"text/plain","sizeBytes":12})",
       Attachment(7, "a.txt", "text/plain", 12)},
      {R"({"id":"42"})", Attachment(42, "sent.png", std::nullopt, 99)},
      {R"({"id":"+42","filename":null,"sizeBytes":null})",
       Attachment(42, "sent.png", std::nullopt, 99)},
      {R"({"id":"-3","sizeBytes":5.9})", Attachment(-3, "sent.png", std::nullopt, 5)},
      {R"({"id":12.7})", Attachment(12, "sent.png", std::nullopt, 99)},
      {R"({"id":"9223372036854775807"})",
       Attachment(9223372036854775807, "sent.png", std::nullopt, 99)},
      {R"({"id":"abc"})", std::nullopt},
      {R"({"id":"42 "})", std::nullopt},
      {R"({"id":""})", std::nullopt},
      {R"({"id":"+-4"})", std::nullopt},
      {R"({"id":"9223372036854775808"})", std::nullopt},
      {R"({"id":true})", std::nullopt},
      {R"({"id":null})", std::nullopt},
      {R"({"filename":"x"})", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.json);
    if (r.expected) {
      EXPECT_EQ(Api::attachmentOf(parse(r.json), "sent.png", 99), *r.expected);
    } else {
      expectMalformed([&] { Api::attachmentOf(parse(r.json), "sent.png", 99); });
    }
  }
}

TEST(ApiMappingTest, VoiceSettings) {
  EXPECT_EQ(Api::voiceSettingsOf(
                parse(R"({"id":"w1","transcriptionModelId":"t","speechModelId":"s",)"
                      R"("voicePauseEndsTurnMs":1800,"voiceSpeechOverRoomPercent":300,)"
                      R"("voiceUnattendedMicrophoneMs":4294967396,"voiceBargeInMs":0.9,)"
                      R"("voiceBargeInWhileThinking":true,"voiceSpeechChunking":"PARAGRAPH"})")),
            VoiceSettings("t", "s", 1800, 300, 100, 0, true, "PARAGRAPH"));
  VoiceSettings bare = Api::voiceSettingsOf(
      parse(R"({"id":"w1","voicePauseEndsTurnMs":"1800","voiceBargeInWhileThinking":"yes",)"
            R"("voiceSpeechChunking":null})"));
  EXPECT_EQ(bare, VoiceSettings(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, "SENTENCE"));
  EXPECT_EQ(bare.pauseMs(), 2500);
}

}  // namespace
}  // namespace lumeda
