#include "goals/Goals.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "base/Formats.h"
#include "base/Regex.h"
#include "base/Text.h"
#include "render/Theme.h"

namespace lumeda {

namespace {

// No Unicode properties: \s is the six ASCII white-space characters and \d
// the ASCII digits, whatever the person pasted. "." stops at a line feed, so
// a reviewer's name is always on one line.
const Regex& pattern(int which) {
  static const Regex until("\\s+until\\s+", Regex::CASELESS);
  static const Regex max("\\s+max\\s+(\\d+)\\s*$", Regex::CASELESS);
  static const Regex reviewer("\\s+reviewer\\s+(.+?)\\s*$", Regex::CASELESS);
  static const Regex reviewerMax("^(.*?)\\s+max\\s+(\\d+)$", Regex::CASELESS);
  switch (which) {
    case 0: return until;
    case 1: return max;
    case 2: return reviewer;
    default: return reviewerMax;
  }
}

// A digit run that does not fit 32 bits counts as out of range, like 0 or 101.
int64_t digits(std::string_view run) {
  int32_t value = 0;
  auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
  if (error != std::errc() || end != run.data() + run.size()) return INT64_MAX;
  return value;
}

bool isQuote(char c) { return c == '"' || c == '\''; }

}  // namespace

GoalRequest Goals::parse(std::string_view text) {
  std::string s = Text::trim(text);
  auto until = pattern(0).search(s);
  if (!until) {
    throw std::invalid_argument(
        "Say when it is done: /goal <what> until <condition> [max <n>] [reviewer <model>]");
  }
  std::string goal = Text::trim(std::string_view(s).substr(0, until->start()));
  std::string rest = Text::trim(std::string_view(s).substr(until->end()));

  std::optional<int64_t> max;
  std::optional<std::string> reviewer;
  // Two rounds take the clauses off in either order; a value found later
  // replaces an earlier one, so the first clause typed wins a repeat.
  for (int round = 0; round < 2; ++round) {
    if (auto m = pattern(1).search(rest)) {
      max = digits(m->group(1));
      rest.resize(m->start());
    }
    if (auto m = pattern(2).search(rest)) {
      std::string r = m->str(1);
      if (auto inner = pattern(3).search(r)) {
        reviewer = inner->str(1);
        max = digits(inner->group(2));
      } else {
        reviewer = r;
      }
      rest.resize(m->start());
    }
  }
  if (goal.empty()) throw std::invalid_argument("What is the goal? /goal <what> until <condition>");
  if (Text::isBlank(rest)) {
    throw std::invalid_argument("When is it met? /goal <what> until <condition>");
  }
  if (max && (*max < 1 || *max > 100)) throw std::invalid_argument("max is between 1 and 100.");
  if (reviewer) {
    std::string trimmed = Text::trim(*reviewer);
    std::string_view r = trimmed;
    while (!r.empty() && isQuote(r.front())) r.remove_prefix(1);
    while (!r.empty() && isQuote(r.back())) r.remove_suffix(1);
    reviewer = std::string(r);
  }
  std::optional<int32_t> limit;
  if (max) limit = static_cast<int32_t>(*max);
  return GoalRequest(std::move(goal), Text::trim(rest), limit, std::move(reviewer));
}

std::string Goals::verdictLine(const GoalState& state, const Theme& theme) {
  std::string line = theme.accent("\u25C6 Goal");
  std::string of = state.maxIterations() ? std::to_string(*state.maxIterations()) : "\u221E";
  line += theme.muted(" \u00B7 iteration " + std::to_string(state.iteration()) + " of " + of +
                      " \u00B7 ");
  const std::string& status = state.status();
  if (status == "MET") {
    line += theme.success("met");
  } else if (status == "EXHAUSTED") {
    line += theme.danger("out of iterations");
  } else if (status == "RUNNING") {
    line += theme.warning("not met yet");
  } else if (status == "STOPPED") {
    line += theme.muted("stopped");
  } else {
    // One line whatever the server sends: its line breaks would split the row.
    line += theme.muted(Text::safe(Formats::oneLine(Text::lower(status))));
  }
  const auto& feedback = state.lastFeedback();
  if (feedback && !Text::isBlank(*feedback)) {
    line += theme.muted(" - ");
    line += Text::safe(Formats::oneLine(*feedback));
  }
  return line;
}

}  // namespace lumeda
