#include <algorithm>

#include "render/Markdown.h"
#include "render/MarkdownLines.h"

// A long paragraph line rendered in pieces as it arrives: kept apart from
// the rules for whole lines, whose every line does not pay for it.

namespace lumeda {

using namespace markdown;

namespace {

// What a line starting with `p` is for the line rules, when `p` tells.
enum class LineStart { PARAGRAPH, OTHER, UNDECIDED };
LineStart lineStart(std::string_view p) {
  std::string_view t = leftTrim(p);
  // Enough for a fence, a heading's marks and blank, a bullet's mark and
  // blank to be seen whole.
  if (t.size() < 8) return LineStart::UNDECIDED;
  const char first = t.front();
  if (first == '|' || first == '>' || t.starts_with("```") || t.starts_with("~~~"))
    return LineStart::OTHER;
  if (first == '#' && heading(t)) return LineStart::OTHER;
  // Marks and blanks alone may still become a rule.
  if ((first == '-' || first == '*' || first == '_') &&
      std::all_of(t.begin(), t.end(), [first](char c) { return c == first || isSpaceChar(c); }))
    return LineStart::UNDECIDED;
  if (bullet(t)) return LineStart::OTHER;
  size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  if (digits > 0 && digits + 1 >= t.size()) return LineStart::UNDECIDED;
  if (numbered(t)) return LineStart::OTHER;
  return LineStart::PARAGRAPH;
}

}  // namespace

void Markdown::linePieceTo(std::string& out) {
  const std::string_view held = partial_.view();
  // Only text that Text::safe leaves as it is is cut from: the whole line
  // made safe then starts with it, and the rest is made safe at the end.
  safeEnd_ = safeUpTo(held, safeEnd_);
  const std::string_view known = held.substr(0, safeEnd_);
  // Unless a piece is cut below, looked at again once the line has doubled.
  nextTry_ = std::max(piecesFrom_, 2 * held.size());
  if (!continuing_) {
    const LineStart kind = lineStart(known);
    if (kind == LineStart::OTHER) nextTry_ = std::string_view::npos;
    if (kind != LineStart::PARAGRAPH) return;
  }
  // A table waiting before the line ends ahead of its first piece, as it
  // would once the line were whole; otherwise the piece is written in place.
  const bool tableFirst = !continuing_ && !tableEnds_.empty();
  std::string own;
  std::string& to = tableFirst ? own : out;
  const size_t from = to.size();
  to.reserve(from + known.size() + known.size() / 4);
  Cut cut;
  inlineRulesTo(to, known, &cut);
  if (cut.at == 0) {
    to.resize(from);
    return;
  }
  to.resize(cut.outSize);
  if (tableFirst) {
    flushTableTo(out);
    gather(out, std::move(own));
  }
  partial_.erasePrefix(cut.at);
  scanned_ = partial_.size();
  safeEnd_ -= cut.at;
  continuing_ = true;
  nextTry_ = std::max(piecesFrom_, 2 * partial_.size());
}

void Markdown::restOfLineTo(std::string& out, std::string_view rest) {
  continuing_ = false;
  out.reserve(out.size() + rest.size() + rest.size() / 4 + 1);
  inlineRulesTo(out, rest);
  out += '\n';
}

}  // namespace lumeda
