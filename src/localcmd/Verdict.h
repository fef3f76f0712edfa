#pragma once

namespace lumeda {

enum class Verdict { RUN, ASK, DENY };

}  // namespace lumeda
