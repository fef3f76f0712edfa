#pragma once
// The one rule by which two version texts are ordered: numeric core pieces,
// then pre-release identifiers, build information ignored.

#include <string_view>

namespace lumeda {

struct Versions {
  // Negative when `a` is older, zero when equal, positive when `a` is newer;
  // only the sign carries meaning. Never fails: unreadable pieces count as 0.
  static int compare(std::string_view a, std::string_view b);
};

}  // namespace lumeda
