// Gathering a large change for /review: 30 MB of tracked changes in 3,000
// files and 500 untracked files of 200 KB, beside a shell script that runs
// the same git commands and reads the same files. The counter "ratio" is
// gather's wall time over the script's, "gather_s" and "script_s" each one's
// mean wall time; "peak_mb" the process's peak resident memory after the runs.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "review/Review.h"

namespace {

namespace fs = std::filesystem;

struct BigRepo {
  fs::path root;
  BigRepo() {
    char pattern[] = "/tmp/lumeda-bench-review-XXXXXX";
    root = fs::path(::mkdtemp(pattern)) / "repo";
    fs::create_directories(root / "src");
    fs::create_directories(root / "new");
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_AUTHOR_NAME", "Bench", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "bench@example.test", 1);
    ::setenv("GIT_COMMITTER_NAME", "Bench", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "bench@example.test", 1);
    // Each tracked file: 100 lines committed, then every line rewritten, so
    // the diff holds about 10 KB per file.
    std::string line(48, 'a');
    for (int f = 0; f < 3000; ++f) write(root / "src" / (std::to_string(f) + ".txt"), line, 100);
    run("git init -q -b main && git add -A && git commit -q -m base");
    std::string changed(48, 'b');
    for (int f = 0; f < 3000; ++f) write(root / "src" / (std::to_string(f) + ".txt"), changed, 100);
    std::string wide(99, 'c');
    for (int f = 0; f < 500; ++f) write(root / "new" / (std::to_string(f) + ".txt"), wide, 2000);
  }
  ~BigRepo() { fs::remove_all(root.parent_path()); }
  static void write(const fs::path& p, const std::string& line, int lines) {
    std::ofstream out(p, std::ios::binary);
    for (int i = 0; i < lines; ++i) out << line << i % 10 << "\n";
  }
  void run(const std::string& script) const {
    // Braces: every command's output is dropped, not only the last one's.
    std::string command = "cd '" + root.string() + "' && { " + script + "; } >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::abort();
  }
};

const BigRepo& repo() {
  static BigRepo r;
  return r;
}

double seconds(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GatherBesideGit(benchmark::State& state) {
  const BigRepo& r = repo();
  const std::string script =
      "git -c core.quotepath=off --no-pager rev-parse --show-toplevel && "
      "git -c core.quotepath=off --no-pager rev-parse --verify --quiet HEAD && "
      "git -c core.quotepath=off --no-pager diff --no-color --no-ext-diff HEAD && "
      "git -c core.quotepath=off --no-pager ls-files --others --exclude-standard -z && "
      "cat new/*.txt";
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours += seconds([&] {
      lumeda::ReviewDiff diff = lumeda::Review::gather({}, r.root);
      benchmark::DoNotOptimize(diff);
    });
    theirs += seconds([&] { r.run(script); });
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["ratio"] = ours / theirs;
  state.counters["gather_s"] = ours / static_cast<double>(state.iterations());
  state.counters["script_s"] = theirs / static_cast<double>(state.iterations());
  state.counters["peak_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_GatherBesideGit)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
