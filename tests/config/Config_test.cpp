#include "config/Config.h"

#include <gtest/gtest.h>

#include "base/Json.h"

namespace lumeda {
namespace {

const std::vector<std::string> kDefaultAsk = {
    "\\brm\\s+-[a-zA-Z]*r[a-zA-Z]*f",
    "\\brm\\s+-[a-zA-Z]*f[a-zA-Z]*r",
    "\\bmkfs(\\.\\w+)?\\b",
    "\\bdd\\s+.*\\bof=/dev/",
    "\\bdd\\s+if=",
    ">\\s*/dev/(sd|nvme|hd|vd)",
    "\\bshutdown\\b|\\breboot\\b|\\bpoweroff\\b|\\bhalt\\b",
    "\\bgit\\s+push\\b.*--force|\\bgit\\s+push\\b.*\\s-f\\b",
    "\\bgit\\s+reset\\s+--hard\\b",
    "\\bchmod\\s+-R\\b|\\bchown\\s+-R\\b",
    "(?i)\\bRemove-Item\\b.*-Recurse",
    "(?i)\\bFormat-Volume\\b|\\bClear-Disk\\b",
    "(?i)\\brd\\s+/s\\b|\\brmdir\\s+/s\\b|\\bdel\\s+/s\\b",
};

std::vector<std::string> keysOf(const JsonNode& o) {
  std::vector<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(Config, DefaultsMatchTheRecord) {
  Config c;
  EXPECT_FALSE(c.server);
  EXPECT_EQ(c.mode, "auto");
  EXPECT_EQ(c.thinking, "collapsed");
  EXPECT_EQ(c.links, "auto");
  EXPECT_TRUE(c.updates);
  EXPECT_FALSE(c.updateCheckedAt);
  EXPECT_TRUE(c.commands.allow().empty());
  EXPECT_TRUE(c.commands.deny().empty());
  EXPECT_EQ(c.commands.ask(), kDefaultAsk);
  EXPECT_TRUE(c.theme.empty());
  EXPECT_TRUE(c.cookies.empty());
  EXPECT_TRUE(c.keys.empty());
  EXPECT_FALSE(c.signedIn());
  EXPECT_EQ(Config::THINKING(), (std::vector<std::string>{"collapsed", "expanded", "hidden"}));
  EXPECT_EQ(Config::LINKS(), (std::vector<std::string>{"auto", "osc8", "plain"}));
}

TEST(Config, DefaultRecordWritesOnlyTheAlwaysKeys) {
  JsonNode o = Config().toJson();
  EXPECT_EQ(keysOf(o), (std::vector<std::string>{"mode", "thinking", "links", "updates",
                                                  "commands", "theme"}));
  EXPECT_EQ(o["mode"], JsonNode("auto"));
  EXPECT_EQ(o["updates"], JsonNode(true));
  EXPECT_EQ(Json::write(o["theme"]), "{}");
  EXPECT_EQ(strings(o["commands"], "ask"), kDefaultAsk);
  EXPECT_EQ(keysOf(o["commands"]), (std::vector<std::string>{"allow", "ask", "deny"}));
}

TEST(Config, FullRecordWritesKeysInOrderThemeAndKeysSortedCookiesAsPut) {
  Config c = Config().copy([](Config& c) {
    c.server = "https://lumeda.example";
    c.workspaceId = "w1";
    c.workspace = "Home";
    c.agentId = "a1";
    c.agent = "Coder";
    c.mode = "plan";
    c.shell = "bash";
    c.commands = CommandRules({"^ls\\b"}, {}, {"sudo"});
    c.theme = TextMap{{"warning", "#ffaa00"}, {"Accent", "red"}, {"danger", "1"}};
    c.token = "";
    c.cookies = TextMap{{"zeta", "1"}, {"alpha", "2"}};
    c.user = "ann";
    c.thinking = "hidden";
    c.links = "osc8";
    c.updates = false;
    c.updateCheckedAt = 1700000000123;
    c.updateLatest = "1.4.0";
    c.keys = TextMap{{"paste", "ctrl+v"}, {"cycle-mode", "shift+tab"}};
  });
  JsonNode o = c.toJson();
  EXPECT_EQ(keysOf(o), (std::vector<std::string>{
                           "server", "workspaceId", "workspace", "agentId", "agent", "mode",
                           "shell", "thinking", "links", "updates", "updateCheckedAt",
                           "updateLatest", "commands", "theme", "keys", "user", "token",
                           "cookies"}));
  EXPECT_EQ(keysOf(o["theme"]), (std::vector<std::string>{"Accent", "danger", "warning"}));
  EXPECT_EQ(keysOf(o["keys"]), (std::vector<std::string>{"cycle-mode", "paste"}));
  EXPECT_EQ(keysOf(o["cookies"]), (std::vector<std::string>{"zeta", "alpha"}));
  EXPECT_EQ(o["updates"], JsonNode(false));
  EXPECT_TRUE(o["updateCheckedAt"].is_number_integer());
  EXPECT_EQ(Json::write(o["commands"]), R"({"allow":["^ls\\b"],"ask":[],"deny":["sudo"]})");
  EXPECT_EQ(o["token"], JsonNode(""));

  // Read back through the text, the record is the same but for the sorted maps.
  Config back = Config::fromJson(Json::parse(Json::pretty(o)));
  Config expected = c.copy([](Config& c) {
    c.theme = TextMap{{"Accent", "red"}, {"danger", "1"}, {"warning", "#ffaa00"}};
    c.keys = TextMap{{"cycle-mode", "shift+tab"}, {"paste", "ctrl+v"}};
  });
  EXPECT_EQ(back, expected);
}

struct ReadCase {
  const char* name;
  const char* json;
  std::function<void(Config&)> expected;  // applied to the defaults
};

TEST(Config, FromJsonFallsBackFieldByField) {
  const std::vector<ReadCase> cases = {
      {"empty object", "{}", nullptr},
      {"top-level array", "[1, 2]", nullptr},
      {"top-level null", "null", nullptr},
      {"top-level string", "\"mode\"", nullptr},
      {"nulls read as defaults",
       R"({"server":null,"mode":null,"thinking":null,"updates":null,"theme":null,"commands":null})",
       nullptr},
      {"text fields", R"({"server":"s","workspaceId":"w","workspace":"W","agentId":"a",
          "agent":"A","shell":"zsh","token":"t","user":"u","updateLatest":"2.0"})",
       [](Config& c) {
         c.server = "s", c.workspaceId = "w", c.workspace = "W", c.agentId = "a", c.agent = "A";
         c.shell = "zsh", c.token = "t", c.user = "u", c.updateLatest = "2.0";
       }},
      {"a number where text is expected reads as its digits", R"({"server":42,"agentId":7})",
       [](Config& c) { c.server = "42", c.agentId = "7"; }},
      {"mode exact", R"({"mode":"ask"})", [](Config& c) { c.mode = "ask"; }},
      {"mode in capitals is still plan", R"({"mode":"PLAN"})", [](Config& c) { c.mode = "plan"; }},
      {"mode hand-edited with blanks", R"({"mode":"  Ask \n"})",
       [](Config& c) { c.mode = "ask"; }},
      {"unknown mode", R"({"mode":"fast"})", nullptr},
      {"mode of another kind", R"({"mode":3})", nullptr},
      {"thinking exact", R"({"thinking":"expanded"})", [](Config& c) { c.thinking = "expanded"; }},
      {"thinking outside the list", R"({"thinking":"Hidden"})", nullptr},
      {"links exact", R"({"links":"plain"})", [](Config& c) { c.links = "plain"; }},
      {"links in capitals", R"({"links":"OSC8"})", nullptr},
      {"updates false", R"({"updates":false})", [](Config& c) { c.updates = false; }},
      {"updates as the text false", R"({"updates":"false"})", nullptr},
      {"updates as zero", R"({"updates":0})", nullptr},
      {"updateCheckedAt integer", R"({"updateCheckedAt":1700000000000})",
       [](Config& c) { c.updateCheckedAt = 1700000000000; }},
      {"updateCheckedAt fraction cut off", R"({"updateCheckedAt":12.9})",
       [](Config& c) { c.updateCheckedAt = 12; }},
      {"updateCheckedAt as text", R"({"updateCheckedAt":"123"})", nullptr},
      {"theme keeps string members in file order",
       R"({"theme":{"warning":"yellow","muted":3,"accent":"blue","x":null,"y":{}}})",
       [](Config& c) { c.theme = TextMap{{"warning", "yellow"}, {"accent", "blue"}}; }},
      {"theme that is not an object", R"({"theme":["a"]})", nullptr},
      {"keys and cookies", R"({"keys":{"paste":"ctrl+v"},"cookies":{"sid":"x","csrf":"y"}})",
       [](Config& c) {
         c.keys = TextMap{{"paste", "ctrl+v"}};
         c.cookies = TextMap{{"sid", "x"}, {"csrf", "y"}};
       }},
      {"cookies that are not an object", R"({"cookies":"sid=x"})", nullptr},
      {"allow only: ask keeps the defaults", R"({"commands":{"allow":["^git status$"]}})",
       [](Config& c) { c.commands = CommandRules({"^git status$"}, kDefaultAsk, {}); }},
      {"empty ask array means no ask rules", R"({"commands":{"ask":[]}})",
       [](Config& c) { c.commands = CommandRules({}, {}, {}); }},
      {"ask as text", R"({"commands":{"ask":"rm"}})",
       [](Config& c) { c.commands = CommandRules({}, {}, {}); }},
      {"ask as null", R"({"commands":{"ask":null}})",
       [](Config& c) { c.commands = CommandRules({}, {}, {}); }},
      {"allow mixing strings, numbers and null", R"({"commands":{"allow":["a",1,null,"b",[]]}})",
       [](Config& c) { c.commands = CommandRules({"a", "b"}, kDefaultAsk, {}); }},
      {"deny list", R"({"commands":{"deny":["sudo","mkfs"],"ask":["x"]}})",
       [](Config& c) { c.commands = CommandRules({}, {"x"}, {"sudo", "mkfs"}); }},
      {"commands that is not an object", R"({"commands":["rm"]})", nullptr},
      {"unknown keys are ignored", R"({"colour":"red","mode":"plan","extra":{"a":1}})",
       [](Config& c) { c.mode = "plan"; }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Config expected = Config().copy(row.expected);
    EXPECT_EQ(Config::fromJson(Json::parse(row.json)), expected);
  }
}

TEST(Config, UnknownKeysAreNotWrittenBack) {
  Config c = Config::fromJson(Json::parse(R"({"colour":"red","user":"ann"})"));
  JsonNode o = c.toJson();
  EXPECT_EQ(member(o, "colour"), nullptr);
  EXPECT_EQ(str(o, "user"), "ann");
}

TEST(Config, EmptyAskSurvivesTheRoundTrip) {
  Config c = Config::fromJson(Json::parse(R"({"commands":{"ask":[]}})"));
  JsonNode o = c.toJson();
  EXPECT_EQ(Json::write(o["commands"]), R"({"allow":[],"ask":[],"deny":[]})");
  EXPECT_TRUE(Config::fromJson(Json::parse(Json::pretty(o))).commands.ask().empty());
}

TEST(Config, SignedIn) {
  struct Row {
    const char* name;
    std::function<void(Config&)> set;
    bool signedIn;
  };
  const std::vector<Row> rows = {
      {"nothing", nullptr, false},
      {"server only", [](Config& c) { c.server = "s"; }, false},
      {"token without server", [](Config& c) { c.token = "t"; }, false},
      {"server and token", [](Config& c) { c.server = "s", c.token = "t"; }, true},
      {"server and empty token", [](Config& c) { c.server = "s", c.token = ""; }, true},
      {"server and cookies", [](Config& c) { c.server = "s", c.cookies.put("sid", "x"); }, true},
      {"cookies without server", [](Config& c) { c.cookies.put("sid", "x"); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Config().copy(row.set).signedIn(), row.signedIn);
  }
}

TEST(Config, CopyReplacesOnlyWhatItSets) {
  Config a = Config().copy([](Config& c) { c.server = "s", c.user = "ann"; });
  Config b = a.copy([](Config& c) { c.user = "bob"; });
  EXPECT_EQ(a.user, "ann");
  EXPECT_EQ(b.user, "bob");
  EXPECT_EQ(b.server, "s");
}

TEST(CommandRules, WithAllowAppendsToACopy) {
  CommandRules r({"a"}, {"q"}, {"d"});
  CommandRules longer = r.withAllow("b");
  EXPECT_EQ(r.allow(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(longer.allow(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(longer.ask(), r.ask());
  EXPECT_EQ(longer.deny(), r.deny());
}

TEST(TextMap, PutReplacesInPlaceAndKeepsOrder) {
  TextMap m{{"b", "1"}, {"a", "2"}};
  m.put("b", "3");
  m.put("c", "4");
  EXPECT_EQ(m.entries(), (TextMap::Entries{{"b", "3"}, {"a", "2"}, {"c", "4"}}));
  m.remove("a");
  EXPECT_EQ(m.get("a"), std::nullopt);
  EXPECT_EQ(m.get("c"), "4");
  EXPECT_EQ(m.size(), 2u);
}

}  // namespace
}  // namespace lumeda
