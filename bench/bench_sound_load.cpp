// The sound library's first load, which only voice mode pays: this program
// carries the library as `lumeda` does and has none beside it, so each
// process unpacks it beside its configuration (or finds it there) and opens
// it. Loading happens once per process, so every iteration runs in a child
// of its own: "fresh" with a new configuration folder each time (unpacked,
// written and opened), "unpacked" with the folder of the run before (compared
// byte for byte and opened). The counters are medians in ms: the preparation
// (finding or unpacking and opening the library with its own libraries), the
// first speaker check after it (the audio system started on SDL's dummy
// driver), and the child's whole CPU time (user + system).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "voice/Sound.h"

namespace {

using namespace lumeda;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Timing {
  double prepare = -1, speakers = -1;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One process's first load, with its configuration in `config`; nothing
// when the child failed. `cpu` gets the child's user + system time.
std::optional<Timing> firstLoad(const fs::path& config, double& cpu) {
  int pipe[2];
  if (::pipe(pipe) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe[0]);
    ::close(pipe[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(pipe[0]);
    ::setenv("LUMEDA_SHELL_CONFIG", (config / "lumeda-shell.json").c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    Timing t;
    const auto start = Clock::now();
    const bool ready = !Sound::prepare();
    const auto prepared = Clock::now();
    const bool answered = ready && !Sound::speakers();
    t.prepare = ms(prepared - start);
    t.speakers = ms(Clock::now() - prepared);
    if (ready && answered && ::write(pipe[1], &t, sizeof t) != sizeof t) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipe[1]);
  Timing t;
  const bool got = ::read(pipe[0], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
  ::close(pipe[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  if (!got) return std::nullopt;
  return t;
}

void firstLoads(benchmark::State& state, bool fresh) {
  char name[] = "/tmp/lumeda-bench-sound-XXXXXX";
  if (!::mkdtemp(name)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path dir = name;
  std::vector<double> prepare, speakers, cpu;
  int round = 0;
  double ignored = 0;
  // The unpacked case starts from a folder that already holds the library.
  if (!fresh && !firstLoad(dir / "kept", ignored)) state.SkipWithError("the sound library did not load");
  for (auto _ : state) {
    const fs::path config = fresh ? dir / ("fresh-" + std::to_string(round++)) : dir / "kept";
    double used = 0;
    std::optional<Timing> t = firstLoad(config, used);
    if (!t) {
      state.SkipWithError("the sound library did not load");
      break;
    }
    prepare.push_back(t->prepare);
    speakers.push_back(t->speakers);
    cpu.push_back(used);
    state.SetIterationTime(t->prepare / 1e3);
  }
  std::error_code gone;
  fs::remove_all(dir, gone);
  state.counters["prepare_ms"] = median(prepare);
  state.counters["speakers_ms"] = median(speakers);
  state.counters["child_cpu_ms"] = median(cpu);
}

void soundLoadFresh(benchmark::State& state) { firstLoads(state, true); }
void soundLoadUnpacked(benchmark::State& state) { firstLoads(state, false); }

BENCHMARK(soundLoadFresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(soundLoadUnpacked)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace
