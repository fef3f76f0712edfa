#include "voice/SpeechChunker.h"

#include "base/Regex.h"
#include "base/Text.h"

namespace lumeda {

namespace {

const Regex& sentenceEnd() {
  static const Regex pattern("[.!?\u2026][\"')\\]]*(?=\\s)|\\n");
  return pattern;
}

const Regex& paragraphEnd() {
  static const Regex pattern("\\n[ \\t]*\\n+");
  return pattern;
}

// White space as Unicode has it, no-break spaces included, so a piece made
// only of them is never sent for speech.
bool isWhite(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 ||
         Text::isWideSpace(cp);
}

int32_t units(std::string_view s) { return static_cast<int32_t>(Text::utf16Length(s)); }

}  // namespace

std::string SpeechChunker::trimmed(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    if (!isWhite(Text::decode(s, next))) break;
    begin = next;
  }
  s.remove_prefix(begin);
  return std::string(s.substr(0, s.size() - trailingWhite(s)));
}

size_t SpeechChunker::trailingWhite(std::string_view s) {
  size_t end = 0, pos = 0;
  while (pos < s.size()) {
    if (!isWhite(Text::decode(s, pos))) end = pos;
  }
  return s.size() - end;
}

SpeechChunker::Cut SpeechChunker::pieces(std::string_view text, bool final,
                                         std::string_view chunking) {
  const bool sentences = chunking == "SENTENCE";
  const Regex* end = sentences ? &sentenceEnd() : chunking == "PARAGRAPH" ? &paragraphEnd() : nullptr;

  // Cut points as byte offsets into the text.
  std::vector<size_t> cuts;
  if (end) {
    size_t from = 0;
    while (from <= text.size()) {
      auto m = end->search(text, from);
      if (!m) break;
      cuts.push_back(m->end());
      from = m->end() > m->start() ? m->end() : m->end() + 1;
    }
  }
  if (final && (cuts.empty() || cuts.back() != text.size())) cuts.push_back(text.size());

  Cut cut;
  size_t start = 0;
  for (size_t i = 0; i < cuts.size(); ++i) {
    size_t stop = cuts[i];
    if (sentences) {
      while (i + 1 < cuts.size() &&
             units(text.substr(start, cuts[i + 1] - start)) <= LONGEST_TO_SPEAK) {
        stop = cuts[++i];
      }
    }
    std::string piece = SpeechChunker::trimmed(text.substr(start, stop - start));
    if (!piece.empty()) cut.parts.push_back(std::move(piece));
    start = stop;
  }
  cut.upTo = units(text.substr(0, start));
  return cut;
}

}  // namespace lumeda
