#include "session/Interactive.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "base/Ansi.h"
#include "base/Background.h"
#include "base/Formats.h"
#include "base/Regex.h"
#include "base/Text.h"
#include "render/Picker.h"
#include "render/StatusRow.h"
#include "session/Keys.h"
#include "session/Trace.h"
#include "tty/Escapes.h"
#include "tty/TtyInput.h"

namespace lumeda {

namespace {

Theme::Overrides overridesOf(const Config& config) {
  Theme::Overrides overrides;
  for (const auto& [name, value] : config.theme) overrides.emplace_back(name, value);
  return overrides;
}

std::filesystem::path workingDirectory() {
  std::error_code ignored;
  return std::filesystem::current_path(ignored);
}

template <class T>
std::shared_ptr<const T> shared(T value) {
  return std::make_shared<const T>(std::move(value));
}

// The window title carries the name without control characters: C0, DEL and
// C1 (in UTF-8 a C1 character could end the title early or open a sequence).
// The window title: no control, no bidirectional control (the title bar
// must not read differently from the name), and at most TITLE_LENGTH
// characters, the last of them "…" when cut.
constexpr size_t TITLE_LENGTH = 200;
std::string titleText(std::string_view title) {
  std::string out;
  size_t kept = 0;
  size_t i = 0;
  while (i < title.size()) {
    char32_t c = Text::decode(title, i);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || Text::isBidiControl(c)) continue;
    if (kept == TITLE_LENGTH) {
      // One past the limit: the last kept character gives way to "…".
      size_t last = out.size();
      while (last > 0 && (static_cast<unsigned char>(out[last - 1]) & 0xC0) == 0x80) --last;
      out.resize(last > 0 ? last - 1 : 0);
      out += "…";
      break;
    }
    Text::append(out, c);
    ++kept;
  }
  return out;
}

}  // namespace

Interactive::Interactive(std::shared_ptr<Terminal> terminal, std::shared_ptr<ConfigStore> store,
                         Config config, std::shared_ptr<LumedaClient> client, Wanted wanted,
                         Clock clock)
    : goals(*client),
      startedAt(clock()),
      unfolded(config.thinking == "expanded"),
      terminal_(std::move(terminal)),
      store_(std::move(store)),
      client_(std::move(client)),
      api_(std::make_unique<Api>(*client_)),
      wanted_(std::move(wanted)),
      clock_(std::move(clock)),
      theme_(std::shared_ptr<const Theme>(std::make_shared<Theme>(overridesOf(config)))),
      links_(Links::osc8For(config.links, theme_->depth()), client_->server()),
      screen_(std::make_shared<Screen>(terminal_)),
      cwd_(workingDirectory()) {
  config_.store(shared(std::move(config)));
  viewing.store(shared(std::string()));
  plugCompletion();
}

Interactive::~Interactive() {
  letGo();
  background_.requestStop();
  background_.join();
}

void Interactive::letGo() {
  letGoing_.request_stop();
  reach_.close();
}

// ---- shared lists ----

Interactive::SideChats Interactive::sideChats() const {
  std::lock_guard guard(listsLock_);
  return sideChats_;
}

std::shared_ptr<Conversation> Interactive::sideChat(const std::string& agentId) const {
  std::lock_guard guard(listsLock_);
  for (const auto& [id, conversation] : sideChats_)
    if (id == agentId) return conversation;
  return nullptr;
}

void Interactive::addSideChat(std::string agentId, std::shared_ptr<Conversation> conversation) {
  std::lock_guard guard(listsLock_);
  for (auto& entry : sideChats_) {
    if (entry.first == agentId) {
      entry.second = std::move(conversation);
      return;
    }
  }
  sideChats_.emplace_back(std::move(agentId), std::move(conversation));
}

void Interactive::dropSideChats() {
  SideChats dropped;
  {
    std::lock_guard guard(listsLock_);
    dropped.swap(sideChats_);
  }
  // The conversations go outside the lock: a last holder's teardown may be slow.
}

std::vector<Attachment> Interactive::attachments() const {
  std::lock_guard guard(listsLock_);
  return attachments_;
}

