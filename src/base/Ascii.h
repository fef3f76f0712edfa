#pragma once
// Scans over runs of plain ASCII eight bytes at a time. An answer is mostly
// such runs, and each layer of the streaming path reads every byte once:
// a word at a time, the common case costs a fraction of a byte-wise loop.
// Each scan stops at the first byte of interest; the caller then reads
// from there byte by byte as before, so the results are exactly those of
// the byte-wise loops.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define LUMEDA_ASCII_SSE2 1
#endif

namespace lumeda::Ascii {

namespace detail {

constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t HIGHS = 0x8080808080808080ull;

inline uint64_t word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Non-zero when some byte of `w` is zero. Exact as a yes/no for any bytes.
constexpr uint64_t hasZero(uint64_t w) { return (w - ONES) & ~w & HIGHS; }
// Non-zero when some byte of `w` is below `n` (n <= 128), given that no byte
// of `w` has its top bit set.
constexpr uint64_t hasBelow(uint64_t w, unsigned n) { return (w - ONES * n) & ~w & HIGHS; }
constexpr uint64_t hasByte(uint64_t w, unsigned char c) { return hasZero(w ^ (ONES * c)); }

#if LUMEDA_ASCII_SSE2
using Block = __m128i;
inline Block load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline Block splat(char c) { return _mm_set1_epi8(c); }
// Bytes below 0x20 and bytes of 0x80 and above (negative as signed bytes).
inline Block controlOrHigh(Block v) { return _mm_cmplt_epi8(v, splat(0x20)); }
inline Block equal(Block v, char c) { return _mm_cmpeq_epi8(v, splat(c)); }
#endif

// The first position from `from` on where `stop(byte)` holds, or s.size();
// `stops(block)` marks exactly the stopping bytes of sixteen (where the
// processor has such blocks), `anyStop(word)` tells whether a word of eight
// may hold one.
template <typename Stops, typename AnyStop, typename Stop>
size_t scan(std::string_view s, size_t from, [[maybe_unused]] Stops stops, AnyStop anyStop,
            Stop stop) {
  size_t i = from;
#if LUMEDA_ASCII_SSE2
  while (i + 16 <= s.size()) {
    if (int marked = _mm_movemask_epi8(stops(load(s.data() + i))))
      return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(marked)));
    i += 16;
  }
  // The last few bytes of a text of sixteen or more: one block that ends
  // with the text and overlaps what was already passed over (those bytes are
  // masked off), rather than a word and then byte after byte.
  if (i < s.size() && s.size() >= 16) {
    const size_t start = s.size() - 16;
    auto marked = static_cast<unsigned>(_mm_movemask_epi8(stops(load(s.data() + start))));
    marked &= ~0u << (i - start);
    return marked ? start + static_cast<size_t>(__builtin_ctz(marked)) : s.size();
  }
#endif
  while (i + 8 <= s.size() && !anyStop(word(s.data() + i))) i += 8;
  while (i < s.size() && !stop(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

}  // namespace detail

// The first byte at or after `from` that is not ASCII (0x80 and above).
inline size_t nonAscii(std::string_view s, size_t from = 0) {
  using namespace detail;
  return scan(
      s, from, [](auto v) { return v; }, [](uint64_t w) { return (w & HIGHS) != 0; },
      [](unsigned char c) { return c >= 0x80; });
}

// The first byte at or after `from` that is not printable ASCII (0x20 to 0x7E).
inline size_t nonPrintable(std::string_view s, size_t from = 0) {
  using namespace detail;
  return scan(
      s, from,
      [](auto v) {
#if LUMEDA_ASCII_SSE2
        return _mm_or_si128(controlOrHigh(v), equal(v, 0x7F));
#else
        return v;
#endif
      },
      [](uint64_t w) { return (w & HIGHS) || hasBelow(w, 0x20) || hasByte(w, 0x7F); },
      [](unsigned char c) { return c < 0x20 || c >= 0x7F; });
}

// The first byte at or after `from` that a JSON string cannot hold as it is:
// a quotation mark, a backslash, a control character, or any byte of 0x80
// and above.
inline size_t jsonSpecial(std::string_view s, size_t from = 0) {
  using namespace detail;
  return scan(
      s, from,
      [](auto v) {
#if LUMEDA_ASCII_SSE2
        return _mm_or_si128(controlOrHigh(v), _mm_or_si128(equal(v, '"'), equal(v, '\\')));
#else
        return v;
#endif
      },
      [](uint64_t w) {
        return (w & HIGHS) || hasBelow(w, 0x20) || hasByte(w, '"') || hasByte(w, '\\');
      },
      [](unsigned char c) { return c < 0x20 || c >= 0x80 || c == '"' || c == '\\'; });
}

// The first byte at or after `from` that is one of the ASCII characters
// `C...` (a few of them).
template <char... C>
inline size_t anyOf(std::string_view s, size_t from = 0) {
  using namespace detail;
  return scan(
      s, from,
      [](auto v) {
#if LUMEDA_ASCII_SSE2
        return (equal(v, C) | ...);
#else
        return v;
#endif
      },
      [](uint64_t w) { return ((hasByte(w, static_cast<unsigned char>(C)) != 0) || ...); },
      [](unsigned char c) { return ((c == static_cast<unsigned char>(C)) || ...); });
}

}  // namespace lumeda::Ascii
