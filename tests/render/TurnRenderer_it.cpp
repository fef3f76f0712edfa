// A scripted answer from the fake server, sent through the conversation and
// rendered: the folded transcript a one-view front end prints, the full
// view of the same turn, an error in the middle of an answer, and the
// pictures an answer shows.

#include "render/TurnRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/Conversation.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "render/TurnCapture.h"

namespace lumeda {
namespace {

using fake::ApiScenario;
using fake::EventScript;
using fake::FakeServer;
using Lines = std::vector<std::string>;

// A front end with a single view: only `line`, so items come through the
// interface's own `lines`.
class OneView : public TurnOutput {
 public:
  void line(const std::string& text) override { printed.push_back(text); }
  void phase(const std::string&, const std::string&) override {}
  void thinking(std::optional<std::string_view> text) override {
    if (text) ++previews;
  }
  int32_t width() override { return 80; }

  Lines printed;
  int previews = 0;
};

// A front end with both views, as the session keeps them.
using TwoViews = test::TurnCapture;

std::string frame(std::string_view name, std::string_view data) {
  return EventScript::frame(name, data);
}

class TurnRendererIt : public ::testing::Test {
 protected:
  TurnRenderer make(TurnOutput& output, std::string mode = "collapsed") {
    return TurnRenderer(theme, output, std::move(mode), Links(false, server.url()),
                        [this] { return now; });
  }

  // One turn: every event to each renderer, the clock moved on by the time
  // a tool call took before its end is handed on.
  void send(std::string_view text, std::vector<TurnRenderer*> renderers) {
    conversation.send(text, [&](const ChatEvent& event) {
      if (event.is<ChatEvent::Called>()) now += 1234;
      for (auto* r : renderers) r->handle(event);
    });
    for (auto* r : renderers) r->flush();
  }

