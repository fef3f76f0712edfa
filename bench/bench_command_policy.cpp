#include <benchmark/benchmark.h>

#include <string>

#include "config/CommandRules.h"
#include "localcmd/CommandPolicy.h"
#include "proc/TailBuffer.h"

namespace {

using lumeda::CommandPolicy;
using lumeda::CommandRules;

// One decision against the default ask list plus a few allow and deny rules.
void decide(benchmark::State& state) {
  CommandPolicy policy(CommandRules({"^git\\s+status\\b", "^ls\\b", "^npm\\s+test\\b"},
                                    CommandRules::DEFAULT_ASK(), {"\\bcurl\\b.*\\|\\s*sh\\b"}));
  std::string command = "npm test -- --watch=false && git status --short; echo done";
  for (auto _ : state) benchmark::DoNotOptimize(policy.decide(command, false, "auto"));
}
BENCHMARK(decide);

void decideLongCommand(benchmark::State& state) {
  CommandPolicy policy{CommandRules()};
  std::string command = "echo " + std::string(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(policy.decide(command, false, "auto"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(decideLongCommand)->Arg(1000)->Arg(100000);

// A chatty command: 8 KiB pieces into a 30,000-unit tail.
void tailBuffer(benchmark::State& state) {
  std::string piece(8192, 'a');
  for (auto _ : state) {
    lumeda::TailBuffer buffer(30000);
    for (int i = 0; i < 128; ++i) buffer.append(piece.data(), piece.size());
    benchmark::DoNotOptimize(buffer.text());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 128 * 8192);
}
BENCHMARK(tailBuffer);

}  // namespace
