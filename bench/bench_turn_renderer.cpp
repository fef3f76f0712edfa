// Turn renderer throughput: an answer streamed as many chunk events, at
// several sizes. The work per chunk must follow the new text only, so the
// time per byte stays flat as the answer grows (the complexity fit reads
// O(N)). Two shapes: ordinary prose with line breaks, and one long line that
// never ends until the answer does (the case a rescan would make quadratic).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/Json.h"
#include "client/ChatEvent.h"
#include "render/Links.h"
#include "render/Theme.h"
#include "render/TurnRenderer.h"

namespace {

using namespace lumeda;

class Sink : public TurnOutput {
 public:
  void line(const std::string& text) override { bytes += text.size() + 1; }
  void phase(const std::string&, const std::string&) override { ++phases; }
  void thinking(std::optional<std::string_view>) override {}
  int32_t width() override { return 100; }

  size_t bytes = 0;
  size_t phases = 0;
};

// `total` bytes of answer cut into `events` chunk events.
std::vector<ChatEvent> chunks(size_t total, size_t events, bool lineBreaks) {
  const std::string prose =
      "Cats are the most popular pet in many places, and **dogs** come a close second. "
      "See [the survey](https://example.com/survey) and `notes.md` for more.\n";
  std::string text;
  while (text.size() < total) {
    if (lineBreaks) {
      text += prose;
    } else {
      text += "word ";
    }
  }
  text.resize(total);
  std::vector<ChatEvent> out;
  size_t piece = (total + events - 1) / events;
  for (size_t at = 0; at < text.size(); at += piece) {
    JsonNode data = Json::obj();
    data["text"] = text.substr(at, piece);
    out.push_back(ChatEvent::of("chunk", Json::write(data)));
  }
  return out;
}

void run(benchmark::State& state, bool lineBreaks) {
  const size_t total = static_cast<size_t>(state.range(0));
  // 10,000 events for 1 MB, the same piece size at every answer size.
  const size_t events = std::max<size_t>(1, total / 100);
  const std::vector<ChatEvent> stream = chunks(total, events, lineBreaks);
  Theme theme({}, ColourDepth::INDEXED);
  for (auto _ : state) {
    Sink sink;
    TurnRenderer renderer(theme, sink, "collapsed", Links(true, "https://srv.test"),
                          [] { return int64_t{0}; });
    for (const auto& event : stream) renderer.handle(event);
    renderer.flush();
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
  state.SetComplexityN(static_cast<int64_t>(total));
  state.counters["events"] = static_cast<double>(events);
}

void BM_ProseInChunks(benchmark::State& state) { run(state, true); }
void BM_OneLongLineInChunks(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_ProseInChunks)
    ->RangeMultiplier(2)
    ->Range(128 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_OneLongLineInChunks)
    ->RangeMultiplier(2)
    ->Range(128 << 10, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
