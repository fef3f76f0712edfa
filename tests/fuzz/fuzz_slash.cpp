// The slash-command table, completion and the slash rows on any line:
// - nothing throws (but the model listing, which this fake never fails);
// - a parsed line names a command of the table, never an alias;
// - an unknown name is no name of the table, and a nearest name is a command;
// - `words` never gives an empty word but the last;
// - every proposal starts with the word being typed, ignoring case;
// - a slash row without its colour sequences holds no control character.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/CommandTable.h"
#include "config/SlashCommands.h"
#include "render/Theme.h"
#include "session/Completions.h"
#include "session/SlashRows.h"

using lumeda::Completion;
using lumeda::Completions;
using lumeda::CompletionSources;
using lumeda::SlashCommands;
using lumeda::SlashRows;

namespace {

// Sources whose lists come from the input.
struct InputSources : CompletionSources {
  std::vector<std::string> names;
  std::optional<std::string> mark;
  int32_t number = 0;

  std::vector<std::string> agents() override { return names; }
  std::vector<std::string> chats() override { return names; }
  std::vector<std::string> efforts() override { return names; }
  std::vector<std::string> files(std::string_view prefix) override {
    std::vector<std::string> out;
    for (const std::string& n : names) out.push_back(std::string(prefix) + n);
    return out;
  }
  int32_t links() override { return number; }
  std::optional<std::string> marker() override { return mark; }
  std::vector<std::string> models() override { return names; }
  std::vector<std::string> refs() override { return names; }
  std::shared_ptr<const std::vector<std::string>> skills() override {
    return std::make_shared<const std::vector<std::string>>(names);
  }
  int32_t subagents() override { return number; }
  std::vector<std::string> workspaces() override { return names; }
  int32_t attached() override { return number; }
};

const lumeda::SlashTable& table = lumeda::CommandTable::slash();
const lumeda::SlashCommands& known = table.parser();

bool isCommand(std::string_view name) {
  return std::any_of(known.commands().begin(), known.commands().end(),
                     [&](const auto& c) { return c.name == name; });
}

void fail(const char* what) {
  (void)what;
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const lumeda::Theme theme(lumeda::Theme::Overrides{}, lumeda::ColourDepth::TRUE);
  FuzzedDataProvider in(data, size);
  auto sources = std::make_shared<InputSources>();
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, 12);
  for (size_t i = 0; i < count; ++i) sources->names.push_back(in.ConsumeRandomLengthString(24));
  if (in.ConsumeBool()) sources->mark = in.ConsumeRandomLengthString(3);
  sources->number = in.ConsumeIntegralInRange<int32_t>(-2, 40);
  const int32_t selected = in.ConsumeIntegralInRange<int32_t>(-3, 60);
  const std::string line = in.ConsumeRemainingBytesAsString();

  if (auto slash = known.parse(line)) {
    if (!isCommand(slash->name)) fail("parsed to no command");
    if (slash->argument && slash->argument->empty()) fail("an empty argument");
  }
  if (auto name = known.unknown(line)) {
    if (known.isName(SlashCommands::caseless(*name))) fail("a known name as unknown");
    if (auto near = known.nearest(*name); near && !isCommand(*near))
      fail("nearest is no command");
  }
  if (auto near = known.nearest(line); near && !isCommand(*near)) fail("nearest");
  if (line.size() < 4096) SlashCommands::distance(line, "lmda-web-agent-settings");

  const std::vector<std::string> words = Completions::words(line);
  if (words.empty()) fail("no words");
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i].empty()) fail("an empty word before the last");

  Completions completions(sources, table);
  const std::vector<Completion> made = completions.complete(line);
  for (const Completion& c : made)
    if (!SlashCommands::startsCaseless(c.value, words.back())) fail("a proposal off the word");

  if (!made.empty()) {
    for (const std::string& row : SlashRows::rows(theme, made, selected, "Enter runs")) {
      for (char c : lumeda::stripAnsi(row))
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) fail("a control character");
    }
  }
  return 0;
}
