// Event streams over loopback: framing however the server writes it, the
// three ways a stream ends, refusals, and closing from another thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <stop_token>
#include <thread>

#include "base/Interrupt.h"
#include "base/LumedaException.h"
#include "client/LumedaClient.h"
#include "client/StreamInterrupted.h"
#include "fakeserver/FakeServer.h"

namespace lumeda {
namespace {

using fake::Answer;
using fake::EventScript;
using fake::FakeServer;
using fake::LoggedRequest;
using namespace std::chrono_literals;

class StreamIt : public ::testing::Test {
 protected:
  void serve(EventScript script) {
    server.on("GET", "/api/chats/c1/follow", [script](const LoggedRequest&) { return Answer::sse(script); });
    server.on("POST", "/api/chats/c1/stream", [script](const LoggedRequest&) { return Answer::sse(script); });
  }

  StreamEnd read(std::vector<SseFrame>& frames, LumedaClient::Opened opened = {}) {
    return client.stream("/api/chats/c1/follow", std::nullopt, opened,
                         [&](const SseFrame& f) { frames.push_back(f); });
  }

  FakeServer server;
  LumedaClient client{server.url()};
};

std::string scriptText(const std::string& eol) {
  return ": keep-alive" + eol + "id: 41" + eol + "retry: 2000" + eol + "event: thinking" + eol +
         "data: first line" + eol + "data: second line" + eol + eol + "event: chunk" + eol +
         "data: Grüße 😀" + eol + eol + "data: {\"plain\":true}" + eol + eol;
}

const std::vector<SseFrame> kFrames = {
    {"thinking", "first line\nsecond line"},
    {"chunk", "Grüße 😀"},
    {"message", "{\"plain\":true}"},
};

TEST_F(StreamIt, FramesAreTheSameHoweverTheServerWritesThem) {
  for (std::string eol : {"\n", "\r\n", "\r"}) {
    std::string text = scriptText(eol);
    size_t crlf = text.find("\r\n");
    size_t emoji = text.find("😀");
    struct Split {
      const char* name;
      std::vector<size_t> at;
    } splits[] = {
        {"one write", {}},
        {"every byte", {}},
        {"between CR and LF", {crlf == std::string::npos ? 3 : crlf + 1}},
        {"inside a UTF-8 sequence", {emoji + 1, emoji + 2, emoji + 3}},
    };
    for (const auto& split : splits) {
      SCOPED_TRACE(std::string(eol == "\n" ? "LF" : eol == "\r\n" ? "CRLF" : "CR") + ", " + split.name);
      EventScript script{text};
      if (std::string(split.name) == "every byte") {
        script.splitEverywhere();
      } else {
        script.splitAt(split.at);
      }
      serve(script);
      std::vector<SseFrame> frames;
      EXPECT_EQ(read(frames), StreamEnd::Ended);
      EXPECT_EQ(frames, kFrames);
    }
  }
}

TEST_F(StreamIt, PostSendsTheBodyAndTheLastEventNeedsNoBlankLine) {
  serve(EventScript{"event: chunk\r\ndata: a\r\n\r\nevent: done\r\ndata: {}\r\n"});
  std::vector<SseFrame> frames;
  StreamEnd end = client.stream("/api/chats/c1/stream", JsonNode{{"text", "hi"}, {"voice", false}}, {},
                                [&](const SseFrame& f) { frames.push_back(f); });
  EXPECT_EQ(end, StreamEnd::Ended);
  EXPECT_EQ(frames, (std::vector<SseFrame>{{"chunk", "a"}, {"done", "{}"}}));
  EXPECT_EQ(server.last()->body, R"({"text":"hi","voice":false})");
}

TEST_F(StreamIt, InvalidUtf8IsRepaired) {
  serve(EventScript{"data: a\xC3(b\n\n"});
  std::vector<SseFrame> frames;
  read(frames);
  EXPECT_EQ(frames, (std::vector<SseFrame>{{"message", "a\xEF\xBF\xBD(b"}}));
}

TEST_F(StreamIt, ARefusedStreamNeverOpens) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {404, "", "The server has no such address (404)."},
      {409, R"({"detail":"A turn is already running."})", "A turn is already running."},
      {401, "", "Not signed in, or the sign-in has expired. Run: lumeda login"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.on("GET", "/api/chats/c1/follow", [c](const LoggedRequest&) {
      return Answer::text(c.body, "application/json", c.status);
    });
    bool opened = false;
    std::vector<SseFrame> frames;
    try {
      read(frames, [&](std::shared_ptr<ResponseStream>) { opened = true; });
      ADD_FAILURE() << "no failure";
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.status(), c.status);
    }
    EXPECT_FALSE(opened);
    EXPECT_TRUE(frames.empty());
  }
}

TEST_F(StreamIt, CookiesOfAStreamAnswerAreKept) {
  std::vector<LumedaClient::Cookies> calls;
  LumedaClient withJar(server.url(), std::nullopt, {}, [&](const LumedaClient::Cookies& c) { calls.push_back(c); });
  server.on("GET", "/api/chats/c1/follow", [](const LoggedRequest&) {
    Answer a = Answer::sse({"data: x\n\n"});
    a.setCookies = {"sid=rotated; Path=/"};
    return a;
  });
  withJar.stream("/api/chats/c1/follow", std::nullopt, {}, [](const SseFrame&) {});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (LumedaClient::Cookies{{"sid", "rotated"}}));
}

