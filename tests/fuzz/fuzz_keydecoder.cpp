// The key decoder on any characters with any pauses between them (what a
// person, a slow line or a paste types into a picker or the thinking page):
// - nothing typed is lost or made up: the keys, each written back as ESC and
//   its sequence or as its character, give exactly what was typed;
// - a plain key has no sequence; a sequence given without a pause ends with a
//   character that ends sequences and holds none before that, past the first
//   character after ESC;
// - the decoder asks for a wait exactly while something is pending, and a
//   wait as long as it asked gives what is pending;
// - readKey, reading the same characters with the same pauses, gives the
//   same keys one by one, and the reader's own failure once nothing is left.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Text.h"
#include "tty/KeyDecoder.h"

using lumeda::Key;
using lumeda::KeyDecoder;
using lumeda::KeyRead;

namespace {

void fail(const char* what, int line) {
  std::fprintf(stderr, "fuzz_keydecoder: %s does not hold (line %d)\n", what, line);
  std::abort();
}
#define check(ok) ((ok) ? (void)0 : fail(#ok, __LINE__))

// One step of the input: a character, or a pause of some milliseconds.
struct Step {
  bool pause = false;
  int32_t value = 0;
};

constexpr int32_t kEnded = -2;  // what the reader gives once the input is over

std::vector<int32_t> codePoints(const std::string& text) {
  std::vector<int32_t> out;
  size_t pos = 0;
  while (pos < text.size()) out.push_back(static_cast<int32_t>(lumeda::Text::decode(text, pos)));
  return out;
}

// Written back: ESC and the sequence's characters, or the character.
std::vector<int32_t> writtenBack(const std::vector<Key>& keys) {
  std::vector<int32_t> out;
  for (const Key& k : keys) {
    out.push_back(k.code);
    if (k.code == Key::ESC)
      for (int32_t c : codePoints(k.sequence)) out.push_back(c);
  }
  return out;
}

int32_t character(FuzzedDataProvider& in) {
  // Mostly the characters of escape sequences, sometimes any code point
  // (surrogates excepted, which the terminal's reader never gives).
  static constexpr char kCommon[] = "\x1b\x1b[O1;~ABCDHFPQRSabz09\x7f\r\t";
  uint8_t pick = in.ConsumeIntegral<uint8_t>();
  if (pick < 200) return static_cast<unsigned char>(kCommon[pick % (sizeof kCommon - 1)]);
  int32_t c = in.ConsumeIntegralInRange<int32_t>(0, 0x10FFFF);
  return (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool letters = in.ConsumeBool();
  const KeyDecoder::Ends ends = letters ? KeyDecoder::letterEnds : KeyDecoder::asciiEnds;
  std::vector<Step> steps;
  std::vector<int32_t> typed;
  while (in.remaining_bytes() > 0 && steps.size() < 400) {
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) {
      steps.push_back({true, in.ConsumeIntegralInRange<int32_t>(0, 60)});
    } else {
      steps.push_back({false, character(in)});
      typed.push_back(steps.back().value);
    }
  }

  std::vector<Key> keys;
  bool byTimeout = false;
  KeyDecoder decoder([&](const Key& k) {
    check(k.code == Key::ESC || k.sequence.empty());
    if (!byTimeout && k.code == Key::ESC) {
      // Given as the sequence ended: the end character last and only there.
      std::vector<int32_t> cs = codePoints(k.sequence);
      check(cs.size() >= 2);
      check(ends(cs.back()));
      for (size_t i = 1; i + 1 < cs.size(); ++i) check(!ends(cs[i]));
    }
    keys.push_back(k);
  }, ends);

  for (const Step& s : steps) {
    check(decoder.pending() == (decoder.waitMillis() >= 0));
    if (!s.pause) {
      decoder.feed(s.value);
      continue;
    }
    const bool wasPending = decoder.pending();
    const int64_t wait = decoder.waitMillis();
    const size_t before = keys.size();
    byTimeout = true;
    decoder.timeout(s.value);
    byTimeout = false;
    if (wasPending && s.value >= wait) {
      check(!decoder.pending() && keys.size() == before + 1);
    } else {
      check(decoder.pending() == wasPending && keys.size() == before);
    }
  }
  if (decoder.pending()) {
    byTimeout = true;
    decoder.timeout(decoder.waitMillis());
    byTimeout = false;
  }
  check(!decoder.pending() && decoder.waitMillis() == -1);
  check(writtenBack(keys) == typed);

  // The same input through readKey: a pause answers a wait with nothing,
  // but only when it is at least as long as the wait asked.
  size_t at = 0;
  auto read = [&](int64_t ms) -> int32_t {
    while (at < steps.size()) {
      const Step& s = steps[at++];
      if (!s.pause) return s.value;
      if (ms >= 0 && s.value >= ms) return -1;
    }
    return kEnded;
  };
  std::vector<Key> read1by1;
  for (size_t guard = 0; guard <= typed.size(); ++guard) {
    KeyRead r = lumeda::readKey(ends, read, -1);
    if (r.failure != 0) {
      check(r.failure == kEnded);
      break;
    }
    read1by1.push_back(r.key);
  }
  check(read1by1 == keys);
  return 0;
}
