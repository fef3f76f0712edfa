#pragma once
#include <string>

namespace lumeda {

// One server-sent event: its name ("message" when the server named none) and
// its data lines joined by LF, with no LF at the end.
struct SseFrame {
  std::string event;
  std::string data;

  bool operator==(const SseFrame&) const = default;
};

}  // namespace lumeda