TEST_F(StreamIt, ADroppedConnectionIsBrokenAndKeepsTheEventBeingRead) {
  EventScript script{"event: chunk\ndata: whole\n\nevent: chunk\ndata: cut off"};
  script.end = EventScript::End::Drop;
  serve(script);
  std::vector<SseFrame> frames;
  EXPECT_EQ(read(frames), StreamEnd::Broken);
  EXPECT_EQ(frames, (std::vector<SseFrame>{{"chunk", "whole"}, {"chunk", "cut off"}}));
}

TEST_F(StreamIt, ClosingFromAnotherThreadEndsItPromptly) {
  EventScript script{"event: chunk\ndata: one\n\nevent: chunk\ndata: being read\n"};
  script.end = EventScript::End::Hang;
  serve(script);
  std::promise<std::shared_ptr<ResponseStream>> handle;
  std::vector<SseFrame> frames;
  std::atomic<bool> firstFrame{false};
  std::chrono::steady_clock::time_point closedAt;
  auto reading = std::async(std::launch::async, [&] {
    StreamEnd end = client.stream(
        "/api/chats/c1/follow", std::nullopt, [&](std::shared_ptr<ResponseStream> s) { handle.set_value(s); },
        [&](const SseFrame& f) {
          frames.push_back(f);
          firstFrame = true;
        });
    return std::make_pair(end, std::chrono::steady_clock::now());
  });
  auto opened = handle.get_future();
  // Whatever fails below, the stream is closed before `reading` is waited
  // for at the end of the test, so a failure cannot hang it.
  struct CloseAtExit {
    std::shared_ptr<ResponseStream> stream;
    ~CloseAtExit() {
      if (stream) stream->close();
    }
  } closer;
  if (opened.wait_for(5s) != std::future_status::ready) {
    // Never opened: the call failed (its failure is in `reading`) or hangs.
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready) << "the stream neither opened nor failed";
    reading.get();
    FAIL() << "the stream was not opened";
  }
  auto stream = opened.get();
  closer.stream = stream;
  for (int i = 0; i < 500 && !firstFrame; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(firstFrame);
  std::this_thread::sleep_for(200ms);  // the connection is silent now
  closedAt = std::chrono::steady_clock::now();
  stream->close();
  ASSERT_EQ(reading.wait_for(5s), std::future_status::ready) << "the stream did not end";
  auto [end, endedAt] = reading.get();
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(endedAt - closedAt);
  std::cout << "[ measured ] close to return: " << took.count() << " µs\n";
  EXPECT_EQ(end, StreamEnd::Closed);
  EXPECT_LT(took, 2s);
  EXPECT_EQ(frames, (std::vector<SseFrame>{{"chunk", "one"}, {"chunk", "being read"}}));
  // The connection itself is gone, not only the reading: the server sees it.
  for (int i = 0; i < 500 && server.streamsLeftByClient() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.streamsLeftByClient(), 1u);
  stream->close();  // again, after the end: harmless
}

TEST_F(StreamIt, AStopOfTheReadingThreadIsPassedOnUnchanged) {
  EventScript script{"data: one\n\n"};
  script.end = EventScript::End::Hang;
  serve(script);
  bool interrupted = false;
  std::vector<SseFrame> frames;
  std::jthread worker([&](std::stop_token token) {
    Interrupt::Scope scope(token);
    try {
      read(frames);
    } catch (const StreamInterrupted&) {
      interrupted = true;
    }
  });
  ASSERT_TRUE(server.waitForRequests(1, 5s));
  std::this_thread::sleep_for(100ms);
  worker.request_stop();
  worker.join();
  EXPECT_TRUE(interrupted);
  for (int i = 0; i < 500 && server.streamsLeftByClient() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.streamsLeftByClient(), 1u);
}

TEST_F(StreamIt, AFailureOfOnFrameReachesTheCaller) {
  serve(EventScript{"data: one\n\ndata: two\n\n"});
  int calls = 0;
  EXPECT_THROW(client.stream("/api/chats/c1/follow", std::nullopt, {},
                             [&](const SseFrame&) {
                               ++calls;
                               throw std::runtime_error("renderer failed");
                             }),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
}

TEST_F(StreamIt, FramesArriveWhileTheStreamRuns) {
  auto feed = std::make_shared<fake::LiveFeed>();
  EventScript script;
  script.feed = feed;
  serve(script);
  std::atomic<int> count{0};
  auto reading = std::async(std::launch::async, [&] {
    return client.stream("/api/chats/c1/follow", std::nullopt, {}, [&](const SseFrame&) { ++count; });
  });
  // A failed assertion below must not leave `reading` waiting on an open feed.
  struct FinishAtExit {
    fake::LiveFeed& feed;
    ~FinishAtExit() { feed.finish(); }
  } finisher{*feed};
  for (int i = 1; i <= 3; ++i) {
    feed->push("data: " + std::to_string(i) + "\n\n");
    for (int k = 0; k < 500 && count < i; ++k) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(count.load(), i) << "frame " << i << " was held back";
  }
  feed->finish();
  ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reading.get(), StreamEnd::Ended);
}

}  // namespace
}  // namespace lumeda
