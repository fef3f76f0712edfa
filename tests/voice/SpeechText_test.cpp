#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "voice/Speakable.h"
#include "voice/SpeechChunker.h"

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
