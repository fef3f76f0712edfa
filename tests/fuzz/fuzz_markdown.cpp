// The markdown renderer on any text: fed whole and fed in the pieces the
// fuzzer cuts, also giving long lines out in pieces, it renders the same
// bytes and remembers the same links. Every
// ESC in its output starts one of its own sequences (a colour, or an OSC 8
// link whose address holds no controls), and the text between them holds no
// control character but TAB and LF: outside bytes never reach the terminal
// as commands. Without colours and links the output holds no ESC at all, and
// with colours but plain links it is the same text once the colours are gone.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzPieces.h"
#include "base/Text.h"
#include "render/Markdown.h"

using lumeda::ColourDepth;
using lumeda::Links;
using lumeda::Markdown;
using lumeda::Theme;

namespace {

bool isC1(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]) == 0xc2 && i + 1 < s.size() &&
         static_cast<unsigned char>(s[i + 1]) >= 0x80 && static_cast<unsigned char>(s[i + 1]) < 0xa0;
}

// A control that must not reach the terminal from outside text.
bool isControl(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7f || isC1(s, i);
}

// Walks the output: only our own sequences may start with ESC.
bool onlyOwnEscapes(std::string_view out) {
  bool inLink = false;
  size_t i = 0;
  while (i < out.size()) {
    if (out[i] != '\x1b') {
      if (isControl(out, i)) return false;
      ++i;
      continue;
    }
    if (i + 1 >= out.size()) return false;
    if (out[i + 1] == '[') {  // colour or style: ESC [ digits and ; then m
      size_t j = i + 2;
      while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';')) ++j;
      if (j >= out.size() || out[j] != 'm') return false;
      i = j + 1;
      continue;
    }
    if (out.substr(i, 5) != "\x1b]8;;") return false;
    size_t end = out.find("\x1b\\", i + 5);
    if (end == std::string_view::npos) return false;
    std::string_view url = out.substr(i + 5, end - i - 5);
    for (size_t k = 0; k < url.size(); ++k)
      if (static_cast<unsigned char>(url[k]) <= 0x20 || isControl(url, k)) return false;
    // Links open with an address and close with none, never nested.
    if (url.empty() == !inLink) return false;
    inLink = !inLink;
    i = end + 2;
  }
  return !inLink;
}

// The output less its colour sequences (ESC [ digits and ; then m).
std::string withoutColours(std::string_view out) {
  std::string text;
  size_t i = 0;
  while (i < out.size()) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      size_t j = i + 2;
      while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';')) ++j;
      if (j < out.size() && out[j] == 'm') {
        i = j + 1;
        continue;
      }
    }
    text += out[i++];
  }
  return text;
}

bool cleanFound(const Markdown::Found& found) {
  for (const auto& [label, url] : found) {
    if (!lumeda::Text::isValidUtf8(label) || !lumeda::Text::isValidUtf8(url)) return false;
    for (size_t i = 0; i < label.size(); ++i)
      if (isControl(label, i)) return false;
    for (size_t i = 0; i < url.size(); ++i)
      if (static_cast<unsigned char>(url[i]) <= 0x20 || isControl(url, i)) return false;
  }
  return true;
}

const Theme& colourful() {
  static const Theme theme({}, ColourDepth::TRUE);
  return theme;
}

const Theme& plain() {
  static const Theme theme({}, ColourDepth::NONE);
  return theme;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  int width = in.ConsumeIntegralInRange<int>(0, 200);
  lumeda::fuzz::Cut cut = lumeda::fuzz::cutInput(in);
  auto widthFn = [width] { return width; };
  const std::optional<std::string> server = "https://lumeda.example";

  Markdown whole(colourful(), widthFn, Links(true, server));
  std::string expected = whole.render(cut.text);

  Markdown pieces(colourful(), widthFn, Links(true, server));
  std::string got;
  for (std::string_view p : cut.pieces) got += pieces.feed(p);
  got += pieces.finish();
  if (got != expected || pieces.found() != whole.found()) abort();

  // Long lines given out in pieces as they arrive, from a size the width
  // picks, join to the same bytes.
  Markdown early(colourful(), widthFn, Links(true, server));
  early.piecesFrom(1 + static_cast<size_t>(width) % 48);
  std::string joined;
  for (std::string_view p : cut.pieces) joined += early.feed(p);
  joined += early.finish();
  if (joined != expected || early.found() != whole.found()) abort();

  if (!lumeda::Text::isValidUtf8(expected) || !onlyOwnEscapes(expected)) abort();
  if (!cleanFound(whole.found())) abort();
  if (!onlyOwnEscapes(whole.renderInline(cut.text))) abort();

  // A renderer is reused for the next stream after finish.
  if (whole.render(cut.text) != expected) abort();

  Markdown bare(plain(), widthFn, Links(false, server));
  std::string text = bare.render(cut.text);
  if (text.find('\x1b') != std::string::npos || !onlyOwnEscapes(text)) abort();
  Markdown painted(colourful(), widthFn, Links(false, server));
  if (withoutColours(painted.render(cut.text)) != text) abort();
  return 0;
}
