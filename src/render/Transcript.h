#pragma once
// Every line the session printed, with its view and owner, so that the screen
// can be drawn again after a resize, a view switch or leaving another
// session's view: the terminal cannot be asked for what it shows.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "render/View.h"

namespace lumeda {

class Transcript {
 public:
  // The session's capacity, in lines.
  static constexpr int32_t CAP = 20000;

  explicit Transcript(int32_t cap);

  // Whether a line of `view` shows in the full view (`full`) or the folded one.
  static bool shown(View view, bool full);

  // Records one printed line (no line feed in it); the oldest lines go once
  // the capacity is exceeded. `owner` is "" for the main chat.
  void add(std::string text, View view, std::string owner);

  // The lines to draw for `owner` in one view, with blank runs collapsed the
  // way the session collapses them when it prints.
  std::vector<std::string> lines(bool full, const std::string& owner) const;

 private:
  struct Entry {
    std::string text;
    View view;
    std::string owner;
  };

  const int32_t cap_;
  mutable std::mutex lock_;
  std::deque<Entry> entries_;
};

}  // namespace lumeda
