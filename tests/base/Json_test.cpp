#include "base/Json.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumeda {
namespace {

TEST(JsonTest, CompactLayout) {
  JsonNode node = Json::obj();
  node["zeta"] = 1;
  node["alpha"] = "text";
  node["list"] = JsonNode::array({1, 2.5, "x", nullptr, true});
  node["empty"] = Json::obj();
  node["none"] = Json::arr();
  node["inner"] = JsonNode::object({{"b", false}});
  node["zeta"] = 2;  // replaced in place, order kept
  EXPECT_EQ(Json::write(node),
            "{\"zeta\":2,\"alpha\":\"text\",\"list\":[1,2.5,\"x\",null,true],\"empty\":{},"
            "\"none\":[],\"inner\":{\"b\":false}}");
}

TEST(JsonTest, NumbersTable) {
  struct Case {
    JsonNode value;
    const char* want;
  };
  const Case cases[] = {
      {12.0, "12.0"},
      {0.05, "0.05"},
      {0.001, "0.001"},
      {0.00099, "9.9E-4"},
      {0.00001, "1.0E-5"},
      {0.00025, "2.5E-4"},
      {1e7, "1.0E7"},
      {9999999.5, "9999999.5"},
      {1234567.0, "1234567.0"},
      {1.5e10, "1.5E10"},
      {-3.25, "-3.25"},
      {-1e-7, "-1.0E-7"},
      {0.0, "0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e300, "1.0E300"},
      {42, "42"},
      {-7, "-7"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Json::write(c.value), c.want);
  }
}

TEST(JsonTest, StringEscapes) {
  JsonNode s = std::string("q\" b\\ \n\r\t\b\f \x01 \x1f é 漢 😀 /");
  EXPECT_EQ(Json::write(s), "\"q\\\" b\\\\ \\n\\r\\t\\b\\f \\u0001 \\u001f é 漢 😀 /\"");
}

TEST(JsonTest, PrettyLayout) {
  JsonNode node = Json::obj();
  node["server"] = "https://lumeda.example";
  node["count"] = 3;
  node["theme"] = JsonNode::object({{"accent", "#ffffff"}});
  node["tags"] = JsonNode::array({"a", 1.0});
  node["rows"] = JsonNode::array({JsonNode::object({{"x", 1}, {"y", JsonNode::array()}}), 2});
  node["emptyObject"] = Json::obj();
  node["emptyArray"] = Json::arr();
  const std::string want =
      "{\n"
      "  \"server\" : \"https://lumeda.example\",\n"
      "  \"count\" : 3,\n"
      "  \"theme\" : {\n"
      "    \"accent\" : \"#ffffff\"\n"
      "  },\n"
      "  \"tags\" : [ \"a\", 1.0 ],\n"
      "  \"rows\" : [ {\n"
      "    \"x\" : 1,\n"
      "    \"y\" : [ ]\n"
      "  }, 2 ],\n"
      "  \"emptyObject\" : { },\n"
      "  \"emptyArray\" : [ ]\n"
      "}";
  EXPECT_EQ(Json::pretty(node), want);
  EXPECT_EQ(Json::pretty(Json::obj()), "{ }");
  EXPECT_EQ(Json::pretty(Json::arr()), "[ ]");
  EXPECT_EQ(Json::pretty(JsonNode(0.00001)), "1.0E-5");
}

TEST(JsonTest, ParseKeepsKindsAndOrder) {
  JsonNode node = Json::parse(" {\"b\": 1, \"a\": 2.0, \"c\": 1e2, \"d\": [true, null], \"b\": 3} ");
  ASSERT_TRUE(node.is_object());
  EXPECT_EQ(Json::write(node), "{\"b\":3,\"a\":2.0,\"c\":100.0,\"d\":[true,null]}");
  EXPECT_TRUE(node["b"].is_number_integer());
  EXPECT_TRUE(node["a"].is_number_float());
  EXPECT_TRUE(node["c"].is_number_float());
}

TEST(JsonTest, ParseReadsOnlyTheFirstValue) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"{} other words", "{}"},
      {"[1] ]", "[1]"},
      {"{\"a\":1}{\"b\":2}", "{\"a\":1}"},
      {"\n\t 42 x", "42"},
      {"\"s\" trailing", "\"s\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Json::write(Json::parse(c.in)), c.want);
  }
}

TEST(JsonTest, BlankTextGivesTheMissingNode) {
  for (const char* in : {"", " ", "\n\t\r "}) {
    SCOPED_TRACE(testing::PrintToString(in));
    JsonNode node = Json::parse(in);
    EXPECT_TRUE(Json::isMissing(node));
    EXPECT_EQ(str(node, "a"), std::nullopt);
    EXPECT_EQ(longOf(node, "a"), std::nullopt);
    EXPECT_TRUE(list(node, "a").empty());
    EXPECT_EQ(member(node, "a"), nullptr);
  }
}

