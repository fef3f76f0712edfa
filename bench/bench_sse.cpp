// Event streams: parsing speed in memory (64-byte pieces, CRLF line ends),
// also on into chat events, and the time from one server write to onFrame
// over loopback.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "client/ChatEvent.h"
#include "client/LumedaClient.h"
#include "client/SseParser.h"
#include "fakeserver/FakeServer.h"

namespace {

using namespace std::chrono_literals;

// About 1 MB of a turn: answer chunks, thinking, tool calls, CRLF line ends.
std::string turnStream() {
  std::string out;
  int n = 0;
  while (out.size() < (1u << 20)) {
    switch (n++ % 4) {
      case 0:
        out += "event: chunk\r\ndata: {\"text\":\"Here is a piece of the answer, with some words ü.\"}\r\n\r\n";
        break;
      case 1:
        out += "event: thinking\r\ndata: {\"text\":\"Considering the next step of the plan\"}\r\n\r\n";
        break;
      case 2:
        out += "event: call\r\ndata: {\"id\":\"t1\",\"name\":\"read_file\",\r\ndata: \"args\":{\"path\":\"src/main.cpp\"}}\r\n\r\n";
        break;
      default:
        out += ": keep-alive\r\nid: 17\r\nevent: writing\r\ndata: {\"chars\":1234}\r\n\r\n";
        break;
    }
  }
  return out;
}

void BM_ParseInMemory(benchmark::State& state) {
  const std::string text = turnStream();
  size_t frames = 0;
  for (auto _ : state) {
    lumeda::SseParser parser([&](const lumeda::SseFrame& f) {
      ++frames;
      benchmark::DoNotOptimize(f.data.data());
    });
    for (size_t at = 0; at < text.size(); at += 64) {
      parser.feed(std::string_view(text).substr(at, 64));
    }
    parser.finish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseInMemory)->Unit(benchmark::kMillisecond);

// The same stream made into chat events, as every turn reads it: the frames
// and then each frame's event (answer and thinking text, tool calls, other).
void BM_ParseIntoEvents(benchmark::State& state) {
  const std::string text = turnStream();
  size_t events = 0;
  for (auto _ : state) {
    lumeda::SseParser parser([&](const lumeda::SseFrame& f) {
      lumeda::ChatEvent event = lumeda::ChatEvent::of(f);
      ++events;
      benchmark::DoNotOptimize(&event);
    });
    for (size_t at = 0; at < text.size(); at += 64) {
      parser.feed(std::string_view(text).substr(at, 64));
    }
    parser.finish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseIntoEvents)->Unit(benchmark::kMillisecond);

void BM_WriteToOnFrame(benchmark::State& state) {
  lumeda::fake::FakeServer server;
  auto feed = std::make_shared<lumeda::fake::LiveFeed>();
  lumeda::fake::EventScript script;
  script.feed = feed;
  server.on("GET", "/api/chats/c1/follow", [&](const lumeda::fake::LoggedRequest&) {
    return lumeda::fake::Answer::sse(script);
  });
  lumeda::LumedaClient client(server.url());

  std::mutex m;
  std::condition_variable cv;
  size_t received = 0;
  std::chrono::steady_clock::time_point arrivedAt;
  auto reading = std::async(std::launch::async, [&] {
    client.stream("/api/chats/c1/follow", std::nullopt, {}, [&](const lumeda::SseFrame&) {
      auto now = std::chrono::steady_clock::now();
      std::lock_guard lock(m);
      arrivedAt = now;
      ++received;
      cv.notify_all();
    });
  });

  std::vector<double> micros;
  size_t sent = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    feed->push("event: chunk\r\ndata: {\"text\":\"x\"}\r\n\r\n");
    ++sent;
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, 5s, [&] { return received >= sent; })) {
      state.SkipWithError("a frame did not arrive");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(arrivedAt - start).count());
  }
  feed->finish();
  reading.wait_for(5s);
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
}
BENCHMARK(BM_WriteToOnFrame)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
