// Printing a resumed chat's history: 2,000 messages (about 1 MB of markdown
// with code blocks and tables) said into the transcript, the terminal's
// output going to /dev/null, beside rendering the same texts with the
// markdown renderer alone. The printer should cost at most about twice the
// renderer: it adds the thinking lines, the splitting and the session's
// printing of each line.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "client/LumedaClient.h"
#include "commands/ChatHistory.h"
#include "config/ConfigStore.h"
#include "render/Markdown.h"
#include "session/Interactive.h"
#include "tty/Terminal.h"
#include "tty/TtyInput.h"
#include "NullTerminal.h"

namespace {

using namespace lumeda;

constexpr int MESSAGES = 2000;
constexpr int COLUMNS = bench::NullTerminal::COLUMNS;


// About 1 KB of markdown: a heading, prose with inline styles, a code block
// and a small table.
std::string answer(int i) {
  const std::string n = std::to_string(i);
  return "## Step " + n + "\n\n" +
         "Here is **what changed** in `src/file" + n + ".cpp`, and *why* it matters for the "
         "build: the old loop read past the end of the buffer when the input was empty, so "
         "the [fix](https://lumeda.example/docs/" + n + ") checks the length first.\n\n"
         "```cpp\n"
         "for (size_t i = 0; i < input.size(); ++i) {\n"
         "  if (input[i] == '\\n') ++lines;\n"
         "  total += static_cast<int>(input[i]);\n"
         "}\n"
         "```\n\n"
         "| Case | Before | After |\n|---|---|---|\n"
         "| empty input | crash | 0 lines |\n"
         "| one line | 1 | 1 |\n"
         "| many lines | " + n + " | " + n + " |\n\n"
         "- the tests pass\n- the benchmark is unchanged\n- nothing else moved\n\n"
         "Next I would look at the **reader** as well: it copies every line twice before it "
         "splits them, and with long logs that shows. A `std::string_view` over the buffer "
         "would do, as long as the buffer outlives the views; see the notes in *docs/io.md* "
         "for the rules the project keeps about lifetimes.\n";
}

std::vector<Message> history() {
  std::vector<Message> messages;
  for (int i = 0; i < MESSAGES / 2; ++i) {
    messages.emplace_back("user", "Please look at step " + std::to_string(i) + " of the build",
                          std::nullopt, std::nullopt, std::nullopt);
    messages.emplace_back("assistant", answer(i), "Read the file, then the log.", 1200,
                          std::nullopt);
  }
  return messages;
}

struct Session {
  // Output is counted and dropped: what is measured is the printer, `say`
  // and the transcript, not the kernel's write (one per line on this path).
  std::shared_ptr<bench::NullTerminal> terminal =
      std::make_shared<bench::NullTerminal>(bench::NullTerminal::Output::DROPPED);
  std::unique_ptr<Interactive> session;

  Session() {
    auto store = std::make_shared<ConfigStore>("/nonexistent/lumeda-shell.json");
    auto client = std::make_shared<LumedaClient>("http://127.0.0.1:9");
    session = std::make_unique<Interactive>(terminal, store, Config{}, client,
                                            Interactive::Wanted{});
  }
};

void BM_PrintHistory(benchmark::State& state) {
  const std::vector<Message> messages = history();
  int64_t bytes = 0;
  for (const Message& m : messages) bytes += static_cast<int64_t>(m.content().size());
  Session s;
  for (auto _ : state) {
    auto blocks = ChatHistory::printHistory(*s.session, messages);
    benchmark::DoNotOptimize(blocks);
    benchmark::DoNotOptimize(s.terminal->written);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PrintHistory)->Unit(benchmark::kMillisecond);

void BM_MarkdownAlone(benchmark::State& state) {
  const std::vector<Message> messages = history();
  int64_t bytes = 0;
  for (const Message& m : messages) bytes += static_cast<int64_t>(m.content().size());
  Session s;
  for (auto _ : state) {
    Markdown markdown(s.session->theme(), [] { return COLUMNS; }, s.session->links());
    for (const Message& m : messages) {
      std::string rendered = markdown.render(m.content());
      benchmark::DoNotOptimize(rendered);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_MarkdownAlone)->Unit(benchmark::kMillisecond);

}  // namespace
