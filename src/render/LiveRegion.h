#pragma once
// The block of live status rows kept at the foot of the printed output while
// something runs. Lines printed meanwhile go above it: the region is erased,
// the line written and the region drawn again, all in one synchronized frame,
// so the region seems to stay put while the output scrolls above it.
//
// A thread that prints many lines at once (a streamed answer) gathers them
// into a batch: the whole batch goes out in one such frame, so the region and
// the rows under it are drawn once per batch, not once per line.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/LiveText.h"
#include "base/Platform.h"
#include "tty/Escapes.h"
#include "tty/Screen.h"
#include "base/Clock.h"

namespace lumeda {

class Theme;

class LiveRegion {
 public:
  using Writer = std::function<void(const std::string&)>;
  using Width = std::function<int32_t()>;
  using Clock = lumeda::Clock;
  using Rows = std::function<std::vector<std::string>()>;

  inline static const std::vector<std::string> BRAILLE = {
      "\u280B", "\u2819", "\u2839", "\u2838", "\u283C",
      "\u2834", "\u2826", "\u2827", "\u2807", "\u280F"};
  inline static const std::vector<std::string> ASCII = {"|", "/", "-", "\\"};
  inline static const std::string CLEAR_LINE{Esc::CLEAR_LINE};
  inline static const std::string HIDE_CURSOR{Esc::HIDE_CURSOR};
  inline static const std::string SHOW_CURSOR{Esc::SHOW_CURSOR};
  inline static const std::string SYNC_START{Esc::SYNC_START};
  inline static const std::string SYNC_END{Esc::SYNC_END};
  // A batch this large is written at once, whatever the batching thread
  // does next.
  static constexpr size_t BATCH_BYTES = 64 * 1024;

  // `theme` must outlive the region.
  LiveRegion(Writer write, Width width, bool ansi, const Theme& theme, bool unicode,
             Clock clock = wallMillis);

  LiveRegion(const LiveRegion&) = delete;
  LiveRegion& operator=(const LiveRegion&) = delete;

  // The screen that lays out the region's rows under the conversation, whose
  // free rows the region's lines fill first and its shrinking leaves free.
  // Until one is set the region's rows are laid out on a screen of its own
  // that keeps no free rows for its lines.
  void setScreen(std::shared_ptr<Screen> screen);

  void start(bool afterBlank = true, Rows extra = {});
  void stop();
  void phase(const std::string& key, const std::string& text);
  void focusPhase(std::optional<std::string> key, std::optional<std::string> text,
                  std::optional<int64_t> since = std::nullopt);
  // The agent's raw thinking text so far; absent removes the preview.
  void thinking(std::optional<std::string> text);
  // The same, as the growing text its writer keeps: the region holds it
  // and reads its end at each drawing (null removes the preview).
  void thinkingLive(std::shared_ptr<const LiveText> text);
  void asking(std::optional<std::string> text);
  void halt(std::optional<std::string> text);
  void tick();
  void line(const std::string& text);
  // As line, for a caller that has already looked at whether `text` is blank.
  void line(const std::string& text, bool isBlank);
  // From `beginBatch` to `endBatch`, lines the calling thread prints while
  // the region is shown are kept, and `deliver` writes them in one frame.
  // Whatever else draws (another thread's line, a redraw, a pause, the
  // region's end, an `exclusive` block) writes the kept lines first, so the
  // screen shows everything in the order it was printed. A phase or thinking
  // call of the batching thread that leaves the rows as they are is drawn
  // with the batch too.
  void beginBatch();
  void deliver();
  void endBatch();
  void pause();
  void resume();
  void redraw();
  void afterLine(const std::string& text);
  void dropHeld();
  void forget();

  // Runs `block` under the region's lock, so no region frame interleaves with
  // it; a batch kept so far is written before it.
  template <class F>
  auto exclusive(F&& block) {
    std::lock_guard guard(lock_);
    writeBatch();
    return std::forward<F>(block)();
  }

  // The rows the region would draw now, already clipped.
  std::vector<std::string> lines();

