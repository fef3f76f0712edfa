#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "config/ConfigStore.h"

namespace {

using lumeda::Config;
using lumeda::ConfigStore;

// A configuration with n theme members and n cookies, saved and loaded again:
// both must grow linearly with n.
void saveAndLoadLargeMaps(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Config big;
  for (int i = 0; i < n; ++i) {
    big.theme.put("member" + std::to_string(i), "#00ff00");
    big.cookies.put("cookie" + std::to_string(i), "v" + std::to_string(i));
  }
  std::filesystem::path file = std::filesystem::temp_directory_path() /
                               ("lumeda-bench-config-" + std::to_string(::getpid()) + ".json");
  ConfigStore store(file);
  for (auto _ : state) {
    store.save(big);
    benchmark::DoNotOptimize(store.load());
  }
  std::filesystem::remove(file);
  state.SetComplexityN(n);
}
BENCHMARK(saveAndLoadLargeMaps)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
