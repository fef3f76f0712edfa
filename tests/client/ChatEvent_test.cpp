#include "client/ChatEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumeda {
namespace {

using E = ChatEvent;

struct Case {
  const char* label;
  std::string name;
  std::string data;
  E::Variant expected;
};

// One frame in, one event out, for every name the server sends and the ways
// its data can be off.
const std::vector<Case>& cases() {
  // Rows are added one statement at a time: one brace list this long
  // makes g++ use gigabytes of memory.
  static const std::vector<Case> table = [] {
    std::vector<Case> t;
    auto add = [&t](const char* label, std::string name, std::string data, E::Variant expected) {
      t.push_back(Case{label, std::move(name), std::move(data), std::move(expected)});
    };
    // chunk: text, blank data, data that is not JSON.
    add("chunk text", "chunk", R"({"text":"Hello"})", E::Chunk{"Hello"});
    add("chunk blank data", "chunk", "", E::Chunk{""});
    add("chunk white-space data", "chunk", " \t\r\n ", E::Chunk{""});
    add("chunk plain word", "chunk", "hello", E::Other{"chunk", "hello"});
    add("chunk broken JSON", "chunk", R"({"text":)", E::Other{"chunk", R"({"text":)"});
    add("chunk number text", "chunk", R"({"text":42})", E::Chunk{"42"});
    add("chunk null text", "chunk", R"({"text":null})", E::Chunk{""});
    add("chunk array data", "chunk", "[1,2]", E::Chunk{""});

    // Fieldless events ignore any JSON, but not unreadable data.
    add("answered with data", "answered", R"({"x":[1,{"y":2}]})", E::Answered{});
    add("answered with string", "answered", R"("done")", E::Answered{});
    add("answered blank", "answered", "", E::Answered{});
    add("answered not JSON", "answered", "nope", E::Other{"answered", "nope"});
    add("compacting", "compacting", "{}", E::Compacting{});
    add("titling", "titling", "null", E::Titling{});

    // Names are compared with case; unknown names keep name and data.
    add("Done in capitals", "Done", R"({"inputTokens":1})",
        E::Other{"Done", R"({"inputTokens":1})"});
    add("CHUNK in capitals", "CHUNK", R"({"text":"a"})", E::Other{"CHUNK", R"({"text":"a"})"});
    add("unnamed frame", "message", R"({"text":"a"})", E::Other{"message", R"({"text":"a"})"});
    add("following", "following", R"({"chatId":"c1"})",
        E::Other{"following", R"({"chatId":"c1"})"});
    add("unknown blank keeps blank", "mystery", "  ", E::Other{"mystery", "  "});
    add("unknown empty keeps empty", "mystery", "", E::Other{"mystery", ""});
    add("empty name", "", "{}", E::Other{"", "{}"});

    // error: reason, then message, then the fixed sentence.
    add("error reason and message", "error", R"({"reason":"R","message":"M"})", E::Error{"R"});
    add("error message only", "error", R"({"message":"M"})", E::Error{"M"});
    add("error empty object", "error", "{}", E::Error{"The server could not answer."});
    add("error null reason", "error", R"({"reason":null})",
        E::Error{"The server could not answer."});
    add("error null reason with message", "error", R"({"reason":null,"message":"M"})",
        E::Error{"M"});
    add("error empty reason", "error", R"({"reason":"","message":"M"})", E::Error{""});
    add("error blank data", "error", "", E::Error{"The server could not answer."});
    add("error array data", "error", R"(["reason"])", E::Error{"The server could not answer."});
    add("error object reason", "error", R"({"reason":{"a":1}})", E::Error{R"({"a":1})"});
    add("error not JSON", "error", "boom", E::Other{"error", "boom"});

    // play: url required.
    add("play without url", "play", R"({"contentType":"audio/mpeg"})",
        E::Other{"play", R"({"contentType":"audio/mpeg"})"});
    add("play null url", "play", R"({"url":null})", E::Other{"play", R"({"url":null})"});
    add("play blank data", "play", "", E::Other{"play", ""});
    add("play string data", "play", R"("http://x")", E::Other{"play", R"("http://x")"});
    add("play url only", "play", R"({"url":"/s/1.mp3"})", E::Play{"/s/1.mp3", std::nullopt});
    add("play url and type", "play", R"({"url":"/s/1.mp3","contentType":"audio/mpeg"})",
        E::Play{"/s/1.mp3", "audio/mpeg"});

    // call and called: 32-bit "at", text of any JSON value.
    add("call object arguments", "call", R"({"at":3,"arguments":{"path":"a.txt","n":1}})",
        E::Call{3, "tool", R"({"path":"a.txt","n":1})"});
    add("call at as string", "call", R"({"at":"7","tool":"read"})", E::Call{0, "read", ""});
    add("call at with fraction", "call", R"({"at":2.9,"tool":"read"})", E::Call{2, "read", ""});
    add("call negative fraction", "call", R"({"at":-2.9})", E::Call{-2, "tool", ""});
    add("call at past 32 bits", "call", R"({"at":4294967298})", E::Call{2, "tool", ""});
    add("call at 2^31", "call", R"({"at":2147483648})", E::Call{INT32_MIN, "tool", ""});
    add("call string arguments", "call", R"({"at":1,"tool":"t","arguments":"{\"a\":1}"})",
        E::Call{1, "t", R"({"a":1})"});
    add("called defaults", "called", "{}", E::Called{0, "", false});
    add("called failed", "called", R"({"at":4,"result":"no such file","failed":true})",
        E::Called{4, "no such file", true});
    add("called failed as string", "called", R"({"at":4,"failed":"true"})",
        E::Called{4, "", false});
    add("called number result", "called", R"({"result":12.5})", E::Called{0, "12.5", false});

    // writing: optional tool, 32-bit chars.
    add("writing without tool", "writing", R"({"chars":12})", E::Writing{std::nullopt, 12});
    add("writing null tool", "writing", R"({"tool":null,"chars":5})", E::Writing{std::nullopt, 5});
    add("writing with tool", "writing", R"({"tool":"bash","chars":30})", E::Writing{"bash", 30});
    add("writing chars past 32 bits", "writing", R"({"chars":4294967296})",
        E::Writing{std::nullopt, 0});

    // done: each field on its own; wrong kinds are absent.
    add("done number and string cost", "done", R"({"inputTokens":100,"cost":"0.25"})",
        E::Done{100, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    add("done all fields", "done",
        R"({"inputTokens":100,"outputTokens":20,"cachedInputTokens":5,"cost":0.25,"millis":1500,"generatedPerSecond":42.5})",
        E::Done{100, 20, 5, 0.25, 1500, 42.5});
    add("done integer cost", "done", R"({"cost":1})",
        E::Done{std::nullopt, std::nullopt, std::nullopt, 1.0, std::nullopt, std::nullopt});
    add("done null data", "done", "null", E::Done{});
    add("done big count", "done", R"({"outputTokens":9000000000})",
        E::Done{std::nullopt, 9000000000LL, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt});

    // The other variants with their defaults and values.
    add("filed empty object", "filed", "{}", E::Filed{"file", std::nullopt, std::nullopt});
    add("filed full", "filed", R"({"filename":"a.pdf","contentType":"application/pdf","id":17})",
        E::Filed{"a.pdf", "application/pdf", "17"});
    add("reading array data", "reading", "[1,2,3]", E::Reading{0, 0, 0});
    add("reading counts", "reading", R"({"total":900,"cached":100,"processed":450})",
        E::Reading{900, 100, 450});
    add("thought without millis", "thought", R"({"text":"hm"})", E::Thought{"hm", 0});
    add("thought with millis", "thought", R"({"text":"hm","millis":1200})", E::Thought{"hm", 1200});
    add("thinking", "thinking", R"({"text":"Let me see"})", E::Thinking{"Let me see"});
    add("session", "session", R"({"id":"s-1"})", E::Session{"s-1"});
    add("session blank", "session", "", E::Session{""});
    add("titled", "titled", R"({"title":"Plans"})", E::Titled{"Plans"});
    add("titleFailed", "titleFailed", R"({"reason":"too short"})", E::TitleFailed{"too short"});
    add("said", "said", R"({"text":"Hi there"})", E::Said{"Hi there"});
    add("personRead", "personRead", R"({"text":"also this"})", E::PersonRead{"also this"});
    add("drew", "drew", R"j({"markdown":"![x](y)"})j", E::Drew{"![x](y)"});
    add("compacted", "compacted", R"({"replaced":4,"kept":2,"tokens":1500})",
        E::Compacted{4, 2, 1500});
    add("compacted defaults", "compacted", R"({"replaced":"4"})", E::Compacted{0, 0, 0});

    // Only the first JSON value is read.
    add("trailing text after value", "chunk", R"({"text":"a"} trailing)", E::Chunk{"a"});
    return t;
  }();
  return table;
}

TEST(ChatEventTest, FramesBecomeTheirEvents) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.label);
    E event = E::of(c.name, c.data);
    EXPECT_TRUE(event.variant() == c.expected)
        << "variant index " << event.variant().index() << ", expected " << c.expected.index();
  }
}

TEST(ChatEventTest, OneEventReadFrameAfterFrameBecomesEach) {
  // Every frame of the table after every other: what the event held before
  // (a longer text, another kind, a text the quick reader gave up on) leaves
  // nothing behind.
  const std::vector<Case>& all = cases();
  for (size_t first = 0; first < all.size(); ++first) {
    E event = E::of(all[first].name, all[first].data);
    for (const Case& c : all) {
      SCOPED_TRACE(std::string(all[first].label) + " then " + c.label);
      event.read(c.name, c.data);
      ASSERT_TRUE(event.variant() == c.expected);
    }
  }
}

TEST(ChatEventTest, EqualityComparesVariantAndFields) {
  EXPECT_EQ(E::of("chunk", R"({"text":"a"})"), E::of("chunk", R"({"text":"a"})"));
  EXPECT_NE(E::of("chunk", R"({"text":"a"})"), E::of("chunk", R"({"text":"b"})"));
  EXPECT_NE(E::of("thinking", R"({"text":"a"})"), E::of("chunk", R"({"text":"a"})"));
  // Fieldless events are single values whatever their data.
  EXPECT_EQ(E::of("answered", R"({"a":1})"), E::of("answered", ""));
  EXPECT_NE(E::of("answered", "{}"), E::of("titling", "{}"));
}

