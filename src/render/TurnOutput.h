#pragma once
// Where a turn renderer writes: printed lines, items with a folded and a full
// form, closed thoughts, the live phase, the live thinking preview, and the
// width to lay out for. Each front end (the interactive turn, a woken chat, a
// followed goal, the print mode) implements it its own way.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/LiveText.h"
#include "render/ExpandedThought.h"

namespace lumeda {

class TurnOutput {
 public:
  virtual ~TurnOutput() = default;

  // One line, shown in both views.
  virtual void line(const std::string& text) = 0;
  // Whether a long answer line may come in pieces as it arrives: `piece`
  // writes a part of a line that later pieces and then `line` go on with.
  // A front end that lays out whole lines (the interactive screen wraps,
  // repaints and keeps each line of its transcript) takes each line whole.
  virtual bool takesPieces() const { return false; }
  virtual void piece(std::string_view text) { (void)text; }
  // Several lines at once, each ended by a line feed, shown as `line` shows
  // each. By default they go to `line` one by one.
  virtual void text(std::string_view lines) {
    std::string one;
    while (!lines.empty()) {
      const size_t lf = lines.find('\n');
      one.assign(lines.substr(0, lf));
      line(one);
      lines.remove_prefix(lf == std::string_view::npos ? lines.size() : lf + 1);
    }
  }
  // One item in its folded and its full form. By default only the folded
  // lines are printed, as a front end with a single view wants.
  virtual void lines(const std::vector<std::string>& folded, const std::vector<std::string>& full) {
    (void)full;
    for (const auto& text : folded) line(text);
  }
  // A closed thought: its folded lines as `lines` takes them, and its full
  // view, laid out only when something shows it. By default the full view
  // is laid out at once and both go to `lines`.
  virtual void thought(const std::vector<std::string>& folded,
                       const std::shared_ptr<const ExpandedThought>& full) {
    lines(folded, full->lines());
  }
  // The live phase: `key` is its identity (a new key restarts the phase's
  // timer), `text` the painted row.
  virtual void phase(const std::string& key, const std::string& text) = 0;
  // The whole thinking text so far; nothing removes the preview.
  virtual void thinking(std::optional<std::string_view> text) = 0;
  // The same as the renderer keeps it: the text only grows until the
  // preview is removed (null), and only the renderer's thread writes it. A
  // front end that shows it on other threads keeps this object instead of a
  // copy per piece. By default the whole text is handed to `thinking`.
  virtual void thinkingKept(const std::shared_ptr<const LiveText>& text) {
    thinking(text ? std::optional<std::string_view>(text->own()) : std::nullopt);
  }
  // Columns to lay out for, asked afresh on every use.
  virtual int32_t width() = 0;
};

}  // namespace lumeda
