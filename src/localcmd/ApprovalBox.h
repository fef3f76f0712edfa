#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "localcmd/ApprovalChoice.h"
#include "localcmd/Decision.h"
#include "localcmd/RunRequest.h"
#include "render/Theme.h"

namespace lumeda {

// The framed box that shows a command waiting for the person's approval, and
// the row of choices under it. Computed from the arguments alone: nothing
// here prints or reads keys.
struct ApprovalBox {
  // The painted lines, top to bottom. `directory` is already resolved the
  // way the runner would resolve it.
  static std::vector<std::string> lines(const Theme& theme, const RunRequest& request,
                                        const Decision& decision, std::string_view directory,
                                        int32_t width);
  static std::string choices(const Theme& theme, ApprovalChoice selected);

  // Hard wrap into pieces of `n` characters (at least 10); line breaks start
  // a new piece, and an empty line gives one empty piece.
  static std::vector<std::string> wrap(std::string_view text, int32_t n);
  // At most `max` characters, keeping the end behind "…".
  static std::string clip(std::string_view text, int32_t max);
};

}  // namespace lumeda
