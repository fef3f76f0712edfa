// The words typed after /goal, and a goal's state as the server sends it.
// Reading the words either gives a request or fails with one of its four
// sentences for the person, never anything else: the goal and the condition
// are not blank, have no white space at either end and come from the words
// as typed; the goal holds no "until" between white space (the first one
// divides); max lies between 1 and 100; the reviewer has no quote at either
// end. Any state the server sends reads without failing, and its verdict
// line, without the Shell's colours, is one line free of control characters.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/Ansi.h"
#include "base/Json.h"
#include "base/Text.h"
#include "client/GoalApi.h"
#include "goals/Goals.h"
#include "render/Theme.h"

using lumeda::GoalRequest;
using lumeda::Goals;
using lumeda::Text;

namespace {

void fail(const char* what, int line) {
  std::fprintf(stderr, "fuzz_goal: %s does not hold (line %d)\n", what, line);
  std::abort();
}
#define check(ok) ((ok) ? (void)0 : fail(#ok, __LINE__))

bool knownSentence(std::string_view m) {
  return m == "Say when it is done: /goal <what> until <condition> [max <n>] [reviewer <model>]" ||
         m == "What is the goal? /goal <what> until <condition>" ||
         m == "When is it met? /goal <what> until <condition>" || m == "max is between 1 and 100.";
}

bool asciiWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// " until " with any ASCII white space around it, in any case.
bool holdsUntil(std::string_view s) {
  std::string lower = Text::lower(s);
  for (size_t at = lower.find("until"); at != std::string::npos; at = lower.find("until", at + 1)) {
    if (at > 0 && asciiWhite(lower[at - 1]) && at + 5 < lower.size() && asciiWhite(lower[at + 5]))
      return true;
  }
  return false;
}

bool quote(char c) { return c == '"' || c == '\''; }

void words(const std::string& typed) {
  try {
    GoalRequest r = Goals::parse(typed);
    check(!r.goal().empty() && Text::trim(r.goal()) == r.goal());
    check(!Text::isBlank(r.condition()) && Text::trim(r.condition()) == r.condition());
    check(typed.find(r.goal()) != std::string::npos);
    check(typed.find(r.condition()) != std::string::npos);
    check(!holdsUntil(r.goal()));
    if (r.max()) check(*r.max() >= 1 && *r.max() <= 100);
    if (r.reviewer()) {
      const std::string& v = *r.reviewer();
      check(v.empty() || (!quote(v.front()) && !quote(v.back())));
      check(typed.find(v) != std::string::npos);
    }
  } catch (const std::invalid_argument& e) {
    check(knownSentence(e.what()));
  }
}

bool oneCleanLine(std::string_view painted) {
  std::string plain = lumeda::Ansi::strip(painted);
  for (size_t i = 0; i < plain.size(); ++i) {
    auto c = static_cast<unsigned char>(plain[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c == 0xc2 && i + 1 < plain.size() && static_cast<unsigned char>(plain[i + 1]) < 0xa0)
      return false;
  }
  return Text::isValidUtf8(plain);
}

void state(const std::string& json) {
  static const lumeda::Theme theme(lumeda::Theme::Overrides{}, lumeda::ColourDepth::TRUE);
  lumeda::JsonNode node;
  try {
    node = lumeda::Json::parse(json);
  } catch (const lumeda::JsonParseError&) {
    return;
  }
  if (!node.is_object()) return;
  lumeda::GoalState s = lumeda::GoalApi::stateOf(node);
  check(oneCleanLine(Goals::verdictLine(s, theme)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    words(in.ConsumeRemainingBytesAsString());
  } else {
    state(in.ConsumeRemainingBytesAsString());
  }
  return 0;
}
