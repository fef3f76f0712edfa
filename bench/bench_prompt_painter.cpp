// Every key typed at the prompt paints a frame: a long input of 2,000
// characters on 20 lines at 100 columns, with the 9 rows of the slash list
// under it. A key at the end should cost well under 50 µs and 200 bytes.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "session/PromptPainter.h"

namespace {

std::string rule(int width) {
  std::string out;
  for (int i = 0; i < width - 1; ++i) out += "─";
  return out;
}

std::string input() {
  std::string text;
  for (int line = 0; line < 20; ++line) {
    if (line) text += '\n';
    for (int i = 0; i < 99; ++i) text += static_cast<char>('a' + (line + i) % 26);
  }
  return text;
}

lumeda::PromptFrame frame(std::string text, size_t cursor) {
  lumeda::PromptFrame f;
  f.prompt = "\x1b[38;2;95;175;255m" + rule(100) + "\x1b[0m\n\x1b[38;2;95;175;255m› \x1b[0m";
  f.text = std::move(text);
  f.cursor = cursor;
  f.width = 100;
  f.room = 60;
  for (int i = 0; i < 9; ++i)
    f.under.push_back("\x1b[38;2;150;150;150m  /command" + std::to_string(i) +
                      "   what it does\x1b[0m");
  return f;
}

// Two frames that differ by one key, painted in turn.
void paintKeys(benchmark::State& state, bool atEnd) {
  const std::string text = input();
  // Mid-text: inside the eleventh line, so the rest of it moves right.
  const size_t at = atEnd ? text.size() : text.size() / 2 + 50;
  std::string longer = text;
  longer.insert(at, "x");
  const lumeda::PromptFrame without = frame(text, at);
  const lumeda::PromptFrame with = frame(longer, at + 1);
  lumeda::PromptPainter painter;
  painter.paint(without);
  size_t bytes = 0;
  size_t frames = 0;
  bool typed = false;
  for (auto _ : state) {
    std::string out = painter.paint(typed ? without : with);
    typed = !typed;
    bytes += out.size();
    ++frames;
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes_per_key"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(frames));
}

void BM_KeyAtTheEnd(benchmark::State& state) { paintKeys(state, true); }
void BM_KeyMidText(benchmark::State& state) { paintKeys(state, false); }

BENCHMARK(BM_KeyAtTheEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyMidText)->Unit(benchmark::kMicrosecond);

}  // namespace
