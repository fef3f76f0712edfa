// An answer's text made speakable and cut into the pieces read aloud, on any
// text the model writes:
// - making it speakable never fails and never makes it longer (every rule
//   puts something shorter in place of what it takes), leaves no table bar,
//   and keeps valid UTF-8 valid;
// - cutting, in each chunking mode, finished or not: every piece is trimmed
//   and not empty, the text used is a prefix of the text (all of it once the
//   answer is finished), and the pieces hold exactly what is not white space
//   in the text used, in order: nothing is skipped or read twice.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/Text.h"
#include "voice/Speakable.h"
#include "voice/SpeechChunker.h"

using lumeda::Speakable;
using lumeda::SpeechChunker;
using lumeda::Text;

namespace {

void fail(const char* what, int line) {
  std::fprintf(stderr, "fuzz_speech: %s does not hold (line %d)\n", what, line);
  std::abort();
}
#define check(ok) ((ok) ? (void)0 : fail(#ok, __LINE__))

// White space as Unicode has it: the White_Space code points.
bool white(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The text without its white space; the separators U+001C to U+001F, which
// the chunker also takes for white space, are left out too.
std::string solid(std::string_view s) {
  std::string out;
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp = Text::decode(s, pos);
    if (!white(cp) && !(cp >= 0x1C && cp <= 0x1F)) Text::append(out, cp);
  }
  return out;
}

void cut(const std::string& text, bool final, std::string_view mode) {
  SpeechChunker::Cut c = SpeechChunker::pieces(text, final, mode);
  const size_t total = Text::utf16Length(text);
  check(c.upTo >= 0 && static_cast<size_t>(c.upTo) <= total);
  if (final) check(static_cast<size_t>(c.upTo) == total);
  std::string joined;
  for (const std::string& p : c.parts) {
    check(!p.empty());
    check(SpeechChunker::trimmed(p) == p);
    joined += p;
  }
  const std::string used = Text::utf16Prefix(text, static_cast<size_t>(c.upTo));
  check(Text::utf16Length(used) == static_cast<size_t>(c.upTo));
  check(solid(joined) == solid(used));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool final = in.ConsumeBool();
  const std::string text = in.ConsumeRemainingBytesAsString();

  const std::string spoken = Speakable::of(text);
  check(spoken.size() <= text.size());
  check(spoken.find('|') == std::string::npos);
  if (!Text::isValidUtf8(text)) return 0;
  check(Text::isValidUtf8(spoken));

  for (std::string_view mode : {"SENTENCE", "PARAGRAPH", "WHOLE"}) {
    cut(text, final, mode);
    cut(spoken, final, mode);
  }
  return 0;
}
