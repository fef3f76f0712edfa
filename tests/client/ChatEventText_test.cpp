// The text of "chunk" and "thinking" frames, the bulk of every answer, read
// exactly as the shared JSON reader and its field rules read it: escapes,
// surrogate pairs and lone halves, control characters, invalid UTF-8, other
// members, repeated members, text after the value.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/Json.h"
#include "base/Text.h"
#include "client/ChatEvent.h"

namespace lumeda {
namespace {

using E = ChatEvent;

E chunk(std::string text) { return E::of("chunk", Json::write(JsonNode{{"text", text}})); }

TEST(ChatEventText, ChunkTextAsTheReaderReadsIt) {
  struct Case {
    const char* label;
    std::string data;
    std::string text;  // the Chunk's text; "<other>" when the frame becomes Other
  } cases[] = {
      {"plain", R"({"text":"plain"})", "plain"},
      {"blanks around every token", " \t\r\n{ \"text\" :\n\"a b\" } ", "a b"},
      {"short escapes", R"({"text":"q\" b\\ s\/ \b\f\n\r\t"})", "q\" b\\ s/ \b\f\n\r\t"},
      {"unicode escapes", R"({"text":"\u00e9\u00E9\u4e2d"})", "éé中"},
      {"escaped NUL", R"({"text":"a\u0000b"})", std::string("a\0b", 3)},
      {"surrogate pair", R"({"text":"\ud83d\ude00"})", "😀"},
      {"lone high half", R"({"text":"a\ud83db"})", "a\xEF\xBF\xBD" "b"},
      {"lone low half", R"({"text":"\ude00x"})", "\xEF\xBF\xBDx"},
      {"high half at the end", R"({"text":"\ud83d"})", "\xEF\xBF\xBD"},
      {"bad hex", R"({"text":"\u12G4"})", "<other>"},
      {"unknown escape", R"({"text":"\q"})", "<other>"},
      {"raw control character", "{\"text\":\"a\x01" "b\"}", "<other>"},
      {"raw tab", "{\"text\":\"a\tb\"}", "<other>"},
      {"raw UTF-8", "{\"text\":\"日本 😀\"}", "日本 😀"},
      {"stray byte", "{\"text\":\"a\xff" "b\"}", "a\xEF\xBF\xBD" "b"},
      {"overlong slash", "{\"text\":\"\xc0\xaf\"}", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate in UTF-8", "{\"text\":\"\xed\xa0\x80\"}", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut sequence", "{\"text\":\"\xe6\x97\"}", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"text after the value", R"({"text":"a"} and more)", "a"},
      {"another member after", R"({"text":"a","x":1})", "a"},
      {"another member before", R"({"x":1,"text":"a"})", "a"},
      {"repeated member takes the last", R"({"text":"a","text":"b"})", "b"},
      {"escaped member name", R"({"te\u0078t":"a"})", "a"},
      {"number", R"({"text":5})", "5"},
      {"null", R"({"text":null})", ""},
      {"object", R"({"text":{"a":1}})", R"({"a":1})"},
      {"no text", R"({"other":"a"})", ""},
      {"empty object", "{}", ""},
      {"blank data", "  ", ""},
      {"unterminated string", R"({"text":"abc)", "<other>"},
      {"unclosed object", R"({"text":"abc")", "<other>"},
      {"not JSON", "word", "<other>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {"chunk", "thinking"}) {
      E event = E::of(name, c.data);
      if (c.text == "<other>") {
        ASSERT_TRUE(event.is<E::Other>());
        EXPECT_EQ(event.get<E::Other>()->name, name);
        EXPECT_EQ(event.get<E::Other>()->data, Text::repairUtf8(c.data));
      } else if (std::string_view(name) == "chunk") {
        ASSERT_TRUE(event.is<E::Chunk>());
        EXPECT_EQ(event.get<E::Chunk>()->text, c.text);
      } else {
        ASSERT_TRUE(event.is<E::Thinking>());
        EXPECT_EQ(event.get<E::Thinking>()->text, c.text);
      }
    }
  }
}

// The rules of chat events written out on the shared reader: repair the
// bytes, "{}" for blank data, Other when the reader refuses, else the text
// member read with `str`.
E byTheRules(std::string_view data) {
  std::string repaired = Text::repairUtf8(data);
  try {
    JsonNode node = Json::parse(Text::isBlank(repaired) ? std::string_view("{}") : repaired);
    if (Json::isMissing(node)) return E::of("chunk", "not JSON");
    return chunk(str(node, "text").value_or(""));
  } catch (const JsonParseError&) {
    return E::of("chunk", "not JSON");
  }
}

TEST(ChatEventText, ManyMixedTextsReadAsByTheRules) {
  const std::vector<std::string> pieces = {
      "a",      " ",       "日本",     "😀",       "\\\"",     "\\\\",    "\\/",
      "\\n",    "\\t",     "\\u00e9",  "\\u4E2D",  "\\ud83d",  "\\ude00", "\\ud83d\\ude00",
      "\\u0000", "\\x",    "\x01",     "\x1f",     "\xff",     "\xc3",    "\xe6\x97",
      "\xed\xa0\x80", "\xf4\x90\x80\x80", "\"",   "}",        "\\",       "\\u12",   "\x7f",
  };
  const std::vector<std::string> ends = {"\"}", "\" }", "\"} tail", "\",\"x\":1}",
                                         "\",\"text\":\"z\"}", "\"", "", "\"]"};
  uint32_t seed = 12345;
  auto next = [&](size_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<size_t>(seed >> 8) % bound;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string data = next(4) == 0 ? " {\"text\" : \"" : "{\"text\":\"";
    for (size_t n = next(8); n > 0; --n) data += pieces[next(pieces.size())];
    data += ends[next(ends.size())];
    SCOPED_TRACE(data);
    E expected = byTheRules(data);
    E got = E::of("chunk", data);
    if (expected.is<E::Other>()) {
      ASSERT_TRUE(got.is<E::Other>());
    } else {
      ASSERT_EQ(got, expected);
    }
  }
}

}  // namespace
}  // namespace lumeda
