#pragma once
// Cutting a text at points the fuzzer chooses, for the streaming parsers:
// whatever the network or the model does to the pieces, the result must be
// the one the whole text gives.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumeda::fuzz {

// The cut points come from the end of the input and the text is the rest,
// so a seed file reads as the text followed by a few control bytes.
struct Cut {
  std::string text;
  std::vector<std::string_view> pieces;
};

inline Cut cutInput(FuzzedDataProvider& in) {
  size_t count = in.ConsumeIntegralInRange<size_t>(0, 16);
  std::vector<uint16_t> points;
  for (size_t i = 0; i < count; ++i) points.push_back(in.ConsumeIntegral<uint16_t>());
  Cut cut;
  cut.text = in.ConsumeRemainingBytesAsString();
  std::vector<size_t> at;
  for (uint16_t p : points) at.push_back(p % (cut.text.size() + 1));
  std::sort(at.begin(), at.end());
  std::string_view text = cut.text;
  size_t from = 0;
  for (size_t a : at) {
    cut.pieces.push_back(text.substr(from, a - from));  // empty pieces count too
    from = a;
  }
  cut.pieces.push_back(text.substr(from));
  return cut;
}

// One byte at a time: the hardest cutting, affordable for short texts.
inline std::vector<std::string_view> bytewise(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (size_t i = 0; i < text.size(); ++i) pieces.push_back(text.substr(i, 1));
  return pieces;
}

}  // namespace lumeda::fuzz
