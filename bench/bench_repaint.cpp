// A repaint replays the whole view (up to 20,000 transcript lines) in one
// synchronized-output frame. It should cost about what building those bytes
// and writing them once costs, in a few writes, never one per line. Both
// write to /dev/null; the "writes" counter is the writes of one repaint.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "client/LumedaClient.h"
#include "config/ConfigStore.h"
#include "render/LiveRegion.h"
#include "session/Interactive.h"
#include "tty/Screen.h"
#include "tty/Terminal.h"
#include "tty/TtyInput.h"
#include "NullTerminal.h"

namespace {

using namespace lumeda;

constexpr int LINES = 20000;
constexpr int COLUMNS = bench::NullTerminal::COLUMNS;
constexpr int ROWS = bench::NullTerminal::ROWS;

// Lines of mixed length with some colour, as a conversation holds them.
std::string lineNumber(const Theme& theme, int i) {
  std::string text = theme.muted("·") + " line " + std::to_string(i) + " ";
  const int words = 3 + i % 17;
  for (int w = 0; w < words; ++w) text += (w % 4 == 0 ? theme.accent("word") : "word") + " ";
  return text;
}

struct Session {
  std::shared_ptr<bench::NullTerminal> terminal = std::make_shared<bench::NullTerminal>();
  std::unique_ptr<Interactive> session;

  Session() {
    auto store = std::make_shared<ConfigStore>("/nonexistent/lumeda-shell.json");
    auto client = std::make_shared<LumedaClient>("http://127.0.0.1:9");
    session = std::make_unique<Interactive>(terminal, store, Config{}, client,
                                            Interactive::Wanted{});
    session->screen()->openStatus();
    auto t = terminal;
    session->setRegion(std::make_shared<LiveRegion>(
        [t](const std::string& s) { t->write(s); }, [] { return COLUMNS; }, true,
        session->theme(), true));
    for (int i = 0; i < LINES; ++i) session->transcript.add(lineNumber(session->theme(), i), View::BOTH, "");
    session->welcomeLines = 3;
  }
};

void BM_Repaint20000Lines(benchmark::State& state) {
  Session s;
  int64_t writes = 0;
  for (auto _ : state) {
    const int64_t before = s.terminal->writes.load();
    s.session->repaint();
    writes = s.terminal->writes.load() - before;
  }
  state.counters["writes"] = static_cast<double>(writes);
}
BENCHMARK(BM_Repaint20000Lines)->Unit(benchmark::kMillisecond);

// The same bytes built from the transcript and written in one piece.
void BM_BuildAndWriteOnce(benchmark::State& state) {
  Session s;
  for (auto _ : state) {
    std::vector<std::string> lines = s.session->transcript.lines(false, "");
    std::string out = "\x1b[H";
    for (const std::string& line : lines) out.append(line).append("\r\n");
    [[maybe_unused]] ssize_t n = ::write(s.terminal->fd(), out.data(), out.size());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BuildAndWriteOnce)->Unit(benchmark::kMillisecond);

}  // namespace
