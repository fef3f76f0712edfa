#pragma once
// How the person's locale writes numbers: the separator between groups of
// digits, the sizes of those groups, and the decimal mark. Read once from
// LC_NUMERIC without touching the process's own locale (strtod and the JSON
// parser rely on the "C" one); tests make their own styles.

#include <cstdint>
#include <string>
#include <string_view>

namespace lumeda {

struct NumberStyle {
  // Between groups of digits; may be several bytes (U+202F in French).
  std::string separator;
  // Group sizes from the right, as the C library gives them: each byte one
  // size, the last one repeating, a byte of 0 or CHAR_MAX (or the end of an
  // empty text) ending the grouping.
  std::string grouping;
  std::string radix = ".";

  // The "C" locale's style: no grouping, a full stop.
  static NumberStyle plain();
  // The style of the named locale for LC_NUMERIC ("" is the environment's);
  // plain when the locale cannot be loaded.
  static NumberStyle ofLocale(const char* name);
  // The environment's style, read on first use.
  static const NumberStyle& system();

  // A whole number with its digits grouped: 1234567 as "1,234,567".
  std::string whole(int64_t n) const;
  // `text` (digits, an optional leading "-" and one optional ".") with the
  // decimal mark put in place of the full stop.
  std::string withRadix(std::string_view text) const;
};

}  // namespace lumeda
