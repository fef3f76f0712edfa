#include "render/Transcript.h"

#include <utility>

#include "base/Ansi.h"

namespace lumeda {

Transcript::Transcript(int32_t cap)
    : cap_(cap < 0 ? 0 : cap), laterCap_(static_cast<size_t>(cap_) * LATER_BYTES_PER_LINE) {}

bool Transcript::shown(View view, bool full) {
  return view == View::BOTH || (view == View::FULL) == full;
}

size_t Transcript::least(const Entry& e) {
  if (!e.later) return 1;
  return e.rows == 0 ? 1 : e.rows - e.skip;
}

void Transcript::count(Entry& e) {
  if (!e.later || e.rows != 0) return;
  known_ -= least(e);
  uncounted_ -= e.later->size();
  e.rows = e.later->count();
  known_ += e.rows;
}

void Transcript::trim() {
  const size_t cap = static_cast<size_t>(cap_);
  // Only what the newer entries push out for sure: an entry not counted yet
  // holds at least one line.
  while (!entries_.empty() && known_ - least(entries_.front()) >= cap) {
    Entry& front = entries_.front();
    known_ -= least(front);
    if (front.later && front.rows == 0) uncounted_ -= front.later->size();
    entries_.pop_front();
  }
  if (entries_.empty() || known_ <= cap) return;
  // A counted block at the front loses its oldest lines; one line at least
  // stays, since the entries after it hold fewer than the capacity.
  Entry& front = entries_.front();
  if (front.later && front.rows != 0) {
    const size_t over = known_ - cap;
    front.skip += over;
    known_ -= over;
  }
}

void Transcript::add(std::string text, View view, std::string owner) {
  std::lock_guard guard(lock_);
  entries_.push_back(Entry{std::move(text), view, std::move(owner), nullptr});
  known_ += 1;
  trim();
}

void Transcript::add(std::shared_ptr<const Later> later, View view, std::string owner) {
  if (!later) return;
  std::lock_guard guard(lock_);
  Entry e{std::string(), view, std::move(owner), std::move(later)};
  if (e.later->counted()) {
    e.rows = e.later->count();
    known_ += e.rows;
  } else {
    known_ += 1;
    uncounted_ += e.later->size();
  }
  const size_t newest = e.rows == 0 ? e.later->size() : 0;
  entries_.push_back(std::move(e));
  // What waits to be laid out is bounded as the lines are: past the bound
  // the oldest is counted, and the capacity can then let it go. The newest
  // is left alone, its text being still the last turn's.
  for (size_t i = 0; i + 1 < entries_.size() && uncounted_ - newest > laterCap_; ++i)
    count(entries_[i]);
  trim();
}

std::vector<std::string> Transcript::lines(bool full, const std::string& owner) {
  std::vector<std::string> result;
  std::lock_guard guard(lock_);
  // Every line counts against the capacity, shown in this view or not.
  for (Entry& e : entries_) count(e);
  trim();
  bool previousBlank = true;
  auto take = [&](const std::string& text) {
    bool blank = Ansi::blank(text);
    if (blank && previousBlank) return;
    result.push_back(text);
    previousBlank = blank;
  };
  for (const Entry& e : entries_) {
    if (e.owner != owner || !shown(e.view, full)) continue;
    if (!e.later) {
      take(e.text);
      continue;
    }
    const std::vector<std::string> lines = e.later->lines();
    for (size_t i = e.skip; i < lines.size(); ++i) take(lines[i]);
  }
  return result;
}

}  // namespace lumeda