// Standard JSON may escape one half of a surrogate pair alone (a server that
// cut an emoji in two). The text is still read; the lone half, which UTF-8
// cannot hold, becomes U+FFFD.
TEST(JsonTest, LoneSurrogateEscapesStillRead) {
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    const char* in;
    std::string want;
  };
  const Case cases[] = {
      {R"({"t":"abc\ud83d"})", "abc" + fffd},
      {R"({"t":"\ude00x"})", fffd + "x"},
      {R"({"t":"\ud83d\ude00"})", "😀"},
      {R"({"t":"\uD83D\uDE00!"})", "😀!"},
      {R"({"t":"\ud83d\u0041"})", fffd + "A"},
      {R"({"t":"\ud800\ud800"})", fffd + fffd},
      {R"({"t":"\ude00\ud83d"})", fffd + fffd},
      {R"({"t":"\\ud83d \"\ud83d\""})", "\\ud83d \"" + fffd + "\""},
      {R"({"t":"\u00e9\ud83d"})", "é" + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(str(Json::parse(c.in), "t"), c.want);
  }
  EXPECT_EQ(Json::write(Json::parse(R"({"\udc00":[" \ud83d"]})")),
            "{\"" + fffd + "\":[\" " + fffd + "\"]}");
  for (const char* bad : {R"(["\ud83d)", R"([\ud83d])", R"(["\ud83"])"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Json::parse(bad), JsonParseError);
  }
}

// Every malformed text fails with the one error type the callers catch.
TEST(JsonTest, MalformedTextGivesTheParseErrorOnly) {
  const std::string cases[] = {
      "{",
      "{\"a\":1",
      "[1,]",
      "{\"a\":1,}",
      "{'a':1}",
      "{a:1}",
      "// c\n{}",
      "/* c */ {}",
      "NaN",
      "Infinity",
      "-",
      "nul",
      "\"unterminated",
      "\"bad \\x escape\"",
      "\"\xff\"",
      "\"\xc3\"",
      "\"\xed\xa0\x80\"",
      "1e400",
      "-1e400",
      "[1e400]",
      "{\"a\":1e99999}",
      "\f{}",
      std::string("\"a\0b\"", 5),
      std::string(5000, '['),
  };
  for (const auto& in : cases) {
    SCOPED_TRACE(in.substr(0, 40));
    try {
      Json::parse(in);
      ADD_FAILURE() << "parsed";
    } catch (const JsonParseError&) {
    } catch (...) {
      ADD_FAILURE() << "another exception";
    }
  }
}

