// The slash list is computed at every redisplay while a command name is
// typed: its choices (the command table and the cached skills) and its
// rows, for each prefix of "/review-notes" with 2,000 skills in the cache.
// The goal is well under 100 µs per key press. A hint for a pasted name of a
// megabyte must cost nothing (under 10 µs).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "client/LumedaClient.h"
#include "config/ConfigStore.h"
#include "commands/CommandTable.h"
#include "config/SlashCommands.h"
#include "session/Interactive.h"
#include "tty/FakeTerminal.h"

namespace {

using namespace lumeda;

struct Session {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "lumeda-bench-slash";
  std::shared_ptr<FakeTerminal> terminal = std::make_shared<FakeTerminal>(40, 120);
  std::shared_ptr<LumedaClient> client = std::make_shared<LumedaClient>("http://127.0.0.1:9");
  std::unique_ptr<Interactive> session;

  Session() {
    std::filesystem::create_directories(dir);
    session = std::make_unique<Interactive>(terminal,
                                            std::make_shared<ConfigStore>(dir / "lumeda-shell.json"),
                                            Config{}, client, Interactive::Wanted{});
    session->setSlashTable(CommandTable::slash());
    session->setConversation(std::make_shared<Conversation>(
        session->api(), Workspace("w1", "Home", "$"), Agent("a1", "Coder", std::nullopt, true, {}, {}),
        "ask"));
    std::vector<Skill> skills;
    const char* stems[] = {"review", "release", "refactor", "summarise", "translate", "plan"};
    for (int i = 0; i < 2000; ++i)
      skills.emplace_back(std::string(stems[i % 6]) + "-notes-" + std::to_string(i), "Skill",
                          std::nullopt, "Team", std::nullopt);
    skills.emplace_back("review-notes", "Review notes", std::nullopt, "Team", std::nullopt);
    session->cachedSkills.set(std::move(skills));
  }
  ~Session() {
    session.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// Every prefix of "/review-notes" in turn, one per iteration.
void BM_SlashListPerKey(benchmark::State& state) {
  Session s;
  const std::string typed = "/review-notes";
  size_t rows = 0;
  size_t at = 1;
  for (auto _ : state) {
    const std::string prefix = typed.substr(0, at);
    at = at == typed.size() ? 1 : at + 1;
    std::vector<Completion> choices = s.session->slashChoices(prefix);
    if (!choices.empty()) rows += s.session->slashRows(choices, 0, "Enter runs").size();
  }
  benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_SlashListPerKey)->Unit(benchmark::kMicrosecond);

// The worst key: "/r" matches every "review" and "release" and "refactor" skill.
void BM_SlashListForR(benchmark::State& state) {
  Session s;
  for (auto _ : state) {
    std::vector<Completion> choices = s.session->slashChoices(std::string("/r"));
    benchmark::DoNotOptimize(s.session->slashRows(choices, 0, "Enter runs"));
  }
}
BENCHMARK(BM_SlashListForR)->Unit(benchmark::kMicrosecond);

void BM_NearestOfAPastedName(benchmark::State& state) {
  const std::string pasted(1 << 20, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(CommandTable::slash().parser().nearest(pasted));
}
BENCHMARK(BM_NearestOfAPastedName);

void BM_NearestOfATypo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CommandTable::slash().parser().nearest("lmda-web-agnet-setings"));
}
BENCHMARK(BM_NearestOfATypo);

}  // namespace
