#pragma once
// The full view of a closed thought: its header ("▾ Thought for 2.0s") and
// its whole text, wrapped to the width and painted as the theme was when the
// thought closed. The text is kept as it came, once, and the lines are laid
// out only when something shows them (the details unfolded, a repaint of the
// full view, the thinking page): a long thinking wraps into thousands of
// lines that the folded view, the usual one, never needs.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/Theme.h"
#include "render/ThinkingBlock.h"
#include "render/Transcript.h"

namespace lumeda {

class ExpandedThought : public Transcript::Later {
 public:
  // `spaced`: a blank line comes first, as between two blocks of a turn.
  ExpandedThought(ThinkingBlock block, const Theme& theme, int32_t width, bool spaced = false);

  const ThinkingBlock& block() const { return block_; }

  std::vector<std::string> lines() const override;
  // The number of lines, counted once without painting them.
  size_t count() const override;
  bool counted() const override { return count_.load() != UNCOUNTED; }
  size_t size() const override { return block_.text().size(); }

 private:
  static constexpr size_t UNCOUNTED = static_cast<size_t>(-1);

  ThinkingBlock block_;
  int32_t width_;
  bool spaced_;
  std::string head_;
  // What goes before and after each row of the text.
  std::string rowOn_;
  std::string rowOff_;
  mutable std::atomic<size_t> count_{UNCOUNTED};
};

}  // namespace lumeda
