// The keys typed at the prompt and the frames drawn for them.
// The key feed, given bytes with random pauses between them: every byte
// comes out once and in order (a lone Esc stands for its ESC; a paste the
// feed closed gets one end marker more), and no lone Esc comes out while a
// paste is open.
// The painter, given random text, cursor and rows at widths 1 to 300: no
// row is wider than the screen, no control character of the text reaches
// the output, and the cursor stays inside the frame.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Ansi.h"
#include "session/PromptPainter.h"
#include "session/ReadlineFeed.h"

using lumeda::PromptFrame;
using lumeda::PromptPainter;
using lumeda::ReadlineFeed;

namespace {

void fail(const char* what, int line) {
  std::fprintf(stderr, "fuzz_keys: %s does not hold (line %d)\n", what, line);
  std::abort();
}
#define check(ok) ((ok) ? (void)0 : fail(#ok, __LINE__))

void feedKeys(FuzzedDataProvider& in) {
  const std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 512));
  ReadlineFeed feed;
  std::string out;
  std::string expected;
  auto drain = [&] {
    while (true) {
      if (feed.bytesReady()) {
        out += static_cast<char>(feed.takeByte());
      } else if (feed.loneEscReady()) {
        check(!feed.pasting());
        feed.takeLoneEsc();
        out += '\x1b';
      } else {
        break;
      }
    }
  };
  for (char c : bytes) {
    feed.feed(static_cast<unsigned char>(c));
    expected += c;
    drain();
    const uint8_t pause = in.ConsumeIntegral<uint8_t>();
    if (pause > 200 && feed.waitMillis() >= 0) {
      const bool wasPasting = feed.pasting();
      feed.timeout(pause * 8);
      // A pause of a second or more closes an open paste with its end marker.
      if (wasPasting && !feed.pasting()) expected += ReadlineFeed::PASTE_END;
      drain();
    }
  }
  const bool wasPasting = feed.pasting();
  feed.finish();
  if (wasPasting) expected += ReadlineFeed::PASTE_END;
  drain();
  check(out == expected);
  check(feed.waitMillis() < 0);
}

void paintFrames(FuzzedDataProvider& in) {
  PromptPainter painter;
  for (int round = 0; round < 4 && in.remaining_bytes() > 0; ++round) {
    PromptFrame frame;
    frame.width = in.ConsumeIntegralInRange<int32_t>(1, 300);
    frame.room = in.ConsumeIntegralInRange<int32_t>(0, 40);
    frame.prompt = in.ConsumeBool() ? "\x1b[36m───\x1b[0m\n\x1b[36m› \x1b[0m" : "› ";
    const size_t rows = in.ConsumeIntegralInRange<size_t>(0, 10);
    for (size_t i = 0; i < rows; ++i)
      frame.under.push_back("\x1b[2m" + in.ConsumeRandomLengthString(120) + "\x1b[0m");
    frame.text = in.ConsumeRandomLengthString(600);
    frame.cursor = in.ConsumeIntegralInRange<size_t>(0, frame.text.size());

    const PromptPainter::Layout layout = PromptPainter::layout(frame);
    check(!layout.rows.empty());
    check(layout.cursorRow >= 0 && layout.cursorRow < static_cast<int32_t>(layout.rows.size()));
    check(layout.cursorColumn >= 0 && layout.cursorColumn < frame.width);
    if (frame.room > 0) check(static_cast<int32_t>(layout.rows.size()) <= frame.room);
    for (const std::string& row : layout.rows) {
      check(PromptPainter::cellsOf(row) <= frame.width);
      // Only the painter's own sequences: no control byte from the text or rows.
      const std::string plain = lumeda::Ansi::strip(row);
      for (char c : plain) {
        const auto b = static_cast<unsigned char>(c);
        check(b >= 0x20 && b != 0x7f);
      }
    }
    const std::string bytes = painter.paint(frame);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        const size_t n = lumeda::Ansi::sequenceAt(bytes, i);
        check(n > 0);
        i += n - 1;
        continue;
      }
      check(b >= 0x20 || b == '\r' || b == '\n');
    }
    if (in.ConsumeBool()) painter.erase();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    feedKeys(in);
  } else {
    paintFrames(in);
  }
  return 0;
}
