#include "render/TurnRenderer.h"


#include "base/Regex.h"
#include "base/Text.h"
#include "client/ServerPaths.h"
#include "base/Clock.h"

namespace lumeda {

namespace {

const Regex& imagePattern() {
  static const Regex pattern(TurnRenderer::MARKDOWN_IMAGE);
  return pattern;
}

}  // namespace

TurnRenderer::TurnRenderer(const Theme& theme, TurnOutput& output, std::string thinkingMode,
                           Links links, Clock clock)
    : theme_(theme),
      output_(output),
      thinkingMode_(std::move(thinkingMode)),
      thinkingPhase_(theme.thinking("Thinking")),
      clock_(clock ? std::move(clock) : Clock(wallMillis)),
      markdown_(
          theme, [&output] { return static_cast<int>(output.width()); }, std::move(links)) {
  // A long paragraph line then goes out as it arrives, not after the stream.
  if (output.takesPieces()) markdown_.piecesFrom(Markdown::LONG_LINE);
}

// ---- writing and spacing ----

void TurnRenderer::endOpenLine() {
  if (!lineOpen_) return;
  lineOpen_ = false;
  output_.line("");
}

void TurnRenderer::begin(Kind kind) {
  endOpenLine();
  if (lastKind_ && (kind == Kind::WORK || kind != *lastKind_)) output_.line("");
  lastKind_ = kind;
}

void TurnRenderer::write(Kind kind, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  begin(kind);
  for (const auto& text : lines) output_.line(text);
}

void TurnRenderer::answerLines(std::string& rendered) {
  if (rendered.empty()) return;
  // Output that does not end a line ends with a piece of one still arriving.
  const bool opens = !rendered.ends_with('\n');
  // The first line goes on with the piece the output already took.
  const bool continues = lineOpen_;
  lineOpen_ = false;
  if (!continues) begin(Kind::ANSWER);
  const size_t lf = rendered.find('\n');
  // A single line (a long one, often) is handed on as it is, not copied.
  if (lf == std::string::npos) {
    output_.piece(rendered);
    lineOpen_ = true;
    return;
  }
  if (lf + 1 == rendered.size()) {
    rendered.pop_back();
    output_.line(rendered);
    return;
  }
  // Several lines go out together, then the piece of one still arriving.
  const std::string_view all = rendered;
  const size_t ended = opens ? all.rfind('\n') + 1 : all.size();
  output_.text(all.substr(0, ended));
  if (opens) {
    output_.piece(all.substr(ended));
    lineOpen_ = true;
  }
}

std::vector<std::string> TurnRenderer::spaced(const std::vector<std::string>& list) const {
  if (list.empty() || !lastKind_) return list;
  std::vector<std::string> out;
  out.reserve(list.size() + 1);
  out.emplace_back();
  out.insert(out.end(), list.begin(), list.end());
  return out;
}

void TurnRenderer::either(const std::vector<std::string>& folded,
                          const std::vector<std::string>& full) {
  if (folded.empty() && full.empty()) return;
  endOpenLine();
  output_.lines(spaced(folded), spaced(full));
  if (!folded.empty()) lastKind_ = Kind::WORK;
}

// ---- thinking ----

void TurnRenderer::thinkingText(const ChatEvent::Thinking& event) {
  if (!thinking_) thinking_ = std::make_shared<LiveText>();
  if (thinking_->size() == 0) thinkingStarted_ = clock_();
  justClosed_ = false;
  thinking_->append(event.text);
  if (thinkingMode_ != "hidden") output_.thinkingKept(thinking_);
  output_.phase("thinking", thinkingPhase_);
}

void TurnRenderer::closeThinking(const ChatEvent::Thought* thought) {
  const std::string_view kept = thinking_ ? thinking_->own() : std::string_view();
  if (kept.empty() && (!thought || justClosed_)) return;
  std::string text(kept);
  if (Text::isBlank(text) && thought) text = thought->text;
  // Whitespace alone makes no block; the buffer waits for real text.
  if (Text::isBlank(text)) return;
  int64_t millis = -1;
  if (thought && thought->millis >= 1)
    millis = thought->millis;
  else if (!kept.empty())
    millis = clock_() - thinkingStarted_;

  thinking_.reset();
  output_.thinkingKept(nullptr);
  justClosed_ = true;

  ThinkingBlock block(std::move(text), millis);
  blocks_.push_back(block);
  {
    std::lock_guard lock(detailsLock_);
    details_.emplace_back(Detail::Thought(block));
  }
  const int32_t width = output_.width();
  if (thinkingMode_ == "expanded") {
    either(ToolLines::fold(block, thinkingMode_, theme_, width),
           ToolLines::fold(block, "expanded", theme_, width));
    return;
  }
  // The full view waits until something shows it: a folded turn never
  // needs a long thinking wrapped and painted.
  endOpenLine();
  const std::vector<std::string> folded = ToolLines::fold(block, thinkingMode_, theme_, width);
  output_.thought(spaced(folded), std::make_shared<const ExpandedThought>(
                                      std::move(block), theme_, width, lastKind_.has_value()));
  if (!folded.empty()) lastKind_ = Kind::WORK;
}

// ---- events ----

std::vector<Detail> TurnRenderer::details() const {
  std::lock_guard lock(detailsLock_);
  return details_;
}

void TurnRenderer::handle(const ChatEvent& event) {
  using E = ChatEvent;
  if (!event.is<E::Thinking>() && !event.is<E::Thought>()) {
    closeThinking(nullptr);
    justClosed_ = false;
  }
  event.visit(
      [this](const E::Thinking& e) { thinkingText(e); },
      [this](const E::Thought& e) { closeThinking(&e); },
      [this](const E::Writing& e) { phaseOfWriting(e); },
      [this](const E::Reading& e) { phaseOfReading(e); },
      [this](const E::Call& e) {
        calls_.insert_or_assign(e.at, e);
        callStarted_.insert_or_assign(e.at, clock_());
        phaseOfCall(e);
      },
      [this](const E::Called& e) {
        called(e);
        output_.phase("model", "Waiting for the model");
      },
      [this](const E::Chunk& e) { chunk(e); },
      [this](const E::Answered&) {
        flush();
        answered_.store(true);
      },
      [this](const E::Done&) { flush(); },
      [this](const E::Error& e) {
        flush();
        work(theme_.danger("✗ " + Text::safe(e.reason)));
      },
      [this](const E::Compacting&) { output_.phase("compacting", "Compacting the conversation"); },
      [this](const E::Compacted& e) {
        work(theme_.muted("Compacted " + std::to_string(e.replaced) +
                          " earlier turns into a summary (" + tokens(e.tokens) + " tokens)."));
      },
      [this](const E::Drew& e) {
        if (keepsAnswer_) picturesIn(e.markdown);
        std::string rendered = markdown_.render(e.markdown);
        answerLines(rendered);
      },
      [this](const E::Filed& e) { filed(e); },
      [this](const E::PersonRead& e) {
        work(theme_.success("✓ ") + theme_.muted("read: " + Text::safe(oneLine(e.text))));
      },
      [this](const E::Said& e) { said(e); },
      // The session, titles, sound to play and unknown frames show nothing here.
      [](const E::Session&) {}, [](const E::Titling&) {}, [](const E::Titled&) {},
      [](const E::TitleFailed&) {}, [](const E::Play&) {}, [](const E::Other&) {});
}

void TurnRenderer::chunk(const ChatEvent::Chunk& e) {
  if (keepsAnswer_) answer_.append(e.text);
  rendered_.clear();
  markdown_.feedTo(rendered_, e.text);
  answerLines(rendered_);
  // A long line's room is not kept for the short ones after it.
  if (rendered_.capacity() > MAX_KEPT_ROOM) std::string().swap(rendered_);
  // Made once: this runs for every piece of an answer.
  static const std::string key = "writing-answer", text = "Writing";
  output_.phase(key, text);
}

void TurnRenderer::phaseOfWriting(const ChatEvent::Writing& event) {
  std::string text = event.tool ? "Preparing a tool call: " + theme_.accent(Text::safeRow(*event.tool))
                                : std::string("Writing the answer");
  text += theme_.muted(" · " + std::to_string(event.chars) + " chars");
  output_.phase("writing:" + event.tool.value_or("null"), text);
}

void TurnRenderer::phaseOfReading(const ChatEvent::Reading& event) {
  std::string text = "Reading the prompt";
  if (event.total >= 1) {
    // Wide arithmetic: a count near the 64-bit limit must not overflow.
    auto percent = static_cast<int64_t>(static_cast<__int128>(event.processed) * 100 / event.total);
    text += " " + std::to_string(percent) + "%";
  }
  text +=
      theme_.muted(" · " + tokens(event.total) + " tokens, " + tokens(event.cached) + " cached");
  output_.phase("reading", text);
}

void TurnRenderer::phaseOfCall(const ChatEvent::Call& event) {
  std::string text;
  if (auto agent = ToolLines::askedAgent(event)) {
    text = "Asking " + theme_.accent(Text::safeRow(*agent)) + "…";
  } else {
    const int32_t room = output_.width() - static_cast<int32_t>(Text::utf16Length(event.tool)) - 24;
    text = "Running " + theme_.accent(Text::safeRow(event.tool)) + ": " +
           theme_.muted(Text::safe(ToolLines::argumentSummary(event.arguments, room)));
  }
  output_.phase("call:" + std::to_string(event.at), text);
}

void TurnRenderer::called(const ChatEvent::Called& event) {
  std::optional<ChatEvent::Call> call;
  if (auto it = calls_.find(event.at); it != calls_.end()) {
    call = std::move(it->second);
    calls_.erase(it);
  }
  std::optional<int64_t> millis;
  if (auto it = callStarted_.find(event.at); it != callStarted_.end()) {
    millis = clock_() - it->second;
    callStarted_.erase(it);
  }
  const std::string name = call ? call->tool : "tool";
  const std::string arguments = call ? call->arguments : "";
  Detail::Tool tool(name, arguments, event.result, event.failed, millis);
  {
    std::lock_guard lock(detailsLock_);
    details_.emplace_back(tool);
  }

  const int32_t width = output_.width();
  std::vector<std::string> folded = {
      ToolLines::calledLine(theme_, name, arguments, event.result, event.failed, millis, width)};
  std::vector<std::string> full = ToolLines::detailLines({Detail(tool)}, theme_, width);
  while (!full.empty() && full.back().empty()) full.pop_back();
  either(folded, full);
}

void TurnRenderer::filed(const ChatEvent::Filed& event) {
  if (keepsAnswer_ && event.id && event.contentType && event.contentType->starts_with("image/")) {
    picture(event.filename, ServerPaths::attachment(*event.id));
  }
  std::string text = "File: " + event.filename;
  if (event.contentType) text += " (" + *event.contentType + ")";
  work(theme_.muted(Text::safe(text)));
}

void TurnRenderer::said(const ChatEvent::Said& event) {
  const std::string text = Text::trim(event.text);
  if (text.empty()) return;
  std::vector<std::string> lines;
  for (const auto& line : ToolLines::splitLines(text))
    lines.push_back(theme_.muted(markdown_.renderInline(line)));
  write(Kind::WORK, lines);
}

// ---- pictures ----

void TurnRenderer::picture(std::string_view label, std::string_view url) {
  if (!pictureUrls_.emplace(url).second) return;
  std::string name(label);
  if (Text::isBlank(name)) {
    size_t slash = url.rfind('/');
    name = slash == std::string_view::npos ? std::string(url) : std::string(url.substr(slash + 1));
  }
  pictures_.emplace_back(std::move(name), std::string(url));
}

void TurnRenderer::picturesIn(std::string_view text) {
  size_t from = 0;
  try {
    while (auto m = imagePattern().search(text, from)) {
      picture(m->group(1), m->group(2));
      from = m->end() > from ? m->end() : from + 1;
    }
  } catch (const RegexError&) {
    // A text built to make the pattern work too hard keeps the pictures
    // found before it.
  }
}

void TurnRenderer::keepOnlyWhatIsShown() {
  keepsAnswer_ = false;
  markdown_.forgetLinks();
}

void TurnRenderer::flush() {
  if (keepsAnswer_) picturesIn(answer_.view());
  closeThinking(nullptr);
  std::string rendered = markdown_.finish();
  answerLines(rendered);
}

}  // namespace lumeda
