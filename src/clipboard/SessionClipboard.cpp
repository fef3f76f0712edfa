#include "clipboard/SessionClipboard.h"

namespace lumeda {

SessionClipboard::SessionClipboard(Finder find) : find_(std::move(find)) {
  if (!find_) find_ = [] { return Clipboards::find(); };
}

const ClipboardChoice& SessionClipboard::get() {
  std::call_once(once_, [this] { choice_.emplace(find_()); });
  return *choice_;
}

}  // namespace lumeda
