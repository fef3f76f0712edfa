// The turn renderer on hand-made events: spacing between blocks in both
// views, thinking blocks, tool calls and their timing, phases, pictures,
// files, errors in the middle of an answer, side remarks.

#include "render/TurnRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/TurnCapture.h"

namespace lumeda {
namespace {

using Lines = std::vector<std::string>;
using E = ChatEvent;

using Capture = test::TurnCapture;

class TurnRendererTest : public ::testing::Test {
 protected:
  TurnRenderer& make(std::string mode = "collapsed", const Theme* theme = nullptr) {
    renderer = std::make_unique<TurnRenderer>(theme ? *theme : plain, out, std::move(mode),
                                              Links(false, "https://lumeda.test"),
                                              [this] { return now; });
    return *renderer;
  }
  void feed(std::string_view name, std::string_view data) { renderer->handle(E::of(name, data)); }

  Theme plain{{}, ColourDepth::NONE};
  Capture out;
  int64_t now = 1'000'000;
  std::unique_ptr<TurnRenderer> renderer;
};

TEST_F(TurnRendererTest, BlocksAreSpacedTheSameInBothViews) {
  make();
  feed("chunk", R"({"text":"Hello\nWor"})");
  feed("chunk", R"({"text":"ld\n"})");
  feed("call", R"({"at":1,"tool":"read","arguments":{"path":"a.txt"}})");
  now += 40;
  feed("called", R"({"at":1,"result":"text of a"})");
  feed("filed", R"({"filename":"a.pdf","contentType":"application/pdf"})");
  feed("chunk", R"({"text":"After.\n"})");
  feed("chunk", R"({"text":"More.\n"})");
  feed("compacted", R"({"replaced":4,"kept":2,"tokens":1500})");
  feed("done", "{}");
  renderer->flush();

  const Lines folded = {
      "Hello",
      "World",
      "",
      "✓ read a.txt · 0.0s · text of a",
      "",
      "File: a.pdf (application/pdf)",
      "",
      "After.",
      "More.",
      "",
      "Compacted 4 earlier turns into a summary (1.5k tokens).",
  };
  EXPECT_EQ(out.folded, folded);
  const Lines full = {
      "Hello",
      "World",
      "",
      "✓ read · 0.0s",
      "  given",
      "    {",
      "      \"path\" : \"a.txt\"",
      "    }",
      "  answered",
      "    text of a",
      "",
      "File: a.pdf (application/pdf)",
      "",
      "After.",
      "More.",
      "",
      "Compacted 4 earlier turns into a summary (1.5k tokens).",
  };
  EXPECT_EQ(out.full, full);
}

TEST_F(TurnRendererTest, ThinkingClosedByAThought) {
  make();
  feed("thinking", R"({"text":"a"})");
  now += 300;
  feed("thinking", R"({"text":"b"})");
  feed("thought", R"({"text":"ignored","millis":1500})");
  EXPECT_EQ(renderer->blocks(), std::vector<ThinkingBlock>{ThinkingBlock("ab", 1500)});
  EXPECT_EQ(renderer->details(), std::vector<Detail>{Detail(Detail::Thought(ThinkingBlock("ab", 1500)))});
  const std::vector<std::optional<std::string>> previews = {"a", "ab", std::nullopt};
  EXPECT_EQ(out.previews, previews);
  EXPECT_EQ(out.phases, (Lines{"thinking | Thinking", "thinking | Thinking"}));
  EXPECT_EQ(out.folded, Lines{"▸ Thought for 1.5s"});
  EXPECT_EQ(out.full, (Lines{"▾ Thought for 1.5s", "  │ ab"}));
  // The same thought again right after adds nothing.
  feed("thought", R"({"text":"ab","millis":1500})");
  EXPECT_EQ(renderer->blocks().size(), 1u);
}

TEST_F(TurnRendererTest, AThoughtWithoutDurationTakesTheWallClock) {
  make("expanded");
  feed("thinking", R"({"text":"first "})");
  now += 700;
  feed("thinking", R"({"text":"second"})");
  now += 1800;
  feed("thought", R"({"millis":0})");
  EXPECT_EQ(renderer->blocks(), std::vector<ThinkingBlock>{ThinkingBlock("first second", 2500)});
  EXPECT_EQ(out.folded, (Lines{"▾ Thought for 2.5s", "  │ first second"}));
}

TEST_F(TurnRendererTest, AThoughtWithItsOwnTextAndNoThinking) {
  make();
  feed("thought", R"({"text":"Quick idea.","millis":0})");
  feed("thought", R"({"text":"Quick idea.","millis":0})");
  EXPECT_EQ(renderer->blocks(), std::vector<ThinkingBlock>{ThinkingBlock("Quick idea.", -1)});
  EXPECT_EQ(out.folded, Lines{"▸ Thought"});
  // A blank thought after nothing gives nothing either.
  feed("chunk", R"({"text":"x"})");
  feed("thought", R"({"text":"  ","millis":5})");
  EXPECT_EQ(renderer->blocks().size(), 1u);
}

TEST_F(TurnRendererTest, OtherEventsCloseThinkingFirst) {
  make();
  feed("thinking", R"({"text":"Hmm."})");
  now += 1200;
  feed("chunk", R"({"text":"Answer\n"})");
  EXPECT_EQ(renderer->blocks(), std::vector<ThinkingBlock>{ThinkingBlock("Hmm.", 1200)});
  EXPECT_EQ(out.folded, (Lines{"▸ Thought for 1.2s", "", "Answer"}));
  EXPECT_EQ(out.full, (Lines{"▾ Thought for 1.2s", "  │ Hmm.", "", "Answer"}));

  // Whitespace alone stays open and makes no block.
  feed("thinking", R"({"text":"  "})");
  feed("chunk", R"({"text":"More\n"})");
  EXPECT_EQ(renderer->blocks().size(), 1u);
}

TEST_F(TurnRendererTest, HiddenThinkingShowsOnlyInTheFullView) {
  make("hidden");
  feed("thinking", R"({"text":"secret"})");
  now += 500;
  feed("thought", R"({"millis":0})");
  feed("chunk", R"({"text":"Visible\n"})");
  EXPECT_EQ(out.previews, std::vector<std::optional<std::string>>{std::nullopt});
  EXPECT_EQ(out.phases.front(), "thinking | Thinking");
  // The thought leaves no trace on the spacing: the answer is the first block.
  EXPECT_EQ(out.folded, Lines{"Visible"});
  EXPECT_EQ(out.full, (Lines{"▾ Thought for 0.5s", "  │ secret", "Visible"}));
  EXPECT_EQ(renderer->blocks().size(), 1u);
}

TEST_F(TurnRendererTest, ToolCallsAreTimedFromTheirStart) {
  make();
  feed("call", R"({"at":7,"tool":"search","arguments":{"query":"cats"}})");
  now += 1234;
  feed("called", R"({"at":7,"result":{"exitCode":0,"stdout":"a\nb"}})");
  // The same number again: its start is gone, so it is an unknown call now.
  feed("called", R"({"at":7,"result":"late"})");
  const Lines folded = {"✓ search cats · 1.2s · exit 0 · a b", "", "✓ tool  · late"};
  EXPECT_EQ(out.folded, folded);
  const std::vector<Detail> details = {
      Detail(Detail::Tool("search", R"({"query":"cats"})", R"({"exitCode":0,"stdout":"a\nb"})",
                          false, 1234)),
      Detail(Detail::Tool("tool", "", "late", false, std::nullopt)),
  };
  EXPECT_EQ(renderer->details(), details);
  EXPECT_EQ(out.phases, (Lines{"call:7 | Running search: cats", "model | Waiting for the model",
                               "model | Waiting for the model"}));
}

TEST_F(TurnRendererTest, Phases) {
  make();
  feed("writing", R"({"chars":120})");
  feed("writing", R"({"tool":"bash","chars":30})");
  feed("reading", R"({"total":2000,"cached":1500,"processed":1000})");
  feed("reading", R"({"total":0,"cached":0,"processed":0})");
  feed("reading", R"({"total":9223372036854775807,"processed":9223372036854775807})");
  feed("call", R"({"at":2,"tool":"ask_agent","arguments":{"agent":"Writer"}})");
  feed("compacting", "{}");
  feed("chunk", R"({"text":"x"})");
  const Lines phases = {
      "writing:null | Writing the answer · 120 chars",
      "writing:bash | Preparing a tool call: bash · 30 chars",
      "reading | Reading the prompt 50% · 2.0k tokens, 1.5k cached",
      "reading | Reading the prompt · 0 tokens, 0 cached",
      "reading | Reading the prompt 100% · 9223372036854.8M tokens, 0 cached",
      "call:2 | Asking Writer…",
      "compacting | Compacting the conversation",
      "writing-answer | Writing",
  };
  EXPECT_EQ(out.phases, phases);
  EXPECT_TRUE(out.folded.empty());
}

TEST_F(TurnRendererTest, PhaseColours) {
  Theme t({}, ColourDepth::TRUE);
  make("collapsed", &t);
  feed("writing", R"({"chars":120})");
  feed("call", R"({"at":1,"tool":"bash","arguments":{"command":"ls"}})");
  feed("thinking", R"({"text":"x"})");
  const Lines phases = {
      "writing:null | Writing the answer" + t.muted(" · 120 chars"),
      "call:1 | Running " + t.accent("bash") + ": " + t.muted("ls"),
      "thinking | " + t.thinking("Thinking"),
  };
  EXPECT_EQ(out.phases, phases);
}

TEST_F(TurnRendererTest, TheRunningCallsSummaryFitsTheWidth) {
  make();
  out.columns = 40;  // room 40 - 6 - 24 = 10
  feed("call", R"({"at":1,"tool":"search","arguments":{"query":"a very long query indeed"}})");
  EXPECT_EQ(out.phases, Lines{"call:1 | Running search: a very lo…"});
}

TEST_F(TurnRendererTest, PicturesOfTheAnswerAreNotedWhenItEnds) {
  make();
  feed("chunk", R"({"text":"See ![chart](/api/attach"})");
  feed("chunk", R"({"text":"ments/9) and\n"})");
  feed("chunk", R"({"text":"![](https://x.test/a/plot.png \"Plot\") again ![chart](/api/attachments/9)\n"})");
  EXPECT_TRUE(renderer->pictures().empty());
  feed("done", "{}");
  const std::vector<ShownPicture> expected = {
      ShownPicture("chart", "/api/attachments/9"),
      ShownPicture("plot.png", "https://x.test/a/plot.png"),
  };
  EXPECT_EQ(renderer->pictures(), expected);
  renderer->flush();
  EXPECT_EQ(renderer->pictures(), expected);
  EXPECT_EQ(renderer->answer(),
            "See ![chart](/api/attachments/9) and\n![](https://x.test/a/plot.png \"Plot\") again "
            "![chart](/api/attachments/9)\n");
}

TEST_F(TurnRendererTest, FilesAndDrawings) {
  make();
  feed("filed", R"({"filename":"report.pdf","contentType":"application/pdf","id":"f1"})");
  feed("filed", R"({"filename":"cat.png","contentType":"image/png","id":"f2"})");
  EXPECT_EQ(renderer->pictures(), std::vector<ShownPicture>{ShownPicture("cat.png", "/api/attachments/f2")});
  feed("filed", R"({"filename":"notes"})");
  feed("filed", R"({"filename":"odd.png","contentType":"image/png","id":"../../admin"})");
  feed("filed", R"({"filename":"up.png","contentType":"image/png","id":".."})");
  feed("filed", R"({"filename":"here.png","contentType":"image/png","id":"."})");
  feed("drew", R"j({"markdown":"![](/api/attachments/d1)\nA drawing."})j");
  const std::vector<ShownPicture> pictures = {
      ShownPicture("cat.png", "/api/attachments/f2"),
      ShownPicture("odd.png", "/api/attachments/..%2F..%2Fadmin"),
      ShownPicture("up.png", "/api/attachments/%2E%2E"),
      ShownPicture("here.png", "/api/attachments/%2E"),
      ShownPicture("d1", "/api/attachments/d1"),
  };
  EXPECT_EQ(renderer->pictures(), pictures);
  EXPECT_EQ(out.folded[0], "File: report.pdf (application/pdf)");
  EXPECT_EQ(out.folded[2], "File: cat.png (image/png)");
  EXPECT_EQ(out.folded[4], "File: notes");
  EXPECT_EQ(out.folded.back(), "A drawing.");
}

TEST_F(TurnRendererTest, AnswerEndsOnceHoweverOftenItIsFlushed) {
  make();
  feed("chunk", R"({"text":"Line one\nlast line"})");
  EXPECT_EQ(out.folded, Lines{"Line one"});
  feed("answered", "{}");
  EXPECT_TRUE(renderer->answered());
  feed("done", R"({"inputTokens":5})");
  renderer->flush();
  EXPECT_EQ(out.folded, (Lines{"Line one", "last line"}));
}

TEST_F(TurnRendererTest, AnErrorInTheMiddleOfAnAnswer) {
  make();
  feed("chunk", R"({"text":"Partial ans"})");
  feed("error", R"({"reason":"Model overloaded."})");
  renderer->flush();
  EXPECT_EQ(out.folded, (Lines{"Partial ans", "", "✗ Model overloaded."}));
  EXPECT_FALSE(renderer->answered());

  Theme t({}, ColourDepth::TRUE);
  Capture coloured;
  TurnRenderer r(t, coloured, "collapsed", Links(false, std::nullopt), [] { return int64_t{0}; });
  r.handle(E::of("error", R"({"reason":"Bad \u001b[2J thing"})"));
  EXPECT_EQ(coloured.folded, Lines{t.danger("✗ Bad ␛[2J thing")});
}

TEST_F(TurnRendererTest, SideRemarksAndReadMessages) {
  make();
  feed("said", R"({"text":"  \n \n"})");
  EXPECT_TRUE(out.folded.empty());
  feed("said", R"({"text":"First thought\r\nsecond one\n"})");
  feed("personRead", R"({"text":"also\n  this"})");
  EXPECT_EQ(out.folded, (Lines{"First thought", "second one", "", "✓ read: also this"}));
}

TEST_F(TurnRendererTest, LinksOfTheAnswer) {
  make();
  feed("chunk", R"({"text":"See [the site](https://example.com/x) and [docs](/docs).\n"})");
  renderer->flush();
  const Markdown::Found links = {{"the site", "https://example.com/x"},
                                 {"docs", "https://lumeda.test/docs"}};
  EXPECT_EQ(renderer->links(), links);
}

TEST_F(TurnRendererTest, ARendererThatKeepsNothingWritesTheSame) {
  const std::vector<std::pair<const char*, const char*>> events = {
      {"chunk", R"({"text":"See ![chart](/api/attachments/9) and [docs](/docs)\n| a | b |\n"})"},
      {"chunk", R"({"text":"|---|:-:|\n| `x` | https://example.com/long |\n\nlast"})"},
      {"filed", R"({"filename":"cat.png","contentType":"image/png","id":"f2"})"},
      {"drew", R"({"markdown":"![](/api/attachments/d1)\nA drawing at [d](/d)."})"},
      {"done", "{}"}};
  make();
  Capture lean;
  TurnRenderer shown(plain, lean, "collapsed", Links(false, "https://lumeda.test"),
                     [this] { return now; });
  shown.keepOnlyWhatIsShown();
  for (auto [name, data] : events) {
    feed(name, data);
    shown.handle(E::of(name, data));
  }
  renderer->flush();
  shown.flush();
  EXPECT_EQ(lean.folded, out.folded);
  EXPECT_EQ(lean.full, out.full);
  EXPECT_EQ(lean.phases, out.phases);
  // The renderer that keeps everything did find what the lean one left out.
  EXPECT_FALSE(renderer->answer().empty());
  EXPECT_EQ(renderer->pictures().size(), 3u);
  EXPECT_FALSE(renderer->links().empty());
  EXPECT_TRUE(shown.answer().empty());
  EXPECT_TRUE(shown.pictures().empty());
  EXPECT_TRUE(shown.links().empty());
}

// An output that takes a closed thought's full view as it is handed over,
// to lay it out later.
class Later : public Capture {
 public:
  void thought(const Lines& folded, const std::shared_ptr<const ExpandedThought>& full) override {
    thoughts.push_back(full);
    Capture::lines(folded, {});
    fullAt.push_back(this->full.size());
  }
  // The full view as it reads once every thought is laid out.
  Lines fullLaidOut() const {
    Lines all = full;
    for (size_t i = thoughts.size(); i-- > 0;) {
      const Lines lines = thoughts[i]->lines();
      all.insert(all.begin() + static_cast<std::ptrdiff_t>(fullAt[i]), lines.begin(), lines.end());
    }
    return all;
  }
  std::vector<std::shared_ptr<const ExpandedThought>> thoughts;
  std::vector<size_t> fullAt;
};

// A closed thought's full view is handed over unmade, with the spacing it
// takes between blocks, and reads as the lines the renderer writes at once
// to an output that does not take it that way.
TEST_F(TurnRendererTest, AThoughtsFullViewIsLaidOutWhenItIsShown) {
  const std::string first = "  │ First, look at the cache.";
  const std::string second = "  │ Then the size limit, which is never reached in practice.";
  struct Row {
    const char* mode;
    Lines folded, full;
  };
  const Row rows[] = {
      {"collapsed",
       {"▸ Thought for 1.5s", "", "It expires.", "", "▸ Thought for 0.7s"},
       {"▾ Thought for 1.5s", first, "", "It expires.", "", "▾ Thought for 0.7s", second}},
      {"hidden",
       {"It expires."},
       {"▾ Thought for 1.5s", first, "It expires.", "", "▾ Thought for 0.7s", second}},
  };
  for (const Row& row : rows) {
    const char* mode = row.mode;
    SCOPED_TRACE(mode);
    Later later;
    Capture now_;
    TurnRenderer lazy(plain, later, mode, Links(false, "https://lumeda.test"), [this] { return now; });
    TurnRenderer eager(plain, now_, mode, Links(false, "https://lumeda.test"), [this] { return now; });
    for (auto [name, data] : std::vector<std::pair<const char*, const char*>>{
             {"thinking", R"({"text":"First, look at the cache."})"},
             {"thought", R"({"millis":1500})"},
             {"chunk", R"({"text":"It expires.\n"})"},
             {"thinking", R"({"text":"Then the size limit, which is never reached in practice."})"},
             {"thought", R"({"millis":700})"},
             {"done", "{}"}}) {
      lazy.handle(E::of(name, data));
      eager.handle(E::of(name, data));
    }
    lazy.flush();
    eager.flush();
    ASSERT_EQ(later.thoughts.size(), 2u);
    for (const auto& thought : later.thoughts) EXPECT_FALSE(thought->counted());
    EXPECT_EQ(later.folded, row.folded);
    EXPECT_EQ(later.fullLaidOut(), row.full);
    EXPECT_EQ(now_.folded, row.folded);
    EXPECT_EQ(now_.full, row.full);
    EXPECT_EQ(later.thoughts[1]->block(), ThinkingBlock("Then the size limit, which is never reached in practice.", 700));
  }
}

// An output that writes a stream of bytes, as print mode does, and takes a
// long answer line in pieces.
class Stream : public Capture {
 public:
  void line(const std::string& text) override {
    Capture::line(text);
    bytes += text + "\n";
  }
  void lines(const Lines& f, const Lines& u) override {
    Capture::lines(f, u);
    for (const auto& text : f) bytes += text + "\n";
  }
  bool takesPieces() const override { return true; }
  void piece(std::string_view text) override { bytes += text; }
  std::string bytes;
};

// A long paragraph line goes out in pieces while it arrives, and the bytes
// are those of the line given whole; work that comes in its middle ends the
// part already out, and the rest follows as the answer goes on.
TEST_F(TurnRendererTest, ALongLineGoesOutInPiecesToAnOutputThatTakesThem) {
  std::string text = "Lead line.\n";
  for (int i = 0; text.size() < 3 * Markdown::LONG_LINE; ++i)
    text += "word " + std::to_string(i) + " with **bold** and [a link](/p/" + std::to_string(i) + ") ";
  const std::string expected = "Lead line.\n" + Markdown(plain, {}, Links(false, "https://lumeda.test"))
                                                    .render(text.substr(11));
  auto chunk = [](std::string_view t) {
    std::string json = "{\"text\":\"";
    for (char c : t) json += c == '\n' ? std::string("\\n") : std::string(1, c);
    return E::of("chunk", json + "\"}");
  };
  for (bool workInTheMiddle : {false, true}) {
    SCOPED_TRACE(workInTheMiddle);
    Stream stream;
    TurnRenderer r(plain, stream, "collapsed", Links(false, "https://lumeda.test"),
                   [] { return int64_t{0}; });
    const size_t half = text.size() / 2;
    size_t outBeforeTheEnd = 0;
    for (size_t at = 0; at < text.size(); at += 1000) {
      if (workInTheMiddle && at == half / 1000 * 1000)
        r.handle(E::of("filed", R"({"filename":"notes"})"));
      r.handle(chunk(std::string_view(text).substr(at, 1000)));
      outBeforeTheEnd = stream.bytes.size();
    }
    r.flush();
    EXPECT_GT(outBeforeTheEnd, text.size() / 2);
    std::string bytes = stream.bytes;
    if (workInTheMiddle) {
      const std::string work = "\n\nFile: notes\n\n";
      const size_t at = bytes.find(work);
      ASSERT_NE(at, std::string::npos);
      EXPECT_GT(at, Markdown::LONG_LINE);
      bytes.erase(at, work.size());
    }
    EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes, " << expected.size() << " expected";
  }
  // An output that lays out whole lines gets each line whole.
  make();
  for (size_t at = 0; at < text.size(); at += 1000)
    renderer->handle(chunk(std::string_view(text).substr(at, 1000)));
  EXPECT_EQ(out.folded, Lines{"Lead line."});
  renderer->flush();
  EXPECT_EQ(out.folded.size(), 2u);
}

TEST_F(TurnRendererTest, EventsThatShowNothing) {
  make();
  for (auto [name, data] : std::vector<std::pair<const char*, const char*>>{
           {"session", R"({"id":"s"})"},
           {"titling", "{}"},
           {"titled", R"({"title":"T"})"},
           {"titleFailed", "{}"},
           {"play", R"({"url":"/s.mp3"})"},
           {"mystery", "x"}}) {
    SCOPED_TRACE(name);
    feed(name, data);
  }
  EXPECT_TRUE(out.folded.empty());
  EXPECT_TRUE(out.phases.empty());
}

}  // namespace
}  // namespace lumeda