void Interactive::setAttachments(std::vector<Attachment> attachments) {
  std::lock_guard guard(listsLock_);
  attachments_ = std::move(attachments);
}

void Interactive::addAttachment(Attachment attachment) {
  std::lock_guard guard(listsLock_);
  attachments_.push_back(std::move(attachment));
}

bool Interactive::removeAttachment(const Attachment& attachment) {
  std::lock_guard guard(listsLock_);
  auto it = std::find(attachments_.begin(), attachments_.end(), attachment);
  if (it == attachments_.end()) return false;
  attachments_.erase(it);
  return true;
}

std::optional<Attachment> Interactive::removeAttachmentAt(size_t index) {
  std::lock_guard guard(listsLock_);
  if (index >= attachments_.size()) return std::nullopt;
  Attachment removed = attachments_[index];
  attachments_.erase(attachments_.begin() + static_cast<std::ptrdiff_t>(index));
  return removed;
}

std::string Interactive::viewingKey() const {
  auto key = viewing.load();
  return key ? *key : std::string();
}

std::vector<std::string> Interactive::queuedMessages() const {
  std::lock_guard guard(queuedLock_);
  return queued_;
}

void Interactive::setQueued(std::vector<std::string> messages) {
  std::lock_guard guard(queuedLock_);
  queued_ = std::move(messages);
}

void Interactive::changeQueued(const std::function<void(std::vector<std::string>&)>& change) {
  std::lock_guard guard(queuedLock_);
  change(queued_);
}

void Interactive::queue(std::string message) {
  std::lock_guard guard(queuedLock_);
  queued_.push_back(std::move(message));
}

std::optional<std::string> Interactive::takeQueued() {
  std::lock_guard guard(queuedLock_);
  if (queued_.empty()) return std::nullopt;
  std::string first = std::move(queued_.front());
  queued_.erase(queued_.begin());
  return first;
}

std::vector<std::string> Interactive::takeAllQueued() {
  std::lock_guard guard(queuedLock_);
  return std::exchange(queued_, {});
}

void Interactive::write(std::string_view bytes) { terminal_->write(bytes); }

bool Interactive::ansi() const {
  auto region = region_;
  return region ? region->ansi() : terminal_->fancy();
}

bool Interactive::unicode() const { return LiveRegion::unicodeFor(terminal_->charset()); }

// ---- printing above the prompt ----

void Interactive::say(const std::string& text, View view) { say(text, view, viewingKey()); }

