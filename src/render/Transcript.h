#pragma once
// Every line the session printed, with its view and owner, so that the screen
// can be drawn again after a resize, a view switch or leaving another
// session's view: the terminal cannot be asked for what it shows.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "render/View.h"

namespace lumeda {

class Transcript {
 public:
  // The session's capacity, in lines.
  static constexpr int32_t CAP = 20000;
  // Text kept to be laid out later, in bytes per line of capacity, before
  // the oldest of it is counted so that the capacity can drop it.
  static constexpr size_t LATER_BYTES_PER_LINE = 200;

  // Several lines recorded at once and laid out only when read: a block
  // that is seldom shown and expensive to lay out (the whole text of a long
  // thought in the full view). Safe to use from several threads.
  class Later {
   public:
    virtual ~Later() = default;
    // One line at least, the same every time.
    virtual std::vector<std::string> lines() const = 0;
    // lines().size(), which may take as long as laying them out.
    virtual size_t count() const = 0;
    // Whether count() is known without that work.
    virtual bool counted() const = 0;
    // The bytes kept to lay the lines out.
    virtual size_t size() const = 0;
  };

  explicit Transcript(int32_t cap);

  // Whether a line of `view` shows in the full view (`full`) or the folded one.
  static bool shown(View view, bool full);

  // Records one printed line (no line feed in it); the oldest lines go once
  // the capacity is exceeded. `owner` is "" for the main chat.
  void add(std::string text, View view, std::string owner);
  // Records the lines of `later`, in order, as if each were added alone.
  void add(std::shared_ptr<const Later> later, View view, std::string owner);

  // The lines to draw for `owner` in one view, with blank runs collapsed the
  // way the session collapses them when it prints.
  std::vector<std::string> lines(bool full, const std::string& owner);

 private:
  struct Entry {
    std::string text;
    View view;
    std::string owner;
    // Set for lines laid out later, in place of `text`.
    std::shared_ptr<const Later> later;
    // Lines of `later`: 0 until counted; the first `skip` are gone.
    size_t rows = 0;
    size_t skip = 0;
  };

  // The fewest lines an entry can hold: its count, once known.
  static size_t least(const Entry& e);
  void count(Entry& e);
  // Drops every line that is sure to lie beyond the capacity.
  void trim();

  const int32_t cap_;
  const size_t laterCap_;
  mutable std::mutex lock_;
  std::deque<Entry> entries_;
  // The sum of `least` over the entries.
  size_t known_ = 0;
  // The bytes of the entries laid out later and not counted yet.
  size_t uncounted_ = 0;
};

}  // namespace lumeda
