// Markdown render throughput: prose, tables, and the inputs that would show a
// quadratic rescan (one long line arriving in small pieces, one long link
// label). Each runs at several sizes; linear work keeps MB/s flat.

#include <benchmark/benchmark.h>

#include <string>

#include "render/Links.h"
#include "render/Markdown.h"
#include "render/Theme.h"

namespace {

using namespace lumeda;

std::string prose(size_t bytes) {
  const std::string block =
      "## A section heading\n"
      "Some ordinary prose with **bold words**, *italic words* and `inline code`, and a link to "
      "[the documentation](https://example.com/docs/page) plus a bare https://example.org/path.\n"
      "- a bullet item with `/etc/hosts` in it\n"
      "- [x] a finished task\n"
      "1) a numbered item\n"
      "> a quoted line that goes on for a while to be realistic\n"
      "\n"
      "```cpp\n"
      "int main() { return 0; }\n"
      "```\n";
  std::string out;
  while (out.size() < bytes) out += block;
  return out;
}

std::string tables(size_t bytes) {
  const std::string table =
      "| Name | Size | Changed | Notes |\n"
      "|:-----|-----:|:-------:|-------|\n"
      "| `src/main.cpp` | 1204 | yes | the entry point, [docs](/docs/main) |\n"
      "| README.md | 88 | no | a rather longer note that will need wrapping when narrow |\n"
      "| a\\|b | 7 | no | **bold** and *it* |\n"
      "\n";
  std::string out;
  while (out.size() < bytes) out += table;
  return out;
}

struct Fixture {
  Theme theme{{}, ColourDepth::INDEXED};
  Markdown md{theme, [] { return 100; }, Links(true, "https://srv.io")};
};

void renderWhole(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    Fixture f;
    benchmark::DoNotOptimize(f.md.render(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// `from`: the size from which a long line is given out in pieces (0: never).
void feedInPieces(benchmark::State& state, const std::string& text, size_t piece,
                  size_t from = 0) {
  for (auto _ : state) {
    Fixture f;
    f.md.piecesFrom(from);
    for (size_t i = 0; i < text.size(); i += piece)
      benchmark::DoNotOptimize(f.md.feed(std::string_view(text).substr(i, piece)));
    benchmark::DoNotOptimize(f.md.finish());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

size_t sizeOf(const benchmark::State& state) { return static_cast<size_t>(state.range(0)) << 10; }

void BM_Prose(benchmark::State& state) { renderWhole(state, prose(sizeOf(state))); }
void BM_Tables(benchmark::State& state) { renderWhole(state, tables(sizeOf(state))); }

void BM_ProseStreamed(benchmark::State& state) { feedInPieces(state, prose(sizeOf(state)), 10); }

void BM_SingleLineTenBytePieces(benchmark::State& state) {
  std::string line;
  while (line.size() < sizeOf(state)) line += "word **bold** *it* `code` [l](http://x.io) ";
  feedInPieces(state, line, 10);
}

// The same line given out in pieces as it arrives, as print mode does, and
// one whose opening backquote is never closed, so no piece can be cut.
void BM_SingleLineInPieces(benchmark::State& state) {
  std::string line;
  while (line.size() < sizeOf(state)) line += "word **bold** *it* `code` [l](http://x.io) ";
  feedInPieces(state, line, 10, Markdown::LONG_LINE);
}

void BM_UnclosedCodeLineInPieces(benchmark::State& state) {
  std::string line = "`";
  while (line.size() < sizeOf(state)) line += "word **bold** *it* [l](http://x.io) ";
  feedInPieces(state, line, 10, Markdown::LONG_LINE);
}

void BM_LinkLabel(benchmark::State& state) {
  renderWhole(state, "[" + std::string(sizeOf(state), 'a') + "](https://example.com)");
}

void BM_UnclosedBrackets(benchmark::State& state) {
  renderWhole(state, std::string(sizeOf(state), '['));
}

}  // namespace

BENCHMARK(BM_Prose)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tables)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProseStreamed)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleLineTenBytePieces)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleLineInPieces)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedCodeLineInPieces)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkLabel)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedBrackets)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
