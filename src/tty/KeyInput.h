#pragma once
// Reading what follows an ESC key code from a key reader with time-outs.

#include <cstdint>
#include <functional>
#include <string>

namespace lumeda {

struct KeyInput {
  // The next key code, or a negative value when none came within the given
  // milliseconds.
  using Reader = std::function<int32_t(int64_t)>;

  // The rest of an escape sequence after an ESC key code, without the ESC:
  // empty when no key follows within 40 ms; otherwise the keys that follow,
  // each within 10 ms of the one before, up to and including the first for
  // which `ends` is true.
  static std::string escapeSequence(const Reader& read, bool (*ends)(int32_t));
};

}  // namespace lumeda
