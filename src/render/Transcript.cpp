#include "render/Transcript.h"

#include <utility>

#include "base/Ansi.h"

namespace lumeda {

Transcript::Transcript(int32_t cap) : cap_(cap) {}

bool Transcript::shown(View view, bool full) {
  return view == View::BOTH || (view == View::FULL) == full;
}

void Transcript::add(std::string text, View view, std::string owner) {
  std::lock_guard guard(lock_);
  entries_.push_back(Entry{std::move(text), view, std::move(owner)});
  while (entries_.size() > static_cast<size_t>(cap_ < 0 ? 0 : cap_)) entries_.pop_front();
}

std::vector<std::string> Transcript::lines(bool full, const std::string& owner) const {
  std::vector<std::string> result;
  std::lock_guard guard(lock_);
  bool previousBlank = true;
  for (const Entry& e : entries_) {
    if (e.owner != owner || !shown(e.view, full)) continue;
    bool blank = Ansi::blank(e.text);
    if (blank && previousBlank) continue;
    result.push_back(e.text);
    previousBlank = blank;
  }
  return result;
}

}  // namespace lumeda
