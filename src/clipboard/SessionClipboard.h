#pragma once
// The session's clipboard: chosen the first time anything asks for it and
// kept for the rest of the session, the choice made once even when two
// threads ask together (the later one waits for the first's result).

#include <functional>
#include <mutex>
#include <optional>

#include "clipboard/Clipboards.h"

namespace lumeda {

class SessionClipboard {
 public:
  using Finder = std::function<ClipboardChoice()>;
  // `find` defaults to Clipboards::find with all its defaults.
  explicit SessionClipboard(Finder find = nullptr);

  // getClipboard: the clipboard, or why there is none.
  const ClipboardChoice& get();

 private:
  Finder find_;
  std::once_flag once_;
  std::optional<ClipboardChoice> choice_;
};

}  // namespace lumeda
