#include "config/SlashCommands.h"

#include <locale.h>
#include <wctype.h>

namespace lumeda {

namespace {

// The case mapping of the Unicode character database as the C library holds
// it; a locale object of its own keeps the process locale out of it.
locale_t unicodeCase() {
  static const locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

}  // namespace

std::string SlashCommands::caseless(std::string_view text) {
  const locale_t loc = unicodeCase();
  if (!loc || !Text::isValidUtf8(text)) return Text::lower(text);
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const char32_t c = Text::decode(text, at);
    Text::append(out, static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), loc)));
  }
  return out;
}

}  // namespace lumeda