void Interactive::say(const std::string& text, View view, const std::string& key) {
  if (text.find('\n') == std::string::npos) {
    sayOne(text, view, key);
    return;
  }
  std::string_view rest(text);
  if (rest.back() == '\n') rest.remove_suffix(1);
  while (true) {
    size_t end = rest.find('\n');
    std::string_view piece = rest.substr(0, end);
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    sayOne(std::string(piece), view, key);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

void Interactive::sayEither(const std::vector<std::string>& folded,
                            const std::vector<std::string>& full) {
  for (const std::string& line : folded) say(line, View::FOLDED, "");
  for (const std::string& line : full) say(line, View::FULL, "");
}

void Interactive::sayThought(const std::vector<std::string>& folded,
                             const std::shared_ptr<const ExpandedThought>& full) {
  for (const std::string& line : folded) say(line, View::FOLDED, "");
  const auto viewed = viewing.load();
  const bool onScreen = (!viewed || viewed->empty()) && unfolded.load();
  // Laid out before it is recorded, so the transcript takes its count too.
  const std::vector<std::string> lines = onScreen ? full->lines() : std::vector<std::string>{};
  transcript.add(full, View::FULL, "");
  for (const std::string& line : lines) show(line, View::FULL, "");
}

void Interactive::sayOne(const std::string& text, View view, const std::string& key) {
  transcript.add(text, view, key);
  show(text, view, key);
}

void Interactive::show(const std::string& text, View view, const std::string& key) {
  // Compared where it lies: every line of an answer passes here.
  const auto viewed = viewing.load();
  if (viewed ? *viewed != key : !key.empty()) return;
  if (!Transcript::shown(view, unfolded.load())) return;
  const bool blank = Ansi::blank(text);
  // One exchange, so two threads cannot both print a blank after a non-blank line.
  if (lastBlank.exchange(blank) && blank) return;
  auto region = region_;
  if (region && region->active()) {
    region->line(text, blank);
    return;
  }
  std::lock_guard guard(lock());
  if (auto reader = reader_) {
    reader->printAbove(text);
  } else {
    write(text + "\n");
    terminal_->flush();
  }
}

// ---- screen layout ----

int32_t Interactive::width() const {
  int32_t columns = columns_.load();
  if (columns == UNREAD) {
    columns = terminal_->size().columns;
    // A size a window change stored meanwhile is newer than this read.
    int32_t expected = UNREAD;
    if (!columns_.compare_exchange_strong(expected, columns)) columns = expected;
  }
  return columns < 1 ? FALLBACK_WIDTH : columns;
}

void Interactive::takeScreen() {
  const int32_t h = terminal_->size().rows;
  if (h < 1) return;
  std::string out = Esc::moveTo(h, 1);
  out.append(static_cast<size_t>(h), '\n');
  out += Esc::HOME;
  write(out);
  terminal_->flush();
}

void Interactive::toFoot() {
  const int32_t h = terminal_->size().rows;
  if (h < 1) return;
  // The framed prompt takes two rows: its first goes two rows above the status area.
  write(Esc::moveTo(std::max(1, h - BARS - PROMPT_ROWS + 1), 1));
  terminal_->flush();
}

std::optional<int32_t> Interactive::cursorRow() {
  static const Regex report("\x1b\\[(\\d+);(\\d+)R");
  std::optional<termios> saved;
  std::optional<int32_t> row;
  TtyInput& keys = terminal_->keys();
  try {
    saved = terminal_->raw();
    TtyInput::Hold hold(keys);
    write(Esc::ASK_CURSOR);
    terminal_->flush();
    const int64_t deadline = clock_() + CURSOR_ANSWER_MILLIS;
    std::string collected;
    bool answered = false;
    while (clock_() < deadline) {
      int32_t c = keys.read(25);
      // Once the input has ended no answer can come.
      if (c == TtyInput::END) break;
      if (c < 0) continue;
      Text::append(collected, static_cast<char32_t>(c));
      // A typed "R" is no answer: the wait ends only at a whole report.
      if (c != 'R') continue;
      auto match = report.search(collected);
      if (!match) continue;
      answered = true;
      try {
        row = std::stoi(match->str(1));
      } catch (const std::exception&) {
        row.reset();
      }
      collected.erase(match->start(), match->end() - match->start());
      break;
    }
    if (!answered) keys.expectLateReport();
    // Keys typed during the wait go to the next reader, in order.
    keys.unread(collected);
  } catch (const std::exception&) {
    row.reset();
  }
  if (saved) terminal_->restore(*saved);
  return row;
}

void Interactive::pullDown(int32_t rows) {
  // The rows that vanished stay free between the conversation and the rows
  // under it, which keep their place: nothing scrolls.
  if (rows < 1 || !ansi()) return;
  screen_->free(rows);
}

void Interactive::alignToFoot() {
  if (!ansi() || !screen_->hasStatus()) return;
  const int32_t h = terminal_->size().rows;
  if (h < 1) return;
  auto row = cursorRow();
  if (!row) return;
  // The rows from the cursor down are blank: the prompt moves down over
  // them to the foot, and they stay free for the next lines printed.
  const int32_t gap = h - *row - BARS - PROMPT_ROWS + 1;
  if (gap < 1) return;
  std::lock_guard guard(lock());
  write(Esc::down(gap));
  terminal_->flush();
  pullDown(gap);
}

void Interactive::giveBack(const Picker& picker, std::optional<int32_t> start) {
  giveBack(picker.lastHeight(), start);
}

void Interactive::giveBack(int32_t, std::optional<int32_t>) {
  // A picker draws right under the conversation and erases its rows when it
  // ends: what it scrolled up was the conversation's own rows, which stay
  // as they are; the next prompt finds its way to the foot.
}

void Interactive::closeUp() {
  if (!ansi()) return;
  std::lock_guard guard(lock());
  const std::string out = screen_->liftOnly();
  if (out.empty()) return;
  write(out);
  terminal_->flush();
}

void Interactive::takeBackPrompt(int32_t rows) {
  if (rows < 1 || !ansi()) return;
  std::string out = "\r";
  for (int32_t i = 0; i < rows; ++i) {
    out += Esc::up(1);
    out += Esc::CLEAR_LINE;
  }
  std::lock_guard guard(lock());
  write(out);
  terminal_->flush();
}

void Interactive::showChoices(std::optional<std::string> row) {
  std::lock_guard guard(lock());
  // The choices sit right under the box, not under free rows.
  if (row && !choices_) closeUp();
  // A row wider than the window takes several rows: the screen counts them.
  std::string out;
  if (row) {
    screen_->overwrite(Screen::Part::CHOICES, {*row}, out);
  } else {
    screen_->remove(Screen::Part::CHOICES, out);
  }
  choices_ = std::move(row);
  if (out.empty()) return;
  write(out);
  terminal_->flush();
}

int32_t Interactive::pickerKey(Picker& picker, int64_t ms) {
  TtyInput& keys = terminal_->keys();
  while (true) {
    const int32_t key = keys.read(ms, true);
    if (key != TtyInput::WOKEN) return key;
    if (!(keys.takeReasons(TtyInput::WINDOW) & TtyInput::WINDOW)) {
      // Woken for someone else's reason: it waits for a reader that takes it.
      return keys.read(ms);
    }
    repaint();
    picker.screenRedrawn();
    // A key that chooses nothing: the list draws its next frame now.
    if (ms < 0) return 0;
  }
}

std::vector<std::string> Interactive::underPrompt() {
  if (!conversation() || !ansi()) return {};
  std::vector<std::string> rows = slashRows();
  for (std::string& row : rows) row = LiveRegion::clip(row, width() - 1);
  return rows;
}

// ---- footer and status bar ----


std::string Interactive::framedPrompt() const { return rule() + "\n" + theme_->accent("› "); }

void Interactive::footer() {
  header();
  auto region = region_;
  const bool status = screen_->hasStatus();
  if (region && region->active() && !status) {
    region->redraw();
    return;
  }
  if (!status) return;
  const std::string line = region && region->ansi() && unicode() ? "─" : "-";
  std::string ruleRow;
  for (int32_t i = 0; i < std::max(1, width() - 1); ++i) ruleRow += line;
  std::vector<std::string> rows = {theme_->accent(ruleRow), " " + statusText(), "",
                                   " " + shortcuts()};
  try {
    std::lock_guard guard(lock());
    auto draw = [&] {
      for (std::string& row : rows) row = LiveRegion::clip(row, width() - 1);
      screen_->showStatus(rows);
      header();
    };
    if (region) {
      region->exclusive(draw);
    } else {
      draw();
    }
  } catch (const std::exception&) {
    Background::ignoreFailure(std::current_exception());
  }
}

std::string Interactive::statusText() const {
  auto [left, right] = statusParts();
  return oneRow(left, right);
}

StatusFacts Interactive::statusFacts() const {
  StatusFacts f;
  auto conversation = this->conversation();
  if (conversation) {
    f.workspace = conversation->workspace().name();
  } else if (auto config = config_.load(); config && config->workspace) {
    f.workspace = *config->workspace;
  }
  f.sessionsKey = keyName(SESSIONS);
  if (auto followed = viewed.load()) {
    f.followed = StatusFacts::Followed{followed->agent(), followed->working(),
                                       followed->inputTokens(), followed->outputTokens(),
                                       followed->cost()};
    return f;
  }
  if (phase.load() != Phase::TURN) {
    for (const Attachment& a :
         hooks_.unnamedAttachments ? hooks_.unnamedAttachments() : attachments())
      f.attachments.push_back({a.filename(), a.sizeBytes()});
  }
  if (conversation) {
    if (auto a = conversation->agent()) {
      f.agent = a->name();
    } else if (auto chat = conversation->chat()) {
      f.agent = chat->agentName();
    }
    f.effort = conversation->effort();
    f.rates = conversation->speeds().said();
  }
  f.mode = modeLabel();
  if (auto goal = goalState.load(); goal && goal->running()) f.goalProgress = goal->progress();
  const Usage usage = conversation ? conversation->usage() : Usage::zero();
  f.inputTokens = usage.inputTokens();
  f.outputTokens = usage.outputTokens() + (conversation ? conversation->writingSoFar() : 0);
  f.cachedTokens = usage.cachedInputTokens();
  f.cost = usage.cost();
  f.sessionCount = sessionCount.load();
  if (auto device = device_)
    f.commandsUnreachable =
        !device->connected() && clock_() - startedAt > DEVICE_GRACE_MILLIS;
  if (auto version = updateWaiting.load()) f.updateWaiting = *version;
  return f;
}

std::pair<std::string, std::string> Interactive::statusParts() const {
  return StatusRow::parts(statusFacts(), *theme_);
}

std::string Interactive::oneRow(const std::string& left, const std::string& right) const {
  return StatusRow::oneRow(left, right, *theme_, width());
}

void Interactive::countSessions(bool force) {
  auto conversation = this->conversation();
  std::optional<std::string> session = conversation ? conversation->llmSessionId() : std::nullopt;
  if (!session) {
    sessionCount.store(static_cast<int32_t>(sideChats().size()));
    return;
  }
  {
    std::lock_guard guard(countLock_);
    const int64_t now = clock_();
    if (!force && session == sessionCountFor_ && now - sessionCountAt.load() < SESSION_COUNT_MILLIS)
      return;
    sessionCountAt.store(now);
    sessionCountFor_ = session;
  }
  // The count asks the server, so it runs on: it reaches the session only
  // while it lives, and the close-down stops its wait.
  background_.start(
      "lumeda-session-count",
      [client = client_, reach = weak(), id = *session](std::stop_token) {
        Api api(*client);
        int32_t total = static_cast<int32_t>(api.subagents(id).size());
        std::shared_ptr<Interactive> s = reach.lock();
        if (!s) return;
        for (const auto& [agentId, side] : s->sideChats())
          if (side && side->llmSessionId()) ++total;
        if (total != s->sessionCount.load()) {
          s->sessionCount.store(total);
          s->footer();
        }
      },
      Background::ignoreFailure);
}

// ---- key shortcuts ----

std::string Interactive::keyName(std::string_view action) const {
  std::shared_ptr<const Config> now = config();
  std::lock_guard guard(keyNamesLock_);
  if (keyNamesOf_ != now) {
    keyNames_.clear();
    keyNamesOf_ = now;
  }
  auto it = keyNames_.find(action);
  if (it == keyNames_.end())
    it = keyNames_.emplace(action, Keys::label(Keys::specFor(action, now->keys))).first;
  return it->second;
}

int32_t Interactive::keyOf(std::string_view action) const {
  // Every default is valid, so a code is always there.
  return Keys::code(Keys::specFor(action, config()->keys)).value_or(0);
}

std::string Interactive::shortcuts() const {
  const std::vector<std::string> hints = {"/help",
                                          keyName(DETAILS) + " details",
                                          keyName(SESSIONS) + " sessions",
                                          "Shift+Tab mode",
                                          pasteKey() + " paste",
                                          "Ctrl+C stop",
                                          "Ctrl+D quit"};
  return theme_->muted(Text::join(hints, " · "));
}

std::string Interactive::pasteKey() const { return pasteKey_; }

// ---- repaint ----

int32_t Interactive::rowsOf(int32_t width, const std::vector<std::string>& lines) {
  int64_t rows = 0;
  const int64_t w = std::max(1, width);
  for (const std::string& line : lines) {
    int64_t visible = static_cast<int64_t>(Ansi::visibleLength(line));
    rows += std::max<int64_t>(1, (visible - 1) / w + 1);
  }
  return static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
}

void Interactive::repaint() {
  auto region = region_;
  if (!region || !region->ansi()) return;
  const int32_t h = terminal_->size().rows;
  if (h < 1) return;
  const std::string key = viewingKey();
  const std::vector<std::string> lines = transcript.lines(unfolded.load(), key);
  const bool running = region->active();

  auto body = [&] {
    std::string clear(Esc::SYNC_START);
    clear += Esc::WHOLE_SCREEN;
    clear += Esc::HOME;
    clear += Esc::CLEAR_SCREEN;
    clear += Esc::CLEAR_SCROLLBACK;
    write(clear);
    terminal_->flush();
    screen_->forget();
    screen_->forgetParts();
    screen_->forgetStatus();
    footer();

    const int32_t room = h - BARS;
    const int32_t below =
        running ? std::max<int32_t>(1, static_cast<int32_t>(region->lines().size())) : PROMPT_ROWS;
    const int32_t w = width();
    const size_t headCount =
        key.empty() ? std::min(lines.size(), static_cast<size_t>(std::max(0, welcomeLines))) : 0;
    const int32_t all = rowsOf(w, lines);
    const int64_t gap = static_cast<int64_t>(room) - all - below;

    // Built whole and written once: the replay can be 20,000 lines.
    size_t bytes = 4 + (gap > 0 ? static_cast<size_t>(gap) * 2 : 0);
    for (const std::string& line : lines) bytes += line.size() + 2;
    std::string out(Esc::HOME);
    out.reserve(bytes);
    for (size_t i = 0; i < headCount; ++i) out.append(lines[i]).append("\r\n");
    for (int64_t i = 0; i < gap; ++i) out.append("\r\n");
    for (size_t i = headCount; i < lines.size(); ++i) out.append(lines[i]).append("\r\n");
    // A question's choices row under the box comes back with it: a key
    // must never choose what the screen no longer shows.
    if (choices_ && !running) screen_->overwrite(Screen::Part::CHOICES, {*choices_}, out);
    write(out);

    if (Trace::on()) {
      Trace::log("repaint th=[" + ThreadName::get() + "] h=" + std::to_string(h) +
                 " w=" + std::to_string(w) + " room=" + std::to_string(room) +
                 " below=" + std::to_string(below) + " bars=" + std::to_string(BARS) +
                 " welcome=" + std::to_string(welcomeLines) +
                 " head=" + std::to_string(headCount) +
                 " rest=" + std::to_string(lines.size() - headCount) +
                 " rowsOf(all)=" + std::to_string(all) + " gap=" + std::to_string(gap) +
                 " phase=" + std::string(phaseName(phase.load())) +
                 " regionActive=" + (running ? "true" : "false") +
                 " statusNull=" + (screen_->hasStatus() ? "false" : "true"));
    }
    region->exclusive([&] {
      region->forget();
      region->dropHeld();
      region->afterLine(lines.empty() ? std::string() : lines.back());
    });
    terminal_->flush();
  };

  {
    std::lock_guard guard(lock());
    if (running) {
      region->exclusive(body);
    } else {
      body();
    }
  }
  if (running) {
    region->redraw();
  } else if (auto reader = reader_; reader && phase.load() == Phase::READING) {
    try {
      // The prompt is redrawn on the reading thread, which alone calls readline.
      std::string prompt = framedPrompt();
      reader->post([reader, prompt] {
        reader->setPrompt(prompt);
        reader->redrawPrompt();
      });
    } catch (const std::exception&) {
      Background::ignoreFailure(std::current_exception());
    }
  }
  write(Esc::SYNC_END);
  terminal_->flush();
}

// ---- window title and rule ----

void Interactive::header() {
  auto region = region_;
  if (!region || !region->ansi()) return;
  std::optional<std::string> name;
  if (auto conversation = this->conversation()) {
    name = conversation->workspace().name();
  } else if (auto config = config_.load(); config && config->workspace) {
    name = *config->workspace;
  }
  if (!name) return;
  std::lock_guard guard(lock());
  auto last = titled.load();
  if (last && *last == *name) return;
  titled.store(shared(*name));
  write(Esc::title(titleText("Lumeda · " + *name)));
  terminal_->flush();
}

std::string Interactive::rule() const {
  const std::string line = unicode() ? "─" : "-";
  std::string out;
  for (int32_t i = 0; i < std::max(1, width() - 1); ++i) out += line;
  return theme_->accent(out);
}

std::string Interactive::size(int64_t bytes) { return Formats::size(bytes); }

}  // namespace lumeda
