#include "render/ExpandedThought.h"

#include <utility>

#include "base/Formats.h"
#include "base/Text.h"

namespace lumeda {

ExpandedThought::ExpandedThought(ThinkingBlock block, const Theme& theme, int32_t width,
                                 bool spaced)
    : block_(std::move(block)),
      width_(width),
      spaced_(spaced),
      head_(theme.thinking("▾ Thought") + theme.muted(Formats::forHowLong(block_.millis()))) {
  // Painting puts a text between sequences of its own, so a row's paint is
  // whatever surrounds a line feed painted the same way; it is taken now,
  // so a later change of colours leaves this thought as it was printed.
  const std::string painted = "  " + theme.muted("│ ") + theme.dim(theme.muted("\n"));
  const size_t at = painted.rfind('\n');
  rowOn_ = painted.substr(0, at);
  rowOff_ = painted.substr(at + 1);
}

std::vector<std::string> ExpandedThought::lines() const {
  const std::vector<std::string> rows = Formats::wrapped(Text::safe(block_.text()), width_ - 4);
  std::vector<std::string> out;
  out.reserve(rows.size() + 2);
  if (spaced_) out.emplace_back();
  out.push_back(head_);
  for (const std::string& row : rows) {
    std::string line;
    line.reserve(rowOn_.size() + row.size() + rowOff_.size());
    line.append(rowOn_).append(row).append(rowOff_);
    out.push_back(std::move(line));
  }
  count_.store(out.size());
  return out;
}

size_t ExpandedThought::count() const {
  size_t n = count_.load();
  if (n != UNCOUNTED) return n;
  n = (spaced_ ? 2 : 1) + Formats::wrappedCount(Text::safe(block_.text()), width_ - 4);
  count_.store(n);
  return n;
}

}  // namespace lumeda
