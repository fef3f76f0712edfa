#pragma once
// Turns the chat events of one streamed turn into what the person sees:
// printed lines (the answer's markdown, folded tool calls and thoughts with
// their full forms, files, errors, side remarks), the live phase and the live
// thinking preview, all written through a TurnOutput. It keeps what the
// commands after the turn read: the closed thinking blocks, the details of
// the calls and thoughts, the pictures the answer showed, the answer's raw
// markdown and its links, and whether the server finished the answer.
//
// One renderer per turn or followed stream, used by the thread that reads
// the stream; only `answered`, `details` and `links` may be read from
// another thread meanwhile (/open and /thinking during a turn).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/Formats.h"
#include "client/ChatEvent.h"
#include "render/Detail.h"
#include "render/Links.h"
#include "render/Markdown.h"
#include "render/ShownPicture.h"
#include "render/TextBuffer.h"
#include "render/Theme.h"
#include "render/ThinkingBlock.h"
#include "render/ToolLines.h"
#include "render/TurnOutput.h"
#include "base/Clock.h"

namespace lumeda {

class TurnRenderer {
 public:
  // Wall-clock milliseconds.
  using Clock = lumeda::Clock;

  enum class Kind { WORK, ANSWER };

  // A markdown image: group 1 the label, group 2 the URL (without angle
  // brackets or a quoted title).
  static constexpr std::string_view MARKDOWN_IMAGE =
      R"(!\[([^\]]*)]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\))";

  // `thinkingMode`: "collapsed", "expanded" or "hidden". The theme and the
  // output outlive the renderer. The system clock when `clock` is empty.
  TurnRenderer(const Theme& theme, TurnOutput& output, std::string thinkingMode, Links links,
               Clock clock = {});
  TurnRenderer(const TurnRenderer&) = delete;
  TurnRenderer& operator=(const TurnRenderer&) = delete;

  // One event of the stream, in arrival order.
  void handle(const ChatEvent& event);
  // Ends the answer: notes its pictures, closes open thinking and writes what
  // the markdown renderer still holds. Again, it writes nothing new.
  void flush();
  // For a front end that reads nothing back after the turn (print mode): the
  // answer's text, its pictures and its links are not kept, so what the turn
  // holds does not grow with the answer. What is written stays the same.
  // Before the first event.
  void keepOnlyWhatIsShown();

  const std::vector<ThinkingBlock>& blocks() const { return blocks_; }
  // A copy, taken under the renderer's lock.
  std::vector<Detail> details() const;
  const std::vector<ShownPicture>& pictures() const { return pictures_; }
  std::string_view answer() const { return answer_.view(); }
  // Every link the answer held, as (label, URL).
  Markdown::Found links() const { return markdown_.found(); }
  bool answered() const { return answered_.load(); }

  // The number and text formats, under the names the rest of the Shell uses.
  static std::string tokens(int64_t n) { return Formats::tokens(n); }
  static std::string seconds(int64_t ms) { return Formats::seconds(ms); }
  static std::string forHowLong(int64_t ms) { return Formats::forHowLong(ms); }
  static std::string cost(double dollars) { return Formats::cost(dollars); }
  static std::string oneLine(std::string_view text) { return Formats::oneLine(text); }
  static std::string clip(std::string_view text, int32_t max) { return Formats::clip(text, max); }
  static std::vector<std::string> wrapped(std::string_view text, int32_t width) {
    return Formats::wrapped(text, width);
  }

  // The tool-call and thinking lines.
  static std::string argumentSummary(std::string_view arguments, int32_t room) {
    return ToolLines::argumentSummary(arguments, room);
  }
  static std::optional<std::string> askedAgent(const ChatEvent::Call& call) {
    return ToolLines::askedAgent(call);
  }
  static std::string resultSummary(std::string_view result, int32_t room) {
    return ToolLines::resultSummary(result, room);
  }
  static std::string calledLine(const Theme& theme, std::string_view tool,
                                std::string_view arguments, std::string_view result, bool failed,
                                std::optional<int64_t> millis, int32_t width) {
    return ToolLines::calledLine(theme, tool, arguments, result, failed, millis, width);
  }
  static std::vector<std::string> fold(const ThinkingBlock& block, std::string_view mode,
                                       const Theme& theme, int32_t width) {
    return ToolLines::fold(block, mode, theme, width);
  }
  static std::vector<std::string> detailLines(const std::vector<Detail>& details,
                                              const Theme& theme, int32_t width) {
    return ToolLines::detailLines(details, theme, width);
  }

 private:
  // Starts lines of `kind`: a blank line between kinds, and before each
  // piece of work.
  void begin(Kind kind);
  // Ends an answer line given in part, before anything else is written.
  void endOpenLine();
  static constexpr size_t MAX_KEPT_ROOM = 64 * 1024;
  void write(Kind kind, const std::vector<std::string>& lines);
  void work(std::string text) { write(Kind::WORK, {std::move(text)}); }
  // Writes the rendered lines; may change `rendered`.
  void answerLines(std::string& rendered);
  void either(const std::vector<std::string>& folded, const std::vector<std::string>& full);
  std::vector<std::string> spaced(const std::vector<std::string>& list) const;

  void thinkingText(const ChatEvent::Thinking& event);
  void closeThinking(const ChatEvent::Thought* thought);
  void called(const ChatEvent::Called& event);
  void picture(std::string_view label, std::string_view url);
  void picturesIn(std::string_view text);

  void phaseOfWriting(const ChatEvent::Writing& event);
  void phaseOfReading(const ChatEvent::Reading& event);
  void phaseOfCall(const ChatEvent::Call& event);
  void filed(const ChatEvent::Filed& event);
  void said(const ChatEvent::Said& event);
  // A piece of the answer, rendered as it comes.
  void chunk(const ChatEvent::Chunk& event);

  const Theme& theme_;
  TurnOutput& output_;
  const std::string thinkingMode_;
  // The phase row of thinking, painted once: it is set on every piece.
  const std::string thinkingPhase_;
  Clock clock_;
  Markdown markdown_;
  // The open thinking block as it grows, shared with the front end that shows it.
  std::shared_ptr<LiveText> thinking_;
  std::map<int32_t, ChatEvent::Call> calls_;
  std::map<int32_t, int64_t> callStarted_;
  std::vector<ThinkingBlock> blocks_;
  mutable std::mutex detailsLock_;
  std::vector<Detail> details_;
  std::vector<ShownPicture> pictures_;
  std::unordered_set<std::string> pictureUrls_;
  TextBuffer answer_;
  std::optional<Kind> lastKind_;
  int64_t thinkingStarted_ = 0;
  std::atomic<bool> answered_{false};
  bool justClosed_ = false;
  bool keepsAnswer_ = true;
  // The output took the start of an answer line whose end is still to come.
  bool lineOpen_ = false;
  // What the markdown made of the last piece: one buffer for every piece.
  std::string rendered_;
};

}  // namespace lumeda
