// Voice mode's two costs that run beside everything else: reading an answer
// aloud while it streams (Reading.push runs on the turn's thread for every
// chunk, so one push must stay short: p99 goal 2 ms on a 100 KB answer in
// 64-byte chunks), and listening to a silent room (the listening thread runs
// all the time voice mode is on: goal at most 3 % of a core, memory flat).
// LUMEDA_BENCH_LISTEN_SECONDS shortens the listening run (default 30).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "voice/Listener.h"
#include "voice/Microphone.h"
#include "voice/Reading.h"
#include "voice/Sound.h"

namespace {

using namespace lumeda;
using Clock = std::chrono::steady_clock;

std::string answer(size_t bytes) {
  const std::string block =
      "Here is a paragraph of an answer with **bold words**, `inline code` and a "
      "[link](https://example.com/docs). It goes on for a while, as answers do.\n\n"
      "- a list item that names a.txt\n- another one about b.txt\n\n"
      "```sh\nls -l\n```\n\n";
  std::string out;
  while (out.size() < bytes) out += block;
  out.resize(bytes);
  return out;
}

void BM_ReadingPush(benchmark::State& state) {
  const std::string text = answer(static_cast<size_t>(state.range(0)));
  std::vector<double> micros;
  for (auto _ : state) {
    Reading reading(
        "SENTENCE", [](const std::string&) { return Api::Audio{"x", "audio/wav"}; },
        [](const std::string&) { return Api::Audio{"x", "audio/wav"}; },
        [](const Pcm&) { return true; }, [] {},
        [](std::string_view, std::optional<std::string_view>) {
          return std::optional<Pcm>(Pcm{"\x01\x01", AudioFormat{24000, 1}});
        },
        [](const std::string&) {});
    for (size_t at = 64; at < text.size() + 64; at += 64) {
      const auto begun = Clock::now();
      reading.push(std::string_view(text).substr(0, std::min(at, text.size())), false);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begun).count());
    }
    reading.push(text, true);
    reading.stop();
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_ReadingPush)->Arg(10 << 10)->Arg(100 << 10)->Iterations(3)->Unit(benchmark::kMillisecond);

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double rssMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void BM_ListeningToSilence(benchmark::State& state) {
  const char* env = std::getenv("LUMEDA_BENCH_LISTEN_SECONDS");
  const int seconds = env ? std::max(1, std::atoi(env)) : 30;
  for (auto _ : state) {
    // A second of silence, then the recorded microphone's silence on and on.
    RecordingMicrophone microphone(Pcm{std::string(32000, '\0'), Sound::RECORDING}, nullptr);
    Listener listener([&] { return microphone.read(); },
                      [] {
                        return VoiceSettings(std::string("m"), std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, "SENTENCE");
                      },
                      false, [] { return false; }, [] { return false; }, [](std::string) {},
                      [] {}, [] {});
    std::thread listening([&] { listener.run(); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double rssBefore = rssMiB();
    const double cpuBefore = cpuSeconds();
    const auto begun = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - begun).count();
    state.counters["cpu_percent"] = 100.0 * (cpuSeconds() - cpuBefore) / wall;
    state.counters["rss_growth_MiB"] = rssMiB() - rssBefore;
    microphone.close();
    listening.join();
  }
}
BENCHMARK(BM_ListeningToSilence)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