TEST(ChatEventTest, AccessorsTellTheKind) {
  E event = E::of("session", R"({"id":"s-9"})");
  ASSERT_TRUE(event.is<E::Session>());
  EXPECT_EQ(event.get<E::Session>()->id, "s-9");
  EXPECT_EQ(event.get<E::Chunk>(), nullptr);
}

TEST(ChatEventTest, UnreadableTextNeverThrows) {
  const std::vector<std::string> datas = {
      "1e400",                                 // out of range for a double
      "{\"text\":\"\xff\xfe\"}",               // invalid UTF-8 inside a string
      std::string("{\"text\":\"a\0b\"}", 13),  // NUL inside a string
      "[[[[[[[[[[[[[[[[[[[[[[",
      "\"unterminated",
      "{\"text\": \"\\ud800\"}",  // lone surrogate escape
  };
  for (const auto& data : datas) {
    SCOPED_TRACE(data);
    E event = E::of("chunk", data);
    EXPECT_TRUE(event.is<E::Other>() || event.is<E::Chunk>());
  }
}

TEST(ChatEventTest, InvalidUtf8IsRepairedNotDropped) {
  // A decoding reader would have turned the stray byte into U+FFFD; the
  // piece of answer must still arrive as a chunk.
  E event = E::of("chunk",
                  "{\"text\":\"a\xff"
                  "b\"}");
  ASSERT_TRUE(event.is<E::Chunk>());
  EXPECT_EQ(event.get<E::Chunk>()->text,
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace lumeda