  FakeServer server;
  ApiScenario scenario{server};
  LumedaClient client{server.url()};
  Api api{client};
  Conversation conversation{api, Workspace("w1", "Home", "/"), std::nullopt, "auto"};
  Theme theme{{}, ColourDepth::NONE};
  int64_t now = 1'700'000'000'000;
};

TEST_F(TurnRendererIt, GoldenTurn) {
  EventScript script(
      frame("session", R"({"id":"s-1"})") +
      frame("reading", R"({"total":1200,"cached":1000,"processed":1200})") +
      frame("thinking", R"({"text":"Cats are "})") + frame("thinking", R"({"text":"popular."})") +
      frame("thought", R"({"text":"Cats are popular.","millis":1500})") +
      frame("writing", R"({"tool":"search","chars":16})") +
      frame("call", R"({"at":1,"tool":"search","arguments":"{\"query\":\"cats\"}"})") +
      frame("called",
            R"({"at":1,"result":"{\"exitCode\":0,\"stdout\":\"a\\nb\",\"truncated\":false}","failed":false})") +
      frame("filed", R"({"filename":"chart.png","contentType":"image/png","id":"att-1"})") +
      frame("chunk", R"({"text":"Cats are the most "})") +
      frame("chunk", R"({"text":"popular pet.\nDogs come second.\n"})") +
      frame("said", R"({"text":"Checked two sources."})") +
      frame("chunk", R"({"text":"That is all."})") + frame("answered", "{}") +
      frame("done", R"({"inputTokens":1200,"outputTokens":80,"cost":0.0123})"));
  script.splitEverywhere();
  scenario.turn(script);

  OneView print;
  TwoViews session;
  TurnRenderer printed = make(print, "collapsed");
  TurnRenderer shown = make(session, "collapsed");
  send("Tell me about cats", {&printed, &shown});

  const Lines folded = {
      "▸ Thought for 1.5s",
      "",
      "✓ search cats · 1.2s · exit 0 · a b",
      "",
      "File: chart.png (image/png)",
      "",
      "Cats are the most popular pet.",
      "Dogs come second.",
      "",
      "Checked two sources.",
      "",
      "That is all.",
  };
  EXPECT_EQ(print.printed, folded);
  EXPECT_EQ(session.folded, folded);
  const Lines full = {
      "▾ Thought for 1.5s",
      "  │ Cats are popular.",
      "",
      "✓ search · 1.2s",
      "  given",
      "    {",
      "      \"query\" : \"cats\"",
      "    }",
      "  answered",
      "    exitCode 0 · truncated false",
      "    a",
      "    b",
      "",
      "File: chart.png (image/png)",
      "",
      "Cats are the most popular pet.",
      "Dogs come second.",
      "",
      "Checked two sources.",
      "",
      "That is all.",
  };
  EXPECT_EQ(session.full, full);
  // The full view of the call is its detail lines, as the thinking page shows them.
  ASSERT_EQ(shown.details().size(), 2u);
  Lines call = TurnRenderer::detailLines({shown.details()[1]}, theme, 80);
  EXPECT_EQ(Lines(full.begin() + 3, full.begin() + 13), call);

  EXPECT_TRUE(printed.answered());
  EXPECT_EQ(printed.answer(), "Cats are the most popular pet.\nDogs come second.\nThat is all.");
  EXPECT_EQ(printed.blocks(), std::vector<ThinkingBlock>{ThinkingBlock("Cats are popular.", 1500)});
  EXPECT_EQ(printed.pictures(),
            std::vector<ShownPicture>{ShownPicture("chart.png", "/api/attachments/att-1")});
  EXPECT_EQ(print.previews, 2);
  EXPECT_EQ(conversation.usage(), Usage(1200, 80, 0, 0.0123));
}

TEST_F(TurnRendererIt, AnErrorInTheMiddleOfTheAnswer) {
  scenario.turn(EventScript(frame("chunk", R"({"text":"The answer is "})") +
                            frame("chunk", R"({"text":"forty"})") +
                            frame("error", R"({"reason":"Model overloaded."})")));
  OneView print;
  TurnRenderer renderer = make(print);
  send("What is it?", {&renderer});
  EXPECT_EQ(print.printed, (Lines{"The answer is forty", "", "✗ Model overloaded."}));
  EXPECT_FALSE(renderer.answered());
}

TEST_F(TurnRendererIt, PicturesAreNotedWhenTheyShow) {
  scenario.turn(EventScript(
      frame("filed", R"({"filename":"cat.png","contentType":"image/png","id":"p1"})") +
      frame("chunk", R"({"text":"Here: ![a cat](/api/att"})") +
      frame("chunk", R"({"text":"achments/p1) and ![](https://pics.test/dog.jpg)\n"})") +
      frame("chunk", R"({"text":"Again ![dog](https://pics.test/dog.jpg)\n"})") +
      frame("done", "{}")));
  OneView print;
  TurnRenderer renderer = make(print);
  std::vector<size_t> seen;
  conversation.send("Show me", [&](const ChatEvent& event) {
    renderer.handle(event);
    seen.push_back(renderer.pictures().size());
  });
  renderer.flush();
  // The filed picture at once; those of the answer when it is done.
  EXPECT_EQ(seen, (std::vector<size_t>{1, 1, 1, 1, 2}));
  const std::vector<ShownPicture> expected = {
      ShownPicture("cat.png", "/api/attachments/p1"),
      ShownPicture("dog.jpg", "https://pics.test/dog.jpg"),
  };
  EXPECT_EQ(renderer.pictures(), expected);
}

TEST_F(TurnRendererIt, HiddenThinkingShowsNoPreview) {
  scenario.turn(EventScript(frame("thinking", R"({"text":"private"})") +
                            frame("thought", R"({"millis":900})") +
                            frame("chunk", R"({"text":"Done.\n"})") + frame("answered", "{}")));
  OneView print;
  TurnRenderer renderer = make(print, "hidden");
  send("Hi", {&renderer});
  EXPECT_EQ(print.previews, 0);
  EXPECT_EQ(print.printed, Lines{"Done."});
  EXPECT_EQ(renderer.blocks(), std::vector<ThinkingBlock>{ThinkingBlock("private", 900)});
}

}  // namespace
}  // namespace lumeda
