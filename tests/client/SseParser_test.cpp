// The event-stream parser: the line rules, and the same frames whatever the
// line ends and wherever the bytes are cut.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/SseParser.h"

namespace lumeda {
namespace {

std::vector<SseFrame> parseLines(const std::vector<std::string>& lines) {
  SseParser parser;
  std::vector<SseFrame> frames;
  for (const auto& l : lines) {
    if (auto f = parser.line(l)) frames.push_back(*f);
  }
  return frames;
}

std::vector<SseFrame> parseChunks(const std::vector<std::string>& chunks) {
  std::vector<SseFrame> frames;
  SseParser parser([&](const SseFrame& f) { frames.push_back(f); });
  for (const auto& c : chunks) parser.feed(c);
  parser.finish();
  return frames;
}

TEST(SseParserLine, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<SseFrame> frames;
  } cases[] = {
      {"named multi-line", {"event: a", "data: x", "data: y", ""}, {{"a", "x\ny"}}},
      {"no blank after colon", {"data:x", ""}, {{"message", "x"}}},
      {"two blanks keep one", {"data:  x", ""}, {{"message", " x"}}},
      {"empty data", {"data:", ""}, {{"message", ""}}},
      {"data without colon", {"data", ""}, {{"message", ""}}},
      {"comment, id and retry ignored", {": hi", "id: 7", "retry: 100", "data: z", ""}, {{"message", "z"}}},
      {"capitals are another field", {"DATA: x", "Event: e", ""}, {}},
      {"two blank lines give one frame", {"data: x", "", ""}, {{"message", "x"}}},
      {"blank with nothing before", {"", ""}, {}},
      {"event line alone", {"event: ping", ""}, {{"ping", ""}}},
      {"empty event name", {"event:", "data: d", ""}, {{"", "d"}}},
      {"last event line wins", {"event: a", "event: b", "data: d", ""}, {{"b", "d"}}},
      {"trailing CR dropped", {"data: x\r", "\r"}, {{"message", "x"}}},
      {"colon in value", {"data: a: b", ""}, {{"message", "a: b"}}},
      {"fields reset after a frame", {"event: a", "data: 1", "", "data: 2", ""}, {{"a", "1"}, {"message", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseLines(c.lines), c.frames);
  }
}

const std::vector<SseFrame> kExpected = {
    {"thinking", "Let me\nthink"},
    {"chunk", "Grüße 😀 done"},
    {"message", "plain"},
    {"done", "{}"},
};

std::string streamWith(const std::string& eol) {
  return ": keep-alive" + eol + "id: 1" + eol + "retry: 3000" + eol + "event: thinking" + eol +
         "data: Let me" + eol + "data: think" + eol + eol + "event: chunk" + eol +
         "data: Grüße 😀 done" + eol + eol + "data:plain" + eol + eol + "event: done" + eol +
         "data: {}" + eol + eol;
}

TEST(SseParserFeed, SameFramesWhereverTheBytesAreCut) {
  for (std::string eol : {"\n", "\r\n", "\r"}) {
    std::string text = streamWith(eol);
    SCOPED_TRACE(eol == "\n" ? "LF" : eol == "\r\n" ? "CRLF" : "CR");
    EXPECT_EQ(parseChunks({text}), kExpected);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      ASSERT_EQ(parseChunks({text.substr(0, cut), text.substr(cut)}), kExpected);
    }
    std::vector<std::string> bytes;
    for (char c : text) bytes.emplace_back(1, c);
    EXPECT_EQ(parseChunks(bytes), kExpected);
  }
}

TEST(SseParserFeed, CrThenLfInTheNextPieceIsOneLineEnd) {
  // Were the LF taken as a second line end, the blank line would end the
  // event before its second data line.
  EXPECT_EQ(parseChunks({"data: a\r", "\ndata: b\r", "\n\r", "\n"}),
            (std::vector<SseFrame>{{"message", "a\nb"}}));
  EXPECT_EQ(parseChunks({"data: a\r", "", "\n", "data: b\r\n\r\n"}),
            (std::vector<SseFrame>{{"message", "a\nb"}}));
}

TEST(SseParserFeed, FinishDeliversAnEventWithoutItsBlankLine) {
  EXPECT_EQ(parseChunks({"event: done\ndata: {}\n"}), (std::vector<SseFrame>{{"done", "{}"}}));
  EXPECT_EQ(parseChunks({"data: no line end at all"}),
            (std::vector<SseFrame>{{"message", "no line end at all"}}));
  EXPECT_EQ(parseChunks({"data: a\n\n"}), (std::vector<SseFrame>{{"message", "a"}}));
  EXPECT_EQ(parseChunks({}), std::vector<SseFrame>{});
}

TEST(SseParserFeed, InvalidUtf8IsReplacedNotRejected) {
  EXPECT_EQ(parseChunks({"data: a\xff" "b\n\n"}), (std::vector<SseFrame>{{"message", "a\xEF\xBF\xBD" "b"}}));
  // Wherever the stray byte is: in a piece before the line's end, after a
  // tab, in a comment; the next event is as it came.
  const std::string bad = "a\xEF\xBF\xBD" "b";
  struct Case {
    std::vector<std::string> pieces;
    std::string name, data;
  } cases[] = {
      {{"data: a\xff", "b\n\ndata: c\n\n"}, "message", bad},
      {{"data: \ta\xff" "b\n", "\ndata: c\n\n"}, "message", "\t" + bad},
      {{": \xff\ndata: a\xff" "b\n\n", "data: c\n\n"}, "message", bad},
      {{"event: e\ndata: a\xff" "b\n\ndata: c\n\n"}, "e", bad},
      {{"event: \xff\ndata: a\xff" "b\n\n", "data: c\n\n"}, "\xEF\xBF\xBD", bad},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseChunks(c.pieces), (std::vector<SseFrame>{{c.name, c.data}, {"message", "c"}}));
  // A character cut between two pieces is whole again once its line ends.
  EXPECT_EQ(parseChunks({"data: \xF0\x9F", "\x98\x80\n\n"}), (std::vector<SseFrame>{{"message", "😀"}}));
  // A character cut by a line end is not: each half of it is replaced, in
  // the name as in the data.
  const std::string half = "\xEF\xBF\xBD\xEF\xBF\xBD";
  EXPECT_EQ(parseChunks({"event: e\xF0\x9F\ndata: a\xF0\x9F\ndata: \x98\x80" "b\n\n"}),
            (std::vector<SseFrame>{{"e" + half, "a" + half + "\n" + half + "b"}}));
}

TEST(SseParserFeed, ALongEventThenShortOnesKeepNothingOfIt) {
  // Buffers are reused from event to event: a short event after a long one,
  // each cut across pieces, must hold only its own bytes.
  std::string longData(5000, 'L');
  std::string text = "event: long\ndata: " + longData + "\ndata: second\n\n" +
                     "data: s\n\nevent: e\n\n" + "data: " + longData.substr(0, 70) + "\n\n";
  std::vector<SseFrame> expected = {
      {"long", longData + "\nsecond"}, {"message", "s"}, {"e", ""}, {"message", longData.substr(0, 70)}};
  for (size_t step : {size_t{1}, size_t{3}, size_t{64}, size_t{4096}, text.size()}) {
    std::vector<std::string> chunks;
    for (size_t at = 0; at < text.size(); at += step) chunks.push_back(text.substr(at, step));
    EXPECT_EQ(parseChunks(chunks), expected) << "pieces of " << step;
  }
}

}  // namespace
}  // namespace lumeda
