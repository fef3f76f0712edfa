// A redraw of the live region every 100 ms rebuilds its rows from scratch,
// thinking preview included; this measures one composition and one clip.

#include <benchmark/benchmark.h>

#include <string>

#include "render/LiveRegion.h"
#include "render/Theme.h"

namespace {

std::string thought(size_t chars) {
  std::string text;
  while (text.size() < chars) {
    text += "The agent weighs another option and writes a little more about it";
    text += text.size() % 7 == 0 ? "\n" : " ";
  }
  return text;
}

void BM_RedrawWithThinking(benchmark::State& state) {
  lumeda::Theme theme({}, lumeda::ColourDepth::TRUE);
  size_t written = 0;
  lumeda::LiveRegion region([&](const std::string& s) { written += s.size(); },
                            [] { return 120; }, true, theme, true);
  region.phase("thinking", "Thinking");
  region.thinking(thought(static_cast<size_t>(state.range(0))));
  region.start();
  for (auto _ : state) region.tick();
  benchmark::DoNotOptimize(written);
  region.stop();
}
BENCHMARK(BM_RedrawWithThinking)->Arg(1000)->Arg(20000)->Arg(200000);

void BM_ClipColouredLine(benchmark::State& state) {
  lumeda::Theme theme({}, lumeda::ColourDepth::TRUE);
  std::string line;
  for (int i = 0; i < 40; ++i) line += theme.accent("word") + " " + theme.muted("hint") + " ";
  for (auto _ : state) benchmark::DoNotOptimize(lumeda::LiveRegion::clip(line, 100));
}
BENCHMARK(BM_ClipColouredLine);

}  // namespace
