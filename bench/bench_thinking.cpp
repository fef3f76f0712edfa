// A turn that thinks at length: the thinking arrives as many small events
// and goes through the interactive session's turn output to the live region,
// as in a real turn (the region shown, its batch delivered after each event).
// With details folded (the default) it should cost about what the same text
// sent as an answer costs (BM_FoldedOverAnswer's ratio, at most 1.2); unfolded,
// the preview is redrawn on every event and the closed block is laid out in
// full, and the cost must still grow in proportion to the text (the same
// bytes per second at every size, the complexity fit O(N)), never with its
// square.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Json.h"
#include "client/ChatEvent.h"
#include "client/LumedaClient.h"
#include "config/ConfigStore.h"
#include "render/LiveRegion.h"
#include "render/TurnRenderer.h"
#include "session/Interactive.h"
#include "tty/Terminal.h"
#include "tty/TtyInput.h"
#include "turns/Turns.h"
#include "NullTerminal.h"

namespace {

using namespace lumeda;

constexpr int COLUMNS = bench::NullTerminal::COLUMNS;
constexpr int ROWS = bench::NullTerminal::ROWS;
// 1 MiB in 16,000 events: about 66 bytes an event, as a model streams it.
constexpr size_t EVENT_BYTES = (1u << 20) / 16000 + 1;


// Prose with a paragraph break now and then, as a model thinks aloud.
std::string prose(size_t total) {
  const std::string sentence =
      "The person asks about the cache, so first I should look at how entries expire and "
      "whether the size limit is ever reached. ";
  std::string text;
  for (int i = 0; text.size() < total; ++i) text += i % 6 == 5 ? "\n\n" : sentence;
  text.resize(total);
  return text;
}

std::vector<ChatEvent> events(const std::string& text, const char* type) {
  std::vector<ChatEvent> out;
  for (size_t at = 0; at < text.size(); at += EVENT_BYTES) {
    JsonNode data = Json::obj();
    data["text"] = text.substr(at, EVENT_BYTES);
    out.push_back(ChatEvent::of(type, Json::write(data)));
  }
  return out;
}

// One turn's stream through a fresh session's turn output and region.
void turn(const std::vector<ChatEvent>& stream, bool unfolded) {
  auto terminal = std::make_shared<bench::NullTerminal>();
  auto store = std::make_shared<ConfigStore>("/nonexistent/lumeda-shell.json");
  auto client = std::make_shared<LumedaClient>("http://127.0.0.1:9");
  Interactive session(terminal, store, Config{}, client, Interactive::Wanted{});
  auto region = std::make_shared<LiveRegion>([t = terminal](const std::string& s) { t->write(s); },
                                             [] { return COLUMNS; }, true, session.theme(), true);
  session.setRegion(region);
  session.unfolded.store(unfolded);
  Turns turns(session);
  std::unique_ptr<TurnOutput> out = turns.output();
  TurnRenderer renderer(session.theme(), *out, "collapsed", session.links(),
                        [] { return int64_t{0}; });
  region->phase("model", "Waiting for the model");
  region->start(true, {});
  region->beginBatch();
  for (const ChatEvent& event : stream) {
    renderer.handle(event);
    region->deliver();
  }
  renderer.flush();
  region->endBatch();
  region->stop();
}

void run(benchmark::State& state, const char* type, bool unfolded) {
  const size_t total = static_cast<size_t>(state.range(0));
  const std::vector<ChatEvent> stream = events(prose(total), type);
  for (auto _ : state) turn(stream, unfolded);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
  state.SetComplexityN(static_cast<int64_t>(total));
  state.counters["events"] = static_cast<double>(stream.size());
}

int64_t threadNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The folded thinking's cost over the answer's, the two turns taken in turn
// on this thread's clock, so that a busy machine weighs on both alike.
void BM_FoldedOverAnswer(benchmark::State& state) {
  const size_t total = static_cast<size_t>(state.range(0));
  const std::string text = prose(total);
  const std::vector<ChatEvent> answer = events(text, "chunk");
  const std::vector<ChatEvent> thinking = events(text, "thinking");
  int64_t answerNanos = 0, thinkingNanos = 0;
  for (auto _ : state) {
    int64_t at = threadNanos();
    turn(answer, false);
    const int64_t between = threadNanos();
    turn(thinking, false);
    thinkingNanos += threadNanos() - between;
    answerNanos += between - at;
  }
  const double turns = static_cast<double>(state.iterations());
  state.counters["answer_ms"] = static_cast<double>(answerNanos) / 1e6 / turns;
  state.counters["folded_ms"] = static_cast<double>(thinkingNanos) / 1e6 / turns;
  state.counters["ratio"] = static_cast<double>(thinkingNanos) / static_cast<double>(answerNanos);
}

void BM_Answer(benchmark::State& state) { run(state, "chunk", false); }
void BM_ThinkingFolded(benchmark::State& state) { run(state, "thinking", false); }
void BM_ThinkingUnfolded(benchmark::State& state) { run(state, "thinking", true); }

BENCHMARK(BM_FoldedOverAnswer)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Answer)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThinkingFolded)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThinkingUnfolded)
    ->RangeMultiplier(2)
    ->Range(1 << 17, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
