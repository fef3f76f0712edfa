#include "EventScript.h"

namespace lumeda::fake {

std::string EventScript::frame(std::string_view event, std::string_view data,
                               std::string_view lineEnd) {
  std::string out;
  if (!event.empty()) out.append("event: ").append(event).append(lineEnd);
  size_t start = 0;
  for (;;) {
    size_t nl = data.find('\n', start);
    out.append("data: ").append(data.substr(start, nl - start)).append(lineEnd);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  out.append(lineEnd);
  return out;
}

EventScript& EventScript::splitEverywhere() {
  splits.clear();
  for (size_t i = 1; i < text.size(); ++i) splits.push_back(i);
  return *this;
}

EventScript& EventScript::splitAt(std::vector<size_t> offsets) {
  splits = std::move(offsets);
  return *this;
}

}  // namespace lumeda::fake
