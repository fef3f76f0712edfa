#pragma once
// Cuts speakable text into the pieces spoken one by one while an answer is
// still arriving: at sentence ends (sentences merged up to a length) or at
// paragraph ends; any other mode speaks the whole answer once it is complete.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumeda {

struct SpeechChunker {
  // The fewest characters worth sending for speech before the answer ends.
  static constexpr int32_t SHORTEST_TO_SPEAK = 24;
  // The longest span that sentences are merged into.
  static constexpr int32_t LONGEST_TO_SPEAK = 220;

  struct Cut {
    std::vector<std::string> parts;  // trimmed, none empty
    int32_t upTo = 0;                // UTF-16 units of the text used
    bool operator==(const Cut&) const = default;
  };

  // `text` is what has not been used yet; `final` says the answer is complete;
  // `chunking` is the workspace's mode ("SENTENCE", "PARAGRAPH", or other).
  static Cut pieces(std::string_view text, bool final, std::string_view chunking);

  // Without white space at either end, white space as Unicode has it
  // (no-break spaces included).
  static std::string trimmed(std::string_view text);
  // The white space at the end of `text`, in bytes.
  static size_t trailingWhite(std::string_view text);
};

}  // namespace lumeda
