#include "base/NumberStyle.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <cstring>

#include "base/Text.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace lumeda {

namespace {

// The locale's texts come in its own character set; the Shell writes UTF-8.
std::string toUtf8(const char* text, const char* codeset) {
  std::string in = text ? text : "";
  if (in.empty() || !codeset || Text::lower(codeset) == "utf-8" || Text::lower(codeset) == "utf8")
    return Text::repairUtf8(in);
  bool ascii = true;
  for (unsigned char c : in) ascii = ascii && c < 0x80;
  if (ascii) return in;
  iconv_t cd = ::iconv_open("UTF-8", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return Text::repairUtf8(in);
  std::string out(in.size() * 4 + 8, '\0');
  char* src = in.data();
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  ::iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return Text::repairUtf8(in);
  out.resize(out.size() - dstLeft);
  return out;
}

}  // namespace

NumberStyle NumberStyle::plain() { return NumberStyle{"", "", "."}; }

NumberStyle NumberStyle::ofLocale(const char* name) {
#if defined(__SANITIZE_ADDRESS__)
  // glibc's newlocale drops the list it makes of LOCPATH without freeing it;
  // that is the library's, not ours to report.
  __lsan_disable();
#endif
  locale_t loc = ::newlocale(LC_NUMERIC_MASK, name ? name : "", static_cast<locale_t>(0));
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  if (loc == static_cast<locale_t>(0)) return plain();
  const char* codeset = ::nl_langinfo_l(CODESET, loc);
  NumberStyle style;
  style.separator = toUtf8(::nl_langinfo_l(THOUSEP, loc), codeset);
  const char* grouping = ::nl_langinfo_l(GROUPING, loc);
  style.grouping = grouping ? grouping : "";
  style.radix = toUtf8(::nl_langinfo_l(RADIXCHAR, loc), codeset);
  if (style.radix.empty()) style.radix = ".";
  ::freelocale(loc);
  return style;
}

const NumberStyle& NumberStyle::system() {
  static const NumberStyle style = ofLocale("");
  return style;
}

std::string NumberStyle::whole(int64_t n) const {
  std::string digits = std::to_string(n);
  bool negative = digits.starts_with('-');
  if (negative) digits.erase(0, 1);
  std::string groups;
  size_t end = digits.size();
  size_t next = 0;
  size_t size = 0;
  while (!separator.empty()) {
    if (next < grouping.size()) {
      unsigned char b = static_cast<unsigned char>(grouping[next++]);
      // CHAR_MAX: no grouping beyond this point.
      if (b == 0 || b == CHAR_MAX) break;
      size = b;
    }
    // Past the last size, that size repeats.
    if (size == 0 || end <= size) break;
    groups.insert(0, separator + digits.substr(end - size, size));
    end -= size;
  }
  return (negative ? "-" : "") + digits.substr(0, end) + groups;
}

std::string NumberStyle::withRadix(std::string_view text) const {
  std::string out(text);
  size_t point = out.find('.');
  if (point != std::string::npos) out.replace(point, 1, radix);
  return out;
}

}  // namespace lumeda
