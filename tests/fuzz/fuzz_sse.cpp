// The event-stream parser on any bytes: fed whole, fed in the pieces the
// fuzzer cuts, fed a byte at a time, and read line by line as the protocol
// describes (a line ends at LF, CR or CR LF; one empty line after the last),
// every way gives the same frames. Frames are valid UTF-8 and a name never
// holds a line end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzPieces.h"
#include "base/Text.h"
#include "client/SseParser.h"

using lumeda::SseFrame;
using lumeda::SseParser;
using lumeda::Text;

namespace {

std::vector<SseFrame> pushed(const std::vector<std::string_view>& pieces) {
  std::vector<SseFrame> frames;
  SseParser parser([&](const SseFrame& f) { frames.push_back(f); });
  for (std::string_view p : pieces) parser.feed(p);
  parser.finish();
  return frames;
}

// The lines of the stream, cut here rather than by the parser under test.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<SseFrame> byLines(std::string_view text) {
  std::vector<SseFrame> frames;
  SseParser parser;
  std::vector<std::string_view> lines = linesOf(text);
  lines.push_back("");
  for (std::string_view l : lines)
    if (auto f = parser.line(Text::repairUtf8(l))) frames.push_back(*f);
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  lumeda::fuzz::Cut cut = lumeda::fuzz::cutInput(in);
  std::vector<SseFrame> whole = pushed({cut.text});
  if (pushed(cut.pieces) != whole) abort();
  if (cut.text.size() <= 512 && pushed(lumeda::fuzz::bytewise(cut.text)) != whole) abort();
  if (byLines(cut.text) != whole) abort();
  for (const SseFrame& f : whole) {
    if (!Text::isValidUtf8(f.event) || !Text::isValidUtf8(f.data)) abort();
    if (f.event.find_first_of("\r\n") != std::string::npos) abort();
    if (f.data.find('\r') != std::string::npos) abort();
  }
  return 0;
}
