#include "tty/KeyInput.h"

#include "base/Text.h"

namespace lumeda {

std::string KeyInput::escapeSequence(const Reader& read, bool (*ends)(int32_t)) {
  int32_t c = read(40);
  if (c < 0) return "";
  std::string seq;
  Text::append(seq, static_cast<char32_t>(c));
  while (true) {
    c = read(10);
    if (c < 0) break;
    Text::append(seq, static_cast<char32_t>(c));
    if (ends(c)) break;
  }
  return seq;
}

}  // namespace lumeda
