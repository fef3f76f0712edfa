#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "voice/Speakable.h"
#include "voice/SpeechChunker.h"
#include "voice/MarkdownSamples.h"

namespace lumeda {
namespace {

TEST(SpeakableTest, Table) {
  struct Case {
    const char* markdown;
    const char* spoken;
  };
  const Case cases[] = {
      {"See [the guide](guide.md) now", "See the guide now"},
      {"![chart](c.png)", "chart"},
      {"Run `ls -l` first", "Run ls -l first"},
      {"**bold**, _soft_ and ~~old~~", "bold, soft and old"},
      {"## Title", "Title"},
      {"- item", "item"},
      {"+ item", "item"},
      {"* item", "item"},
      {"3. item", "item"},
      {"3) item", "item"},
      {"> said", "said"},
      {"| a | b |\n|---|---|\n| 1 | 2 |", "  a   b  \n\n  1   2  "},
      {"before\n```sh\nrm -rf /\nmore", "before\n\n"},
      {"a\n```\ncode\n```\nb", "a\n\n\nb"},
      {"Intro\n\n- item", "Intro\nitem"},
      {"Read https://example.test/x. Then go.", "Read a link Then go."},
      {"a * b * c", "a * b * c"},
      {"snake_case_name", "snakecasename"},
      {"[docs](https://example.test/docs) or https://example.test/a", "docs or a link"},
      // "$" is the very end: the fence takes the final line feed with it.
      {"Look:\n```\nunclosed\n", "Look:\n\n"},
      {"1. First step\n\n2. Second", "First step\nSecond"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(Speakable::of(c.markdown), c.spoken);
  }
}

TEST(SpeakableTest, EmphasisCases) {
  struct Case {
    const char* markdown;
    const char* spoken;
  };
  const Case cases[] = {
      {"**a***", "a*"},
      {"**a*", "*a"},  // no closing "**": a single "*" opens instead
      {"__x__ and ~~y~~", "x and y"},
      {"*a\nb*", "*a\nb*"},  // emphasis stays on one line
      {"_ a_", "_ a_"},        // opened by white space: none
      {"*a *", "*a *"},        // closed after white space: none
      {"**", "**"},
      {"*é*", "é"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(Speakable::of(c.markdown), c.spoken);
  }
}

TEST(SpeakableTest, ALongLineOfLoneMarkersStaysFast) {
  // Each "_" opens emphasis that no "_" closes; tried from every start, a
  // backtracking search would scan to the end of the line each time.
  std::string line;
  for (int i = 0; i < 100'000; ++i) line += "_a ";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Speakable::of(line), line);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// An answer made speakable as it grows says at every step exactly what the
// whole text so far says, however it was cut.
TEST(SpeakableTest, GrowingMatchesTheWholeTextAtEveryStep) {
  std::mt19937 random(7);
  std::vector<std::string> texts = {samples::answer()};
  for (int i = 0; i < 200; ++i) texts.push_back(samples::randomMarkdown(random, 5 + random() % 80));
  for (const std::string& text : texts) {
    for (size_t longest : {1, 9, 64}) {
      SCOPED_TRACE(::testing::Message() << "pieces of up to " << longest << " bytes of: " << text);
      Speakable::Growing growing;
      size_t settledBefore = 0;
      for (size_t at : samples::randomCuts(random, text.size(), longest)) {
        const std::string_view sofar = std::string_view(text).substr(0, at);
        growing.grow(sofar);
        ASSERT_EQ(growing.settled() + growing.unsettled(), Speakable::of(sofar)) << "at " << at;
        ASSERT_GE(growing.settled().size(), settledBefore);
        settledBefore = growing.settled().size();
      }
    }
  }
}

TEST(SpeakableTest, GrowingSettlesAsTheAnswerGoesAndStartsOverOnAnotherText) {
  Speakable::Growing growing;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "A sentence of the answer, **bold** and plain.\n";
  growing.grow(text);
  // All but the last line is beyond change; the last line ends with its line
  // break, but a list mark coming next could still take that.
  EXPECT_GT(growing.settled().size(), text.size() / 2);
  EXPECT_LT(growing.unsettled().size(), 100u);
  EXPECT_EQ(growing.settledUnits(), growing.settled().size());  // all ASCII here

  growing.grow("Another answer altogether.\n- and a list\n");
  EXPECT_EQ(growing.settled() + growing.unsettled(), "Another answer altogether.\nand a list\n");
}

using Parts = std::vector<std::string>;

TEST(SpeechChunkerTest, Table) {
  struct Case {
    const char* label;
    std::string text;
    bool final;
    const char* chunking;
    Parts parts;
    int32_t upTo;
  };
  const std::string s150 = std::string(149, 'a') + ".";
  const std::string s60 = std::string(59, 'b') + ".";
  const Case cases[] = {
      {"unfinished second", "Hello there. How are", false, "SENTENCE", {"Hello there."}, 12},
      {"both fit", "Hello there. How are you?", true, "SENTENCE", {"Hello there. How are you?"}, 25},
      {"stop at the very end", "It ends here.", false, "SENTENCE", {}, 0},
      {"ellipsis", "Wait… what? ", false, "SENTENCE", {"Wait… what?"}, 11},
      {"closing quote", "He said 'no.' Then", false, "SENTENCE", {"He said 'no.'"}, 13},
      {"line break", "first line\nsecond", false, "SENTENCE", {"first line"}, 11},
      {"long sentences alone", s150 + " " + s150 + " ", false, "SENTENCE", {s150, s150}, 301},
      {"three short in one",
       s60 + " " + s60 + " " + s60 + " " + s60 + " ",
       false,
       "SENTENCE",
       {s60 + " " + s60 + " " + s60, s60},
       243},
      {"paragraphs", "A\n\nB\n\nC", false, "PARAGRAPH", {"A", "B"}, 6},
      {"paragraphs final", "A\n\nB\n\nC", true, "PARAGRAPH", {"A", "B", "C"}, 7},
      {"other mode", "One. Two. ", false, "WHOLE", {}, 0},
      {"other mode final", "One. Two. ", true, "WHOLE", {"One. Two."}, 10},
      {"white pieces dropped", "\n\u00A0\n", false, "SENTENCE", {}, 3},
      {"units are UTF-16", "😀 ok. x", false, "SENTENCE", {"😀 ok."}, 6},
      {"empty final", "", true, "SENTENCE", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SpeechChunker::Cut cut = SpeechChunker::pieces(c.text, c.final, c.chunking);
    EXPECT_EQ(cut.parts, c.parts);
    EXPECT_EQ(cut.upTo, c.upTo);
  }
}

}  // namespace
}  // namespace lumeda