// Trees are copied, compared and written recursively, so nesting is bounded
// where the text is read: a deep answer fails to parse instead of overflowing
// the stack later.
TEST(JsonTest, NestingIsBounded) {
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  const int max = Json::MAX_DEPTH;
  JsonNode deepest = Json::parse(nested(max, "[", "]"));
  EXPECT_EQ(Json::write(deepest).size(), 2u * max + 1);
  JsonNode copy = deepest;
  EXPECT_EQ(copy, deepest);
  EXPECT_TRUE(Json::parse(nested(max, "{\"a\":", "}")).is_object());
  EXPECT_TRUE(Json::parse(nested(max / 2, "[{\"a\":", "}]")).is_array());

  const std::string tooDeep[] = {
      nested(max + 1, "[", "]"),
      nested(max + 1, "{\"a\":", "}"),
      nested(max / 2 + 1, "[{\"a\":", "}]"),
      std::string(1'000'000, '['),
      "{\"a\":" + nested(200'000, "[", "]") + "}",
  };
  for (const auto& text : tooDeep) {
    SCOPED_TRACE(text.substr(0, 20));
    EXPECT_THROW(Json::parse(text), JsonParseError);
  }
}

// An answer can hold an object of very many members (an agent's tool
// arguments, a file it read). Reading one must grow with its size: the
// ordered map searched every name it held, and the object below took a
// minute. A repeated name keeps its first place and takes the last value,
// in a large object as in a small one.
TEST(JsonTest, LargeObjectsReadInLinearTime) {
  constexpr int kMembers = 200'000;
  std::string text = "{";
  for (int i = 0; i < kMembers; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"inner\":{\"a\":1,\"b\":2,\"a\":3},\"k5\":\"last\",\"k199999\":[true]}";
  JsonNode node = Json::parse(text);
  ASSERT_TRUE(node.is_object());
  ASSERT_EQ(node.size(), kMembers + 1u);
  auto it = node.begin();
  EXPECT_EQ(it.key(), "k0");
  std::advance(it, 5);
  EXPECT_EQ(it.key(), "k5");
  EXPECT_EQ(str(node, "k5"), "last");
  EXPECT_EQ(longOf(node, "k6"), 6);
  EXPECT_EQ(str(node, "k199999"), "[true]");
  EXPECT_EQ(Json::write(*member(node, "inner")), "{\"a\":3,\"b\":2}");
  EXPECT_EQ((--node.end()).key(), "inner");
}

class JsonReadersTest : public ::testing::Test {
 protected:
  JsonNode node_ = Json::parse(R"({
    "null": null, "empty": "", "text": "hello", "digits": "5", "truth": "true",
    "int": 7, "double": 7.0, "tiny": 0.00001, "real": 2.9, "negative": -2.9,
    "yes": true, "no": false, "inner": {"x": [1, "a"]}, "array": [1, "a", null, "b", {}, []],
    "huge": 1e300, "hugeNegative": -1e300, "max": 9223372036854775807,
    "unsigned": 18446744073709551615, "beyond": 99999999999999999999999,
    "min": -9223372036854775808
  })");
};

TEST_F(JsonReadersTest, Str) {
  struct Case {
    const char* name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"null", std::nullopt},      {"absent", std::nullopt},   {"empty", ""},
      {"text", "hello"},           {"int", "7"},               {"double", "7.0"},
      {"tiny", "1.0E-5"},          {"yes", "true"},            {"inner", R"({"x":[1,"a"]})"},
      {"array", R"([1,"a",null,"b",{},[]])"}, {"max", "9223372036854775807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(str(node_, c.name), c.want);
  }
}

TEST_F(JsonReadersTest, LongDoubleBool) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* name;
    std::optional<int64_t> asLong;
    std::optional<double> asDouble;
    std::optional<bool> asBool;
  };
  const Case cases[] = {
      {"int", 7, 7.0, {}},
      {"double", 7, 7.0, {}},
      {"real", 2, 2.9, {}},
      {"negative", -2, -2.9, {}},
      {"digits", {}, {}, {}},
      {"truth", {}, {}, {}},
      {"yes", {}, {}, true},
      {"no", {}, {}, false},
      {"null", {}, {}, {}},
      {"absent", {}, {}, {}},
      {"inner", {}, {}, {}},
      {"huge", kMax, 1e300, {}},
      {"hugeNegative", kMin, -1e300, {}},
      {"max", kMax, 9223372036854775807.0, {}},
      {"min", kMin, -9223372036854775808.0, {}},
      {"unsigned", kMax, 18446744073709551615.0, {}},
      {"beyond", kMax, 1e23, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(longOf(node_, c.name), c.asLong);
    EXPECT_EQ(doubleOf(node_, c.name), c.asDouble);
    EXPECT_EQ(boolOf(node_, c.name), c.asBool);
  }
}

TEST_F(JsonReadersTest, Lists) {
  EXPECT_EQ(list(node_, "array").size(), 6u);
  EXPECT_EQ(Json::write(list(node_, "array")[4]), "{}");
  EXPECT_EQ(strings(node_, "array"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(list(node_, "inner").empty());
  EXPECT_TRUE(list(node_, "text").empty());
  EXPECT_TRUE(list(node_, "null").empty());
  EXPECT_TRUE(strings(node_, "absent").empty());
  EXPECT_EQ(strings(member(node_, "inner"), "x"), (std::vector<std::string>{"a"}));
}

TEST(JsonReadersReceiverTest, NoObjectNoMember) {
  const JsonNode receivers[] = {JsonNode::array({JsonNode::object({{"a", 1}})}), JsonNode("a"),
                                JsonNode(1), JsonNode(nullptr), Json::parse("")};
  for (const auto& r : receivers) {
    SCOPED_TRACE(Json::write(r));
    EXPECT_EQ(str(r, "a"), std::nullopt);
    EXPECT_EQ(longOf(r, "a"), std::nullopt);
    EXPECT_EQ(doubleOf(r, "a"), std::nullopt);
    EXPECT_EQ(boolOf(r, "a"), std::nullopt);
    EXPECT_TRUE(list(r, "a").empty());
    EXPECT_TRUE(strings(r, "a").empty());
  }
  EXPECT_EQ(str(nullptr, "a"), std::nullopt);
  EXPECT_EQ(longOf(nullptr, "a"), std::nullopt);
  EXPECT_TRUE(list(nullptr, "a").empty());
  EXPECT_TRUE(strings(nullptr, "a").empty());
}

}  // namespace
}  // namespace lumeda
