#include "render/LiveRegion.h"

#include <algorithm>
#include <utility>

#include "base/Ansi.h"
#include "base/Platform.h"
#include "tty/TerminalState.h"
#include "base/Text.h"
#include "render/Theme.h"
#include "base/Formats.h"


namespace lumeda {

namespace {

// A sequence must fit in this many UTF-16 units to be recognised by `clip`;
// longer ones (a hyperlink with a huge target) are shown as text.
constexpr size_t SEQUENCE_WINDOW = 300;

}  // namespace

LiveRegion::LiveRegion(Writer write, Width width, bool ansi, const Theme& theme, bool unicode,
                       Clock clock)
    : write_(std::move(write)),
      width_(std::move(width)),
      ansi_(ansi),
      theme_(theme),
      clock_(clock ? std::move(clock) : Clock(wallMillis)),
      frames_(unicode ? BRAILLE : ASCII) {}

bool LiveRegion::blank(const std::string& text) { return Ansi::blank(text); }

void LiveRegion::setScreen(std::shared_ptr<Screen> screen) {
  std::lock_guard guard(lock_);
  if (!screen) return;
  screen->anchor(ROWS, anchored_);
  screen_ = screen;
  rows_ = std::move(screen);
}

void LiveRegion::appendLines(std::string& out, const std::string& text, bool keepFoot) {
  if (!screen_ || text.empty()) {
    out += text;
    return;
  }
  int32_t lifted = 0;
  out += screen_->lift(lifted);
  out += text;
  if (lifted > 0 && keepFoot) out += screen_->settle(lifted, Screen::rowsOf(text, width_()));
}

std::string LiveRegion::timer(int64_t since) {
  return theme_.muted(" · " + std::to_string((clock_() - since) / 1000) + "s");
}

std::vector<std::string> LiveRegion::lines() {
  std::lock_guard guard(lock_);
  int32_t w = std::max(width_() - 1, 10);
  std::vector<std::string> rows;
  if (!afterBlank_) rows.emplace_back();
  std::string spinner =
      theme_.accent(frames_[static_cast<size_t>(ticks_) % frames_.size()]) + " ";
  std::string hint;
  if (auto h = thinkingHint()) hint = theme_.dim(theme_.muted(" · " + *h));

  if (focused_.load()) {
    if (focusText_) rows.push_back(spinner + *focusText_ + timer(focusStarted_));
    std::vector<std::string> detail = focusDetail();
    rows.insert(rows.end(), detail.begin(), detail.end());
  } else {
    bool thinkingLive = thinkingText_ && phaseKey_ == "thinking" && !haltText_;
    if (thinkingText_) {
      rows.push_back((thinkingLive ? spinner : "") + theme_.thinking("Thinking") +
                     timer(thinkingStarted_) + hint);
      std::string bar = "  " + theme_.muted("│ ");
      if (thinkingText_->blank()) {
        rows.push_back(bar + theme_.dim(theme_.muted("nothing written yet")));
      } else {
        // Wrapped as written, then made safe row by row: the stand-ins keep
        // every row's length, and line breaks still split the text. Only
        // the end is wrapped: a few rows before the last stay where they
        // are however the text goes on, so the next drawing starts there.
        if (wrapWidth_ != w - 4) wrapFrom_ = 0;
        wrapWidth_ = w - 4;
        std::vector<Formats::Row> wrapped =
            Formats::wrappedFrom(thinkingText_->from(wrapFrom_), w - 4, wrapFrom_ == 0);
        size_t from = wrapped.size() > 5 ? wrapped.size() - 5 : 0;
        for (size_t i = from; i < wrapped.size(); ++i)
          rows.push_back(bar + theme_.dim(theme_.muted(Text::safe(wrapped[i].text))));
        if (wrapped.size() > 8) wrapFrom_ += wrapped[wrapped.size() - 8].at;
      }
    }
    if (!thinkingLive) {
      if (haltText_)
        rows.push_back(theme_.warning("■ " + *haltText_));
      else
        rows.push_back(spinner + phaseText_ + timer(phaseStarted_) + hint);
    }
  }
  if (askingText_) rows.push_back(*askingText_);
  if (extra_) {
    std::vector<std::string> more = extra_();
    rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  }
  for (std::string& row : rows) row = clip(row, w);
  return rows;
}

void LiveRegion::start(bool afterBlank, Rows extra) {
  std::lock_guard guard(lock_);
  writeBatch();
  extra_ = std::move(extra);
  afterBlank_ = afterBlank;
  active_ = true;
  haltText_.reset();
  rows_->forget(ROWS);
  if (!ansi_) return;
  drawnAt_ = clock_();
  std::vector<std::string> rows = lines();
  std::string out = HIDE_CURSOR;
  rows_->show(ROWS, rows, out);
  TerminalState::set(TerminalState::CURSOR_HIDDEN, true);
  write_(out);
}

void LiveRegion::stop() {
  std::lock_guard guard(lock_);
  writeBatch();
  if (!active_) return;
  std::string out;
  if (ansi_) {
    rows_->remove(ROWS, out);
  } else {
    rows_->forget(ROWS);
  }
  active_ = false;
  stale_ = false;
  phaseKey_.reset();
  thinkingText_.reset();
  setThinkingHint(std::nullopt);
  askingText_.reset();
  if (ansi_) out += SHOW_CURSOR;
  if (!out.empty()) write_(out);
  if (ansi_) TerminalState::set(TerminalState::CURSOR_HIDDEN, false);
}

void LiveRegion::phase(const std::string& key, const std::string& text) {
  std::lock_guard guard(lock_);
  // A streamed answer names its phase again with every piece: the rows stay
  // as they are, so the batch's own frame draws them.
  if (phaseKey_ == key && phaseText_ == text && !haltText_ && later()) return;
  if (phaseKey_ != key) {
    phaseKey_ = key;
    phaseStarted_ = clock_();
  }
  phaseText_ = text;
  haltText_.reset();
  redraw();
}

void LiveRegion::focusPhase(std::optional<std::string> key, std::optional<std::string> text,
                            std::optional<int64_t> since) {
  std::lock_guard guard(lock_);
  if (key != focusKey_) {
    focusKey_ = std::move(key);
    focusStarted_ = since ? *since : clock_();
  } else if (since && *since < focusStarted_) {
    focusStarted_ = *since;
  }
  focusText_ = std::move(text);
  redraw();
}

void LiveRegion::thinking(std::optional<std::string> text) {
  thinkingLive(text ? std::make_shared<const LiveText>(*text) : nullptr);
}

void LiveRegion::thinkingLive(std::shared_ptr<const LiveText> text) {
  std::lock_guard guard(lock_);
  if (!text && !thinkingText_ && later()) return;
  if (text && !thinkingText_) thinkingStarted_ = clock_();
  if (text != thinkingText_) wrapFrom_ = 0;
  thinkingText_ = std::move(text);
  redraw();
}

void LiveRegion::asking(std::optional<std::string> text) {
  std::lock_guard guard(lock_);
  askingText_ = std::move(text);
  redraw();
}

void LiveRegion::halt(std::optional<std::string> text) {
  std::lock_guard guard(lock_);
  haltText_ = std::move(text);
  redraw();
}

void LiveRegion::tick() {
  std::lock_guard guard(lock_);
  ++ticks_;
  if (!haltText_) redraw();
}

void LiveRegion::line(const std::string& text) { line(text, blank(text)); }

void LiveRegion::line(const std::string& text, bool isBlank) {
  std::lock_guard guard(lock_);
  if (paused_) {
    if (pausedBy_.load() == std::this_thread::get_id()) {
      std::string out;
      if (ansi_) {
        appendLines(out, text + "\r\n", false);
      } else {
        out = text + "\r\n";
      }
      write_(out);
      afterBlank_ = isBlank;
    } else {
      held_.push_back(text);
    }
    return;
  }
  if (active_ && batchBy_.load() == std::this_thread::get_id()) {
    add(text, isBlank);
    // A read can bring a whole long answer at once: written in frames of a
    // bounded size, it reaches the terminal while the rest is still laid
    // out, instead of all of it waiting behind the last line.
    if (batch_.size() >= BATCH_BYTES) writeBatch();
    return;
  }
  // A batch another thread keeps was printed before this line.
  writeBatch();
  add(text, isBlank);
  writeBatch();
}

void LiveRegion::add(const std::string& text, bool isBlank) {
  if (!ansi_) {
    batch_ += stripAnsi(text);
    batch_ += '\n';
    return;
  }
  afterBlank_ = isBlank;
  batch_ += text;
  batch_ += "\r\n";
}

void LiveRegion::writeBatch() {
  if (batch_.empty()) return;
  // Taken first: lines that fail to reach the terminal are not written again
  // ahead of later ones. The buffers are swapped and cleared, not freed: a
  // streamed answer fills a batch of hundreds of kilobytes per read, and a
  // fresh one each time costs the kernel a page fault per page.
  std::string& text = sending_;
  text.clear();
  text.swap(batch_);
  if (!ansi_) {
    write_(text);
    return;
  }
  bool shown = active_;
  // Composed before anything is written, so a failing width or row callback
  // leaves the screen and the row count as they were.
  std::vector<std::string> rows;
  if (shown) {
    drawnAt_ = clock_();
    rows = lines();
  }
  std::string& out = frame_;
  out.clear();
  out.reserve(text.size() + 64 * (rows.size() + static_cast<size_t>(rows_->held(ROWS)) + 1));
  if (shown) out += SYNC_START;
  rows_->clear(ROWS, out);
  appendLines(out, text, shown);
  if (shown) {
    rows_->show(ROWS, rows, out);
    out += SYNC_END;
  } else {
    rows_->forget(ROWS);
  }
  write_(out);
  if (shown) stale_ = false;
}

void LiveRegion::beginBatch() {
  std::lock_guard guard(lock_);
  batchBy_.store(std::this_thread::get_id());
}

void LiveRegion::deliver() {
  std::lock_guard guard(lock_);
  writeBatch();
  redrawIfDue();
}

void LiveRegion::redrawIfDue() {
  if (!stale_) return;
  // Only calls that left the rows as they were wait for the delivery, so the
  // rows differ from the last drawing only where a timer reads another
  // second; otherwise the frame would repeat what the screen shows.
  const int64_t now = clock_();
  auto moved = [&](int64_t since) { return (now - since) / 1000 != (drawnAt_ - since) / 1000; };
  if (moved(phaseStarted_) || moved(thinkingStarted_) || moved(focusStarted_))
    redraw();
  else
    stale_ = false;
}

void LiveRegion::endBatch() {
  std::lock_guard guard(lock_);
  batchBy_.store(std::thread::id{});
  writeBatch();
  redrawIfDue();
  // A long answer's buffers are not kept through the wait at the prompt.
  std::string().swap(batch_);
  std::string().swap(sending_);
  std::string().swap(frame_);
}

bool LiveRegion::later() {
  if (!active_ || !ansi_ || paused_ || batchBy_.load() != std::this_thread::get_id()) return false;
  stale_ = true;
  return true;
}

void LiveRegion::pause() {
  std::lock_guard guard(lock_);
  writeBatch();
  pausedBy_.store(std::this_thread::get_id());
  if (ansi_ && active_) {
    std::string out = SYNC_START;
    rows_->clear(ROWS, out);
    out += SYNC_END;
    write_(out);
  }
  paused_ = true;
}

void LiveRegion::resume() {
  std::lock_guard guard(lock_);
  paused_ = false;
  pausedBy_.store(std::thread::id{});
  if (ansi_ && active_) {
    TerminalState::set(TerminalState::CURSOR_HIDDEN, true);
    write_(HIDE_CURSOR);
  }
  std::vector<std::string> held = std::move(held_);
  held_.clear();
  // Each held line in a frame of its own, as it would have been printed.
  for (const std::string& text : held) {
    add(text, blank(text));
    writeBatch();
  }
  if (held.empty()) redraw();
}

void LiveRegion::redraw() {
  std::lock_guard guard(lock_);
  writeBatch();
  if (!active_ || !ansi_ || paused_) return;
  drawnAt_ = clock_();
  std::vector<std::string> rows = lines();
  std::string out = SYNC_START;
  // Anchored, a shorter region stays directly above the status area and a
  // taller one grows up into free rows first.
  rows_->show(ROWS, rows, out);
  out += SYNC_END;
  write_(out);
  stale_ = false;
}

void LiveRegion::afterLine(const std::string& text) {
  std::lock_guard guard(lock_);
  writeBatch();
  afterBlank_ = blank(text);
}

void LiveRegion::dropHeld() {
  std::lock_guard guard(lock_);
  held_.clear();
}

void LiveRegion::forget() {
  std::lock_guard guard(lock_);
  writeBatch();
  rows_->forget(ROWS);
}

bool LiveRegion::anchored() {
  std::lock_guard guard(lock_);
  return anchored_;
}

void LiveRegion::setAnchored(bool anchored) {
  std::lock_guard guard(lock_);
  writeBatch();
  anchored_ = anchored;
  rows_->anchor(ROWS, anchored);
}

std::optional<std::string> LiveRegion::thinkingHint() const {
  std::lock_guard guard(sharedLock_);
  return thinkingHint_;
}

void LiveRegion::setThinkingHint(std::optional<std::string> hint) {
  std::lock_guard guard(sharedLock_);
  thinkingHint_ = std::move(hint);
}

std::vector<std::string> LiveRegion::focusDetail() const {
  std::lock_guard guard(sharedLock_);
  return focusDetail_;
}

void LiveRegion::setFocusDetail(std::vector<std::string> rows) {
  std::lock_guard guard(sharedLock_);
  focusDetail_ = std::move(rows);
}

std::string LiveRegion::clip(std::string_view text, int32_t width) {
  if (static_cast<int64_t>(visibleLength(text)) <= width) return std::string(text);
  std::string out;
  size_t i = 0;
  int64_t shown = 0;
  while (i < text.size() && shown < static_cast<int64_t>(width) - 1) {
    if (size_t n = Ansi::sequenceAt(text, i, SEQUENCE_WINDOW)) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    size_t from = i;
    Text::decode(text, i);
    out.append(text.substr(from, i - from));
    ++shown;
  }
  out += "…";
  out += Esc::RESET;
  return out;
}

bool LiveRegion::unicodeFor(const std::optional<std::string>& encoding) {
  return unicodeFor(encoding, Platform::osName(), Platform::environment());
}

bool LiveRegion::unicodeFor(const std::optional<std::string>& encoding, std::string_view os,
                            const Platform::Env& env) {
  if (!encoding) return false;
  std::string name = Text::upper(*encoding);
  name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
  if (name.find("UTF8") == std::string::npos) return false;
  if (!Platform::isWindows(os)) return true;
  if (env.count("WT_SESSION")) return true;
  auto program = env.find("TERM_PROGRAM");
  return program != env.end() && program->second == "vscode";
}

}  // namespace lumeda
