// The command policy on any rules, command, danger mark and mode: building
// it and deciding never throw, and the verdict keeps the person in control.
// - Every configured pattern is either a rule or one problem sentence.
// - A deny rule that finds the command denies it, whatever else matches.
// - Outside "auto" mode nothing runs without asking.
// - In "auto" mode a command that chains or nests others (";", "&", "|", a
//   line end, "(", a backquote, "$(") and that raises privileges or is marked
//   dangerous is never run on an allow rule alone.
// - The rule named in a decision is one of the configured rules of its kind.
// - A word "sudo" (in any case) put anywhere between separators a shell
//   splits at is never run in "auto" mode without an allow rule.
// - A proposed allow rule compiles and finds the command it was made for, and
//   an escaped text matches exactly itself.
// Runaway matching shows as a time-out of the fuzzer.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/Regex.h"
#include "base/Text.h"
#include "config/CommandRules.h"
#include "localcmd/CommandPolicy.h"

using lumeda::CommandPolicy;
using lumeda::CommandRules;
using lumeda::Decision;
using lumeda::Regex;
using lumeda::RegexError;
using lumeda::Text;
using lumeda::Verdict;

namespace {

std::vector<std::string> patterns(FuzzedDataProvider& in) {
  std::vector<std::string> out;
  size_t count = in.ConsumeIntegralInRange<size_t>(0, 3);
  for (size_t i = 0; i < count; ++i) out.push_back(in.ConsumeRandomLengthString(48));
  return out;
}

bool holds(const std::vector<std::string>& list, const std::string& rule) {
  return std::find(list.begin(), list.end(), rule) != list.end();
}

bool chainsOrNests(std::string_view command) {
  return command.find_first_of(";&|\n(`") != std::string_view::npos ||
         command.find("$(") != std::string_view::npos;
}

// Whether a rule finds the command; nothing when the match limit ends it.
std::optional<bool> finds(const Regex& rule, std::string_view command) {
  try {
    return rule.contains(command);
  } catch (const RegexError&) {
    return std::nullopt;
  }
}

bool problemShape(const std::string& problem) {
  return (problem.starts_with("commands.deny[") || problem.starts_with("commands.ask[") ||
          problem.starts_with("commands.allow[")) &&
         problem.ends_with("); it is skipped.");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  uint8_t flags = in.ConsumeIntegral<uint8_t>();
  bool dangerous = flags & 1;
  static const char* const kModes[] = {"auto", "ask", "plan"};
  std::string mode = (flags >> 1) % 4 < 3 ? kModes[(flags >> 1) % 4] : in.ConsumeRandomLengthString(8);
  std::vector<std::string> deny = patterns(in);
  // Often the default ask patterns, which every person starts with.
  std::vector<std::string> ask = (flags & 8) ? CommandRules::DEFAULT_ASK() : patterns(in);
  std::vector<std::string> allow = patterns(in);
  std::string command = in.ConsumeRemainingBytesAsString();

  CommandPolicy policy(CommandRules(allow, ask, deny));
  if (policy.problems().size() + policy.deny().size() + policy.ask().size() +
          policy.allow().size() !=
      deny.size() + ask.size() + allow.size())
    abort();
  for (const std::string& p : policy.problems())
    if (!problemShape(p)) abort();

  Decision d = policy.decide(command, dangerous, mode);
  switch (d.verdict) {
    case Verdict::DENY:
      if (!d.rule || !holds(deny, *d.rule) || d.why != "Your rules forbid this command.") abort();
      break;
    case Verdict::ASK:
      if (d.rule && (!holds(ask, *d.rule) || d.why != "It matches your ask rule " + *d.rule))
        abort();
      break;
    case Verdict::RUN:
      if (mode != "auto") abort();
      if (d.rule && (!holds(allow, *d.rule) || d.why != "Your allow rule " + *d.rule)) abort();
      if (chainsOrNests(command) && (dangerous || CommandPolicy::elevates(command))) abort();
      if (!d.rule && (dangerous || CommandPolicy::elevates(command))) abort();
      break;
  }
  for (const auto& rule : policy.deny())
    if (finds(*rule.second, command).value_or(false) && d.verdict != Verdict::DENY) abort();

  // The same command with an elevating word placed somewhere in it.
  static constexpr std::string_view kSplits = " ;&|'\"`(){}=\n";
  size_t at = command.empty() ? 0 : flags % (command.size() + 1);
  std::string word = (flags & 16) ? "SuDo" : "sudo";
  std::string hidden = command.substr(0, at) + kSplits[flags % kSplits.size()] + word +
                       kSplits[(flags >> 3) % kSplits.size()] + command.substr(at);
  CommandPolicy strict(CommandRules({}, ask, deny));
  if (!CommandPolicy::elevatingWord(hidden)) abort();
  if (strict.decide(hidden, dangerous, mode).verdict == Verdict::RUN) abort();

  // Agents send commands in JSON, so they arrive as valid UTF-8.
  if (!Text::isValidUtf8(command)) return 0;
  std::string proposal = CommandPolicy::proposePattern(command);
  CommandPolicy kept(CommandRules({proposal}, {}, {}));
  if (!kept.problems().empty() || kept.allow().size() != 1) abort();
  if (!finds(*kept.allow()[0].second, Text::trim(command)).value_or(true)) abort();
  std::string escaped = CommandPolicy::escape(command);
  try {
    if (!Regex(escaped).matches(command)) abort();
  } catch (const RegexError&) {
    abort();
  }
  return 0;
}
