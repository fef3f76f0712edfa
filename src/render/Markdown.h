#pragma once
// The markdown that agents write, turned into lines for a text terminal:
// fenced code, headings, rules, quotes, bullet, task and numbered lists, box
// tables, and inline code, bold, italic, links and bare URLs. A push parser:
// `feed` returns only the lines a piece completed, `finish` the rest. Every
// link written is remembered in `found`.
//
// Text given to the renderer comes from outside (agents, servers, files), so
// every line is made safe (Text::safe) before the renderer adds its own
// styling: an answer cannot move the cursor, retitle the window or write the
// clipboard. Work is linear in the input: no construct rescans the text it
// has passed, and nesting is bounded.
//
// Not thread-safe: one renderer belongs to one stream or text at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "render/Links.h"
#include "render/MarkdownTable.h"
#include "render/TextBuffer.h"
#include "render/Theme.h"

namespace lumeda {

class Markdown {
 public:
  using Align = MarkdownTable::Align;
  static constexpr size_t MAX_DRAWN_CELLS = MarkdownTable::MAX_DRAWN_CELLS;
  using Found = std::vector<std::pair<std::string, std::string>>;

  // The theme must outlive the renderer; `width` is asked each time a rule
  // or a table is drawn.
  Markdown(const Theme& theme, std::function<int()> width, Links links);

  // How much of an unfinished line is held before it may be rendered in
  // pieces (see piecesFrom).
  static constexpr size_t LONG_LINE = 64 * 1024;

  // From now on a plain paragraph line is rendered as it arrives once its
  // held part reaches `bytes`: `feed` may then end its output with a piece
  // of a line that has no line feed yet, which later output goes on with.
  // The pieces joined are the bytes the whole line gives. 0, as made, holds
  // every line until it ends.
  void piecesFrom(size_t bytes) {
    piecesFrom_ = bytes;
    nextTry_ = bytes;
  }

  // Appends a piece; returns the output of every line it completed, each
  // ended by a line feed (tables whole, once they end), and with piecesFrom
  // maybe a piece of the unfinished line.
  std::string feed(std::string_view piece);
  // The same, appended to `out`: a caller that keeps one buffer for every
  // piece makes no text per piece.
  void feedTo(std::string& out, std::string_view piece);
  // Ends the stream: the waiting table and the unfinished line, then resets
  // the line state so a new stream can follow.
  std::string finish();
  // A whole text: feed and finish.
  std::string render(std::string_view text);
  // The inline rules alone, for one line (`inline` is a keyword in C++).
  std::string renderInline(std::string_view line);

  // Every link written so far, URL made absolute, each URL once with its
  // first label. A copy: another thread (/open during a turn) may ask while
  // the answer is being rendered.
  Found found() const;
  // From now on links are written but not remembered: `found` stays as it is.
  void forgetLinks() { remembers_ = false; }

 private:
  // Where the start of a line still arriving may be cut: every decision of
  // the inline rules before `at` is one that the rest of the line cannot
  // change, and they had written `outSize` bytes there.
  struct Cut {
    size_t at = 0;
    size_t outSize = 0;
  };

  std::string line(std::string_view raw);
  // Appends a piece of the unfinished paragraph line in partial_, when one
  // can be cut from it, which partial_ then lets go of.
  void linePieceTo(std::string& out);
  // The end of a paragraph line given out in pieces: `rest` made safe.
  void restOfLineTo(std::string& out, std::string_view rest);
  std::string inlineRules(std::string_view s);
  // The inline rules of `s`, appended to `out`. With `cut`, `s` is the start
  // of a line still arriving: the rules stop at the first decision that more
  // text could change, and `cut` tells the last place before it where the
  // line may be cut.
  void inlineRulesTo(std::string& out, std::string_view s, Cut* cut = nullptr);
  // A code span, and a link (remembered), appended to `out`.
  void codeSpanTo(std::string& out, std::string_view code);
  void linkTo(std::string& out, std::string_view label, std::string_view url);
  void remember(std::string_view label, std::string_view url);
  int widthNow() const;

  const Theme& theme_;
  std::function<int()> width_;
  Links links_;
  // The process's environment and home, read once, for file-path code spans.
  Links::Env env_;
  std::string home_;

  TextBuffer partial_;
  // How far `partial_` is known to hold no line feed.
  size_t scanned_ = 0;
  // Rendering a long line in pieces: from what size of it, the size of
  // partial_ at which a cut is next looked for (the held text has grown by
  // a good part since the last look, so it is not rescanned for each piece),
  // how far partial_ is known to be safe as it is, and whether partial_ is
  // the rest of a paragraph line whose start was given out.
  size_t piecesFrom_ = 0;
  size_t nextTry_ = 0;
  size_t safeEnd_ = 0;
  bool continuing_ = false;
  // Every link found, each URL once: its label and URL side by side in one
  // text that grows in place, so a turn of many links costs their bytes and
  // a few words apiece, not two strings each. Grown under the lock, as
  // another thread may copy them out; read freely by the rendering thread.
  struct FoundLink {
    size_t at;  // where the label starts in foundText_; the URL follows it
    size_t labelSize;
    size_t urlSize;
  };
  mutable std::mutex foundLock_;
  TextBuffer foundText_;
  std::vector<FoundLink> found_;
  // An open-addressing index of found_ by URL: each slot is free (0) or a
  // position in found_ plus one.
  std::vector<uint32_t> foundSlots_;
  std::string_view foundUrl(const FoundLink& link) const {
    return foundText_.view().substr(link.at + link.labelSize, link.urlSize);
  }
  // The table being read; its cells are written by this renderer's inline rules.
  MarkdownTable table_;
  bool inFence_ = false;
  bool remembers_ = true;
};

}  // namespace lumeda
