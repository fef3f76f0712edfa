// The real `lumeda -p` writes its answer in large pieces, yet never keeps
// back what arrived: while the server is silent, every completed line is
// already on standard output; and a long answer in many small events comes
// out byte for byte as the renderer makes it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/PrintMode.h"
#include "client/ChatEvent.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/EventScript.h"
#include "fakeserver/FakeServer.h"
#include "render/Markdown.h"
#include "render/TurnRenderer.h"
#include "support/PrintProcess.h"
#include "support/TestSupport.h"


namespace lumeda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fake::EventScript;
using FakeJson = fake::Json;

std::string frame(std::string_view event, const FakeJson& data) {
  return EventScript::frame(event, data.dump());
}

class PrintStreaming : public ::testing::Test {
 protected:
  fake::FakeServer server_;
  fake::ApiScenario api_{server_};
  test::TempDir dir_;
  fs::path config_ = dir_ / "lumeda-shell.json";
  test::PrintProcess print_;

  void SetUp() override {
    test::writeFile(config_, "{\"server\":\"" + server_.url() +
                                 "\",\"token\":\"tok\",\"commands\":{\"allow\":[],\"ask\":[],"
                                 "\"deny\":[]}}\n");
  }

  // Starts `lumeda -p hello` with its output in files of the test's folder.
  void start() { ASSERT_TRUE(print_.start(LUMEDA_BINARY, config_, dir_.path())); }

  // The exit status, waiting at most `limit`.
  std::optional<int> finished(std::chrono::milliseconds limit) { return print_.finished(limit); }
};

TEST_F(PrintStreaming, WhatArrivedIsOutWhileTheServerIsSilent) {
  EventScript hang(frame("chunk", {{"text", "First line.\nSecond "}}) +
                   frame("chunk", {{"text", "line.\nnot yet ended"}}));
  hang.end = EventScript::End::Hang;
  api_.turn(hang);
  start();
  std::string out;
  for (int i = 0; i < 600 && out != "First line.\nSecond line.\n"; ++i) {
    std::this_thread::sleep_for(50ms);
    out = test::readFile(dir_ / "out");
  }
  EXPECT_EQ(out, "First line.\nSecond line.\n") << test::readFile(dir_ / "err");
  EXPECT_FALSE(finished(0ms)) << "still waiting for the rest of the answer";
}

TEST_F(PrintStreaming, ALongLineComesOutAsItArrives) {
  // A paragraph line of a few hundred kilobytes whose end has not come: most
  // of it is already on standard output, as its whole render begins.
  std::string line;
  for (int i = 0; line.size() < 300'000; ++i)
    line += "Word " + std::to_string(i) + " with **bold** and `code` text. ";
  std::string expected;
  {
    Theme plain({}, ColourDepth::NONE);
    Markdown markdown(plain, {}, Links(false, server_.url()));
    expected = markdown.render(line);
  }
  std::string stream = frame("chunk", {{"text", "First line.\n"}});
  for (size_t at = 0; at < line.size(); at += 4000)
    stream += frame("chunk", {{"text", line.substr(at, 4000)}});
  EventScript hang(stream);
  hang.end = EventScript::End::Hang;
  api_.turn(hang);
  start();
  std::string out;
  for (int i = 0; i < 600 && out.size() < 200'000; ++i) {
    std::this_thread::sleep_for(50ms);
    out = test::readFile(dir_ / "out");
  }
  EXPECT_GE(out.size(), 200'000u) << test::readFile(dir_ / "err");
  EXPECT_TRUE(out.starts_with("First line.\n"));
  EXPECT_TRUE(out.substr(12) == expected.substr(0, out.size() - 12));
  EXPECT_FALSE(finished(0ms)) << "still waiting for the rest of the answer";
}

TEST_F(PrintStreaming, ALongAnswerInSmallEventsComesOutWhole) {
  // About 300 kB in events of 1 to 40 bytes, written by the server in
  // pieces that cut lines and events anywhere.
  std::string answer;
  for (int i = 0; i < 4000; ++i) {
    answer += i % 9 == 0 ? "## Part " + std::to_string(i) + "\n"
                         : "- item " + std::to_string(i) + " with **bold** and `code` text\n";
    if (i % 50 == 0) answer += "\n| a | b |\n|---|--:|\n| " + std::to_string(i) + " | x |\n\n";
  }
  std::vector<std::string> pieces;
  for (size_t at = 0, n = 0; at < answer.size(); ++n) {
    size_t size = 1 + (n * 7) % 40;
    pieces.push_back(answer.substr(at, size));
    at += size;
  }
  std::string stream;
  for (const auto& p : pieces) stream += frame("chunk", {{"text", p}});
  stream += frame("answered", FakeJson::object()) + frame("done", {{"inputTokens", 1}});
  EventScript script(stream);
  std::vector<size_t> cuts;
  for (size_t at = 1000; at < stream.size(); at += 1000 + at % 777) cuts.push_back(at);
  script.splitAt(cuts);
  api_.turn(script);

  // What print mode's renderer makes of the same answer, in one piece.
  std::ostringstream expected;
  {
    PrintOutput output(expected);
    Theme plain({}, ColourDepth::NONE);
    TurnRenderer renderer(plain, output, "hidden", Links(false, server_.url()));
    renderer.handle(ChatEvent::of("chunk", FakeJson{{"text", answer}}.dump()));
    renderer.handle(ChatEvent::of("answered", "{}"));
    renderer.flush();
  }

  start();
  std::optional<int> status = finished(120s);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0) << test::readFile(dir_ / "err");
  std::string out = test::readFile(dir_ / "out");
  EXPECT_EQ(out.size(), expected.str().size());
  EXPECT_TRUE(out == expected.str());
}

}  // namespace
}  // namespace lumeda
