#pragma once
// One voice for numbers and short texts: token counts, durations, money, a
// one-line form of any text, clipping and word wrapping. Pure functions that
// never fail; the turn renderer, the status bar, the usage line and the
// token-rate meter all write through them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/NumberStyle.h"

namespace lumeda {

struct Formats {
  // 999, 1.3k, 15k, 1.3M.
  static std::string tokens(int64_t n);
  // 1.2s below a minute, else 1m 1s.
  static std::string seconds(int64_t ms);
  // " for " and seconds(ms); empty when ms is negative (no duration known).
  static std::string forHowLong(int64_t ms);
  // $0.0050 below a cent, else $12.35.
  static std::string cost(double dollars);
  // Runs of blanks, tabs and line breaks become one blank; no white space
  // (no-break spaces included) at either end.
  static std::string oneLine(std::string_view text);
  // At most max(max, 8) UTF-16 units, ending in "…" when cut.
  static std::string clip(std::string_view text, int32_t max);
  // Lines of at most max(width, 20) UTF-16 units, broken at blanks where
  // one lies past the middle, else cut hard.
  static std::vector<std::string> wrapped(std::string_view text, int32_t width);
  // How many lines `wrapped` gives, without making them.
  static size_t wrappedCount(std::string_view text, int32_t width);
  // One row of `wrappedFrom`: the byte offset in the text given where it
  // begins, and the row.
  struct Row {
    size_t at;
    std::string text;
  };
  // The rows `wrapped` gives, for the end of a text from one of its row
  // starts on: `whole` says `text` is the whole text; otherwise it begins
  // where an earlier call placed a row, on the same text or on a shorter
  // start of it. A row's start stays one when the text grows, except for the
  // last row's, so a reader of a growing text wraps only its end each time.
  static std::vector<Row> wrappedFrom(std::string_view text, int32_t width, bool whole);

  // `value` with exactly `digits` digits after a full stop, rounded half up
  // on its shortest decimal form (1.005 gives 1.01 with two digits), never
  // grouped and independent of the locale.
  static std::string fixed(double value, int digits);

  // A byte count as a short text: "512 B", whole "KB" below 1 MiB, then
  // megabytes with one decimal rounded half up ("1.3 MB", "1,3 MB" where the
  // locale writes a decimal comma).
  static std::string size(int64_t bytes, const NumberStyle& style = NumberStyle::system());
};

}  // namespace lumeda