  // Cuts a painted line to `width` visible code points, keeping its escape
  // sequences before the cut; a cut line ends in "…" and a reset.
  static std::string clip(std::string_view text, int32_t width);

  // Whether the terminal can show the braille spinner and other non-ASCII glyphs.
  static bool unicodeFor(const std::optional<std::string>& encoding);
  static bool unicodeFor(const std::optional<std::string>& encoding, std::string_view os,
                         const Platform::Env& env);

  bool active() const { return active_.load(); }
  // Whether the region draws with escape sequences (the terminal is not dumb).
  bool ansi() const { return ansi_; }
  bool paused() const { return paused_.load(); }
  bool anchored();
  void setAnchored(bool anchored);
  const std::vector<std::string>& frames() const { return frames_; }
  std::optional<std::string> thinkingHint() const;
  void setThinkingHint(std::optional<std::string> hint);
  bool focused() const { return focused_.load(); }
  void setFocused(bool focused) { focused_.store(focused); }
  std::vector<std::string> focusDetail() const;
  void setFocusDetail(std::vector<std::string> rows);


 private:
  static bool blank(const std::string& text);
  // Adds one line to the batch as the terminal will get it.
  void add(const std::string& text, bool isBlank);
  // Writes the batch, if any, in one frame: the region erased, the lines, the
  // region drawn again. Called with the lock held.
  void writeBatch();
  // Whether a redraw that would show the same rows can wait for the batch:
  // the calling thread keeps one and the region is drawn. Notes that the
  // rows are then due.
  bool later();
  // Redraws when a call waited for the delivery and a timer has moved on
  // since the rows were last drawn.
  void redrawIfDue();
  std::string timer(int64_t since);
  // Appends `text` (lines, each ending in CR LF) written with the cursor at
  // column 1 of the first row under the conversation, over free rows first;
  // with `keepFoot` the cursor then goes back down over the free rows left,
  // where the region is drawn again.
  void appendLines(std::string& out, const std::string& text, bool keepFoot);

  const Writer write_;
  const Width width_;
  const bool ansi_;
  const Theme& theme_;
  const Clock clock_;
  const std::vector<std::string>& frames_;

  std::recursive_mutex lock_;
  static constexpr Screen::Part ROWS = Screen::Part::LIVE;
  // The screen whose free rows the lines fill (none: no free rows), and the
  // one that lays out the region's rows (that screen once set).
  std::shared_ptr<Screen> screen_;
  std::shared_ptr<Screen> rows_ = std::make_shared<Screen>();
  std::atomic<bool> active_{false};
  std::atomic<bool> paused_{false};
  std::atomic<std::thread::id> pausedBy_{};
  std::vector<std::string> held_;
  std::atomic<std::thread::id> batchBy_{};
  std::string batch_;
  // The batch being written and its frame, kept between batches of a turn.
  std::string sending_;
  std::string frame_;
  bool stale_ = false;
  // The clock when the rows were last composed for the screen.
  int64_t drawnAt_ = 0;
  bool afterBlank_ = true;
  bool anchored_ = false;
  int32_t ticks_ = 0;
  std::optional<std::string> phaseKey_;
  std::string phaseText_;
  int64_t phaseStarted_ = 0;
  std::optional<std::string> haltText_;
  std::shared_ptr<const LiveText> thinkingText_;
  int64_t thinkingStarted_ = 0;
  // Where the preview's wrapping resumes (a row start within the thinking
  // text) and the width it was wrapped for: only the text's end is wrapped
  // at each drawing.
  size_t wrapFrom_ = 0;
  int32_t wrapWidth_ = 0;
  // Set by other threads without the region's lock (the ticker sets the hint
  // on every tick); a small lock of their own keeps each read whole.
  mutable std::mutex sharedLock_;
  std::optional<std::string> thinkingHint_;
  std::optional<std::string> askingText_;
  Rows extra_;
  std::atomic<bool> focused_{false};
  std::optional<std::string> focusKey_;
  std::optional<std::string> focusText_;
  int64_t focusStarted_ = 0;
  std::vector<std::string> focusDetail_;
};

}  // namespace lumeda
