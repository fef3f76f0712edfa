#include "session/ShellLineReader.h"

#include "tty/Screen.h"
#include "tty/TerminalState.h"

#include "tty/ReadlineLibrary.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/Background.h"
#include "base/Text.h"
#include "render/Theme.h"
#include "session/Trace.h"
#include "tty/Escapes.h"
#include "tty/Terminal.h"
#include "tty/TtyInput.h"

namespace lumeda {

// What readline calls back: it keeps global state and serves one reader.
struct ReadlineGlue {
  static ShellLineReader* active;

  static int getc(FILE*);
  static int available();
  static void redisplay();
  static void prep(int);
  static void deprep();
  static void line(char* text);
  static char** noCompletion(const char*, int, int);
  static int startup();
  static std::optional<std::string> prefill;
};

ShellLineReader* ReadlineGlue::active = nullptr;
std::optional<std::string> ReadlineGlue::prefill;

namespace {

constexpr int32_t FALLBACK_WIDTH = 100;

// Widgets are plain functions to readline, so each registered widget gets
// one of a fixed set of entry points that finds it by its slot.
constexpr int SLOTS = 96;
struct Slot {
  std::string name;
  ShellLineReader::Widget widget;
};
std::array<Slot, SLOTS>& slots() {
  static std::array<Slot, SLOTS> all;
  return all;
}
template <int N>
int entry(int count, int key) {
  const ShellLineReader::Widget& widget = slots()[N].widget;
  if (widget) widget(count, key);
  return 0;  // every widget of ours reports the key as handled
}
template <int... N>
constexpr std::array<rl_command_func_t*, SLOTS> entries(std::integer_sequence<int, N...>) {
  return {&entry<N>...};
}
const std::array<rl_command_func_t*, SLOTS> ENTRIES = entries(std::make_integer_sequence<int, SLOTS>());

int slotOf(std::string_view name) {
  for (int i = 0; i < SLOTS; ++i)
    if (slots()[i].name == name) return i;
  return -1;
}

Keymap mainMap() { return rl().rl_get_keymap_by_name("emacs"); }

// Where readline's own output goes: nowhere, since our painter draws.
FILE* nowhere() {
  static FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

// The word being completed starts after the last blank or tab that is not
// escaped with a backslash.
size_t wordStart(const std::string& before) {
  size_t start = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\\' && i + 1 < before.size() && before[i + 1] == ' ') {
      ++i;
    } else if (before[i] == ' ' || before[i] == '\t') {
      start = i + 1;
    }
  }
  return start;
}

// Blanks in a proposal are written "\ ", as the completion and the
// addressing of agents read them back.
std::string escaped(std::string_view value) { return Text::replaceAll(value, " ", "\\ "); }

std::string unescaped(std::string_view word) { return Text::replaceAll(word, "\\ ", " "); }

// The longest beginning all proposals share, ignoring ASCII case; in the
// first proposal's own case.
std::string commonPrefix(const std::vector<Completion>& proposals) {
  std::string prefix = proposals.front().value;
  for (const Completion& p : proposals) {
    size_t n = 0;
    while (n < prefix.size() && n < p.value.size() &&
           Text::lower(prefix.substr(n, 1)) == Text::lower(p.value.substr(n, 1)))
      ++n;
    prefix.resize(n);
  }
  // Never end inside a character.
  while (!prefix.empty() && (static_cast<unsigned char>(prefix.back()) & 0xC0) == 0x80) {
    size_t at = prefix.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(prefix[at]) & 0xC0) == 0x80) --at;
    size_t check = at;
    Text::decode(prefix, check);
    if (check == prefix.size()) break;
    prefix.resize(at);
  }
  return prefix;
}

}  // namespace

// The open completion list: the proposals, the selection, and the line as
// it stood, so the list closes once the person edits something else.
struct ShellLineReader::Menu {
  std::vector<Completion> proposals;
  int32_t selected = -1;
  std::string typed;   // the word as typed before the list opened
  size_t start = 0;    // where the word starts in the line
  std::string text;    // the line while the list shows
  size_t cursor = 0;
};

struct ShellLineReader::State {
  bool done = false;
  bool ending = false;
  bool fresh = true;
  Read result;
  std::string injected;  // bytes handed to readline before the feed's
};

// ---- readline's callbacks ----

// The most of a paste taken from the keyboard at once.
constexpr size_t PASTE_PIECE = 64 * 1024;

int ReadlineGlue::getc(FILE*) {
  ShellLineReader* r = active;
  if (!r) return EOF;
  if (!r->state_->injected.empty()) {
    const auto byte = static_cast<unsigned char>(r->state_->injected.front());
    r->state_->injected.erase(0, 1);
    return byte;
  }
  TtyInput& keys = r->terminal_->keys();
  // Readline reads on by itself inside a paste: wait as the feed says,
  // so a paste without its end marker is closed after a pause.
  for (int rounds = 0; rounds < 1000000; ++rounds) {
    if (r->feed_.bytesReady()) return r->feed_.takeByte();
    if (r->feed_.loneEscReady()) {
      r->feed_.takeLoneEsc();
      return 0x1b;
    }
    const int64_t wait = r->feed_.waitMillis();
    if (r->feed_.pasting()) {
      // A paste is taken in pieces, not byte by byte; what follows its end
      // marker goes back to the keyboard for the next read.
      std::string piece;
      const int32_t n = keys.readWaiting(wait, piece, PASTE_PIECE);
      if (n > 0) {
        size_t used = 0;
        while (used < piece.size() && r->feed_.pasting())
          r->feed_.feed(static_cast<unsigned char>(piece[used++]));
        if (used < piece.size()) keys.unread(std::string_view(piece).substr(used));
      } else if (n == TtyInput::EXPIRED) {
        r->feed_.timeout(wait);
      } else {
        r->feed_.finish();
        if (!r->feed_.bytesReady() && !r->feed_.loneEscReady()) return EOF;
      }
      continue;
    }
    const int32_t c = keys.readByte(wait < 0 ? r->feed_.PASTE_MILLIS : wait);
    if (c >= 0) {
      r->feed_.feed(static_cast<unsigned char>(c));
    } else if (c == TtyInput::EXPIRED) {
      if (wait < 0) return EOF;
      r->feed_.timeout(wait);
    } else {
      r->feed_.finish();
      if (!r->feed_.bytesReady() && !r->feed_.loneEscReady()) return EOF;
    }
  }
  return EOF;
}

// Self-insert reads ahead only what the feed has ready, never what waits in
// the terminal (an ESC there may still become a lone Esc).
int ReadlineGlue::available() {
  ShellLineReader* r = active;
  return r && (!r->state_->injected.empty() || r->feed_.bytesReady()) ? 1 : 0;
}

void ReadlineGlue::redisplay() {
  if (ShellLineReader* r = active) r->redisplay();
}

// The reader sets raw mode itself; readline's preparation would write to
// its own stream past the screen lock, so ours goes through the terminal.
void ReadlineGlue::prep(int) {
  if (ShellLineReader* r = active) {
    // Noted first: a signal between the two still turns it off.
    TerminalState::set(TerminalState::BRACKETED_PASTE, true);
    r->write(std::string(Esc::BRACKETED_PASTE_ON));
  }
}

void ReadlineGlue::deprep() {
  if (ShellLineReader* r = active) {
    r->write(std::string(Esc::BRACKETED_PASTE_OFF));
    TerminalState::set(TerminalState::BRACKETED_PASTE, false);
  }
}

void ReadlineGlue::line(char* text) {
  ShellLineReader* r = active;
  if (r && r->state_ && !r->state_->ending) {
    r->state_->result.kind = text ? ShellLineReader::Read::Kind::LINE
                                  : ShellLineReader::Read::Kind::END;
    r->state_->result.text = text ? text : "";
  }
  if (r && r->state_) r->state_->done = true;
  std::free(text);
  // Removed here, or readline would set up the next read at once.
  rl().rl_callback_handler_remove();
}

// ESC ESC would complete file names; completion is our own widget.
char** ReadlineGlue::noCompletion(const char*, int, int) {
  *rl().rl_attempted_completion_over = 1;
  return nullptr;
}

int ReadlineGlue::startup() {
  if (prefill && !prefill->empty()) rl().rl_insert_text(prefill->c_str());
  prefill.reset();
  return 0;
}

// ---- the reader ----

ShellLineReader::ShellLineReader(std::shared_ptr<Terminal> terminal,
                                 std::shared_ptr<Screen> screen,
                                 std::function<void()> resized,
                                 std::function<std::vector<std::string>()> rows,
                                 std::function<void(int32_t)> shrunk,
                                 std::filesystem::path historyFile)
    : terminal_(std::move(terminal)),
      screen_(screen ? std::move(screen) : std::make_shared<Screen>()),
      resized_(std::move(resized)),
      rows_(std::move(rows)),
      shrunk_(std::move(shrunk)),
      history_(std::move(historyFile)),
      state_(std::make_unique<State>()) {
  static const std::string name(NAME);
  *rl().rl_readline_name = name.c_str();
  *rl().rl_terminal_name = terminal_->type().c_str();
  *rl().rl_instream = stdin;
  *rl().rl_outstream = nowhere();
  *rl().rl_catch_signals = 0;
  *rl().rl_catch_sigwinch = 0;
  *rl().rl_change_environment = 0;
  // Set before readline's own set-up, which reads the person's init file.
  rl().rl_initialize();
  *rl().rl_getc_function = &ReadlineGlue::getc;
  *rl().rl_input_available_hook = &ReadlineGlue::available;
  *rl().rl_redisplay_function = &ReadlineGlue::redisplay;
  *rl().rl_prep_term_function = &ReadlineGlue::prep;
  *rl().rl_deprep_term_function = &ReadlineGlue::deprep;
  *rl().rl_attempted_completion_function = &ReadlineGlue::noCompletion;
  *rl().rl_startup_hook = &ReadlineGlue::startup;
  // A preparation would otherwise bind Ctrl+V to quoted-insert again.
  rl().rl_variable_bind("bind-tty-special-chars", "off");
  rl().rl_variable_bind("enable-active-region", "off");
  rl().rl_variable_bind("enable-bracketed-paste", "on");
  rl().rl_variable_bind("revert-all-at-newline", "on");
  rl().rl_variable_bind("horizontal-scroll-mode", "off");
  // readline's key map outlives a reader: each reader starts from the one
  // keys as readline first set them up.
  static std::optional<std::array<KEYMAP_ENTRY, KEYMAP_SIZE>> pristine;
  Keymap map = mainMap();
  if (!pristine) {
    pristine.emplace();
    std::copy(map, map + KEYMAP_SIZE, pristine->begin());
  } else {
    for (int key = 0; key < KEYMAP_SIZE; ++key)
      if (map[key].type != ISMACR) map[key] = (*pristine)[static_cast<size_t>(key)];
  }
  rl().rl_bind_keyseq_in_map("\x1b[200~", rl().rl_bracketed_paste_begin, map);
  rl().using_history();

  addWidget("lumeda-complete", [this](int, int) { complete(); });
  bind("\t", "lumeda-complete");
  addWidget("lumeda-interrupt", [this](int, int) { endInterrupted(); });
  bind("\x03", "lumeda-interrupt");
  addWidget("lumeda-end", [this](int count, int key) {
    if (*rl().rl_end == 0) {
      endOfInput();
    } else {
      rl().rl_delete(count, key);
    }
  });
  bind("\x04", "lumeda-end");
  addWidget("lumeda-enter", [this](int, int) { accept(); });
  bind("\r", "lumeda-enter");
  bind("\n", "lumeda-enter");
}

ShellLineReader::~ShellLineReader() {
  // A completion still asking stops, and is waited for: it answers to this reader.
  completing_.requestStop();
  completing_.join();
  if (ReadlineGlue::active == this) ReadlineGlue::active = nullptr;
  // Sequences that had a binding get it back. Those that had none stay on
  // their (now idle) widget: unbinding would drop the key maps readline
  // made for them.
  const std::map<std::string, Binding> before = std::move(rebound_);
  for (const auto& [sequence, binding] : before)
    if (binding.type != Binding::Type::NONE) bind(sequence, binding);
  rebound_.clear();
  for (Slot& slot : slots()) {
    // The entry points stay registered with readline; they do nothing now.
    if (!slot.name.empty()) slot.widget = nullptr;
  }
}

void ShellLineReader::write(const std::string& bytes) {
  if (bytes.empty()) return;
  std::lock_guard guard(screen_->lock());
  terminal_->write(bytes);
  terminal_->flush();
}

// ---- reading ----

ShellLineReader::Read ShellLineReader::readLine(const std::string& prompt,
                                                const std::optional<std::string>& prefill,
                                                Options options) {
  TtyInput& keys = terminal_->keys();
  TtyInput::Hold hold(keys);
  if (!historyLoaded_) {
    historyLoaded_ = true;
    for (const std::string& entry : history_.load()) rl().add_history(entry.c_str());
  }
  std::optional<termios> saved = terminal_->fancy() ? terminal_->raw() : std::nullopt;
  if (!saved) {
    options_ = std::move(options);
    return readPlain(prompt, prefill);
  }

  ReadlineGlue::active = this;
  options_ = std::move(options);
  state_ = std::make_unique<State>();
  feed_ = ReadlineFeed(std::stoll(variable("ambiguous-binding").value_or("200")));
  cleaning_ = false;
  shownRows_ = 0;
  menu_.reset();
  {
    std::lock_guard guard(screen_->lock());
    prompt_ = prompt;
    painter_.forget();
  }
  readerThread_ = std::this_thread::get_id();
  reading_ = true;
  const Terminal::Size size = terminal_->size();
  if (size.rows > 0 && size.columns > 0) rl().rl_set_screen_size(size.rows, size.columns);
  ReadlineGlue::prefill = prefill;
  rl().rl_callback_handler_install("", &ReadlineGlue::line);
  ReadlineGlue::prefill.reset();
  redisplay();

  try {
    runTasks();
    while (!state_->done) {
      if (*rl().rl_done && !state_->ending) {
        // Accepted outside a key (a posted task): the line as it stands.
        state_->ending = true;
        state_->result = Read{Read::Kind::LINE, text()};
      }
      if (state_->ending) {
        // Ended outside a key (a wake, the end of input): readline is told here.
        rl().rl_callback_sigcleanup();
        rl().rl_callback_handler_remove();
        state_->done = true;
        break;
      }
      if (feed_.loneEscReady()) {
        feed_.takeLoneEsc();
        handleLoneEsc();
        continue;
      }
      if (feed_.bytesReady()) {
        rl().rl_callback_read_char();
        afterKey();
        continue;
      }
      const int64_t wait = feed_.waitMillis();
      const int32_t c = keys.readByte(wait, true);
      if (c >= 0) {
        feed_.feed(static_cast<unsigned char>(c));
      } else if (c == TtyInput::EXPIRED) {
        feed_.timeout(wait);
      } else if (c == TtyInput::WOKEN) {
        const uint32_t reasons =
            keys.takeReasons(TtyInput::INTERRUPT | TtyInput::WINDOW | TtyInput::TASK);
        if (reasons & TtyInput::TASK) runTasks();
        if (reasons & TtyInput::WINDOW) handleWindow();
        if ((reasons & TtyInput::INTERRUPT) &&
            (!options_.interruptWanted || options_.interruptWanted()))
          endInterrupted();
        // A wake for another reader: keys still come, without spinning.
        if (reasons == 0) {
          const int32_t next = keys.readByte(20);
          if (next >= 0) feed_.feed(static_cast<unsigned char>(next));
        }
      } else {
        feed_.finish();
        if (!feed_.bytesReady() && !feed_.loneEscReady()) endOfInput();
      }
    }
  } catch (...) {
    rl().rl_callback_sigcleanup();
    rl().rl_callback_handler_remove();
    finishRead();
    terminal_->restore(*saved);
    throw;
  }
  finishRead();
  terminal_->restore(*saved);
  Read result = state_->result;
  if (result.kind == Read::Kind::LINE) {
    const size_t before = history_.entries().size();
    history_.add(result.text);
    if (history_.entries().size() > before) rl().add_history(result.text.c_str());
  }
  return result;
}

void ShellLineReader::finishRead() {
  cleaning_ = true;
  menu_.reset();
  redisplay();
  cleaning_ = false;
  {
    std::lock_guard guard(screen_->lock());
    // An accepted line stays on screen for the caller to take back
    // (leftRows); a read that ended otherwise takes its rows away itself.
    std::string out;
    const bool dropped = state_->result.kind == Read::Kind::LINE && options_.commands &&
                         Text::trim(state_->result.text).empty();
    if (state_->result.kind == Read::Kind::LINE && !dropped) {
      left_ = painter_.rowsShown();
      // The row after the frame is taken from free rows above it, if any,
      // rather than by scrolling the conversation.
      if (painter_.drawn()) out = painter_.rise(screen_->use(1));
      out += painter_.leave();
    } else {
      // An empty line at the prompt is dropped with its rows, like an
      // interrupted read.
      left_ = 0;
      out = painter_.erase();
    }
    reading_ = false;
    if (!out.empty()) {
      terminal_->write(out);
      terminal_->flush();
    }
  }
  readerThread_ = std::thread::id{};
  runTasks();
}

ShellLineReader::Read ShellLineReader::readPlain(const std::string& prompt,
                                                 const std::optional<std::string>& prefill) {
  TtyInput& keys = terminal_->keys();
  std::string shown = prompt + prefill.value_or("");
  write(shown);
  std::string typed = prefill.value_or("");
  Read result;
  while (true) {
    const int32_t c = keys.read(-1, true);
    if (c == TtyInput::WOKEN) {
      const uint32_t reasons = keys.takeReasons(TtyInput::INTERRUPT | TtyInput::TASK | TtyInput::WINDOW);
      if (reasons & TtyInput::TASK) runTasks();
      if ((reasons & TtyInput::INTERRUPT) &&
          (!options_.interruptWanted || options_.interruptWanted())) {
        write("\n");
        return Read{Read::Kind::INTERRUPTED, typed};
      }
      continue;
    }
    if (c < 0) {
      if (typed.empty()) return Read{Read::Kind::END, ""};
      break;
    }
    if (c == '\n' || c == '\r') {
      if (continues(typed)) {
        typed += '\n';
        continue;
      }
      break;
    }
    if (c == 3) return Read{Read::Kind::INTERRUPTED, typed};
    if (c == 4 && typed.empty()) return Read{Read::Kind::END, ""};
    Text::append(typed, static_cast<char32_t>(c));
  }
  result.kind = Read::Kind::LINE;
  result.text = options_.commands && acceptFilter_ ? acceptFilter_(typed) : typed;
  history_.add(result.text);
  return result;
}

void ShellLineReader::runTasks() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard guard(tasksLock_);
    tasks.swap(tasks_);
  }
  for (auto& task : tasks) task();
}

void ShellLineReader::post(std::function<void()> task) {
  if (!reading_.load() || readerThread_.load() == std::this_thread::get_id()) {
    task();
    return;
  }
  {
    std::lock_guard guard(tasksLock_);
    tasks_.push_back(std::move(task));
  }
  terminal_->keys().wake(TtyInput::TASK);
}

void ShellLineReader::interrupt() { terminal_->keys().wake(TtyInput::INTERRUPT); }

void ShellLineReader::windowChanged() { terminal_->keys().wake(TtyInput::WINDOW); }

void ShellLineReader::clearFrame() {
  std::lock_guard guard(screen_->lock());
  const std::string out = painter_.erase();
  if (out.empty()) return;
  terminal_->write(out);
  terminal_->flush();
}

void ShellLineReader::handleWindow() {
  const Terminal::Size size = terminal_->size();
  Trace::log("WINCH th=[" + ThreadName::get() + "] termSize=" + std::to_string(size.columns) +
             "x" + std::to_string(size.rows));
  if (size.rows > 0 && size.columns > 0) rl().rl_set_screen_size(size.rows, size.columns);
  {
    // Whatever was on the screen is gone or reflowed; the repaint draws anew.
    std::lock_guard guard(screen_->lock());
    painter_.forget();
  }
  if (resized_) {
    resized_();
  } else {
    redrawPrompt();
  }
}

void ShellLineReader::handleLoneEsc() {
  // Readline's own modes (a search, a numeric argument) take the Esc.
  if (*rl().rl_readline_state &
      (RL_STATE_ISEARCH | RL_STATE_NSEARCH | RL_STATE_NUMERICARG | RL_STATE_MULTIKEY)) {
    state_->injected += '\x1b';
    rl().rl_callback_read_char();
    afterKey();
    return;
  }
  if (menu_) {
    // The word as it was typed comes back.
    auto menu = menu_;
    std::string line = text();
    line.replace(menu->start, cursor() - menu->start, menu->typed);
    rl().rl_replace_line(line.c_str(), 0);
    *rl().rl_point = static_cast<int>(menu->start + menu->typed.size());
    closeMenu();
    redisplay();
    return;
  }
  if (options_.escEnds) {
    endInterrupted(true);
    return;
  }
  if (!loneEsc_.empty()) runWidget(loneEsc_, 1, 0x1b);
  redisplay();
}

void ShellLineReader::afterKey() {
  if (menu_ && (text() != menu_->text || cursor() != menu_->cursor)) {
    closeMenu();
    redisplay();
  }
}

// ---- the line, for widgets ----

std::string ShellLineReader::text() const {
  return *rl().rl_line_buffer
             ? std::string(*rl().rl_line_buffer, static_cast<size_t>(std::max(0, *rl().rl_end)))
             : std::string();
}

size_t ShellLineReader::cursor() const { return static_cast<size_t>(std::max(0, *rl().rl_point)); }

std::optional<PromptReader::Edited> ShellLineReader::edited() const {
  if (!reading_.load()) return std::nullopt;
  if (readerThread_.load() != std::this_thread::get_id()) {
    // Other threads see the frame last drawn.
    std::lock_guard guard(screen_->lock());
    return Edited{published_.text, published_.cursor};
  }
  return Edited{text(), cursor()};
}

void ShellLineReader::replaceLine(const std::string& line) {
  rl().rl_replace_line(line.c_str(), 0);
  *rl().rl_point = *rl().rl_end;
}

void ShellLineReader::setCursor(size_t at) {
  *rl().rl_point = static_cast<int>(std::min(at, static_cast<size_t>(std::max(0, *rl().rl_end))));
}

void ShellLineReader::insert(const std::string& more) { rl().rl_insert_text(more.c_str()); }

bool ShellLineReader::continues(std::string_view line) {
  size_t slashes = 0;
  while (slashes < line.size() && line[line.size() - 1 - slashes] == '\\') ++slashes;
  return slashes % 2 == 1;
}

void ShellLineReader::accept() {
  if (continues(text())) {
    insert("\n");
    return;
  }
  runWidget("accept-line", 1, '\n');
}

void ShellLineReader::endInterrupted(bool byEsc) {
  if (state_->ending || state_->done) return;
  state_->ending = true;
  state_->result = Read{Read::Kind::INTERRUPTED, text(), byEsc};
  *rl().rl_done = 1;
}

void ShellLineReader::endOfInput() {
  if (state_->ending || state_->done) return;
  state_->ending = true;
  state_->result = Read{Read::Kind::END, ""};
  *rl().rl_done = 1;
}

// ---- drawing ----

PromptFrame ShellLineReader::frame(const std::vector<std::string>& under) const {
  PromptFrame f;
  f.prompt = prompt_;
  // Readline's own prompt stands for "› " while it searches.
  if (*rl().rl_display_prompt && **rl().rl_display_prompt) {
    const size_t lastRow = prompt_.rfind('\n');
    f.prompt = (lastRow == std::string::npos ? std::string() : prompt_.substr(0, lastRow + 1)) +
               *rl().rl_display_prompt;
  }
  f.continuation = variables_.contains("secondary-prompt-pattern")
                       ? variables_.at("secondary-prompt-pattern")
                       : "  ";
  if (cleaning_) {
    // Readline has let go of the line by now: the line as it was read.
    f.text = state_->result.kind == Read::Kind::END ? std::string() : state_->result.text;
    f.cursor = f.text.size();
  } else {
    f.text = text();
    f.cursor = cursor();
  }
  f.under = under;
  const Terminal::Size size = terminal_->size();
  f.width = size.columns < 1 ? FALLBACK_WIDTH : size.columns;
  f.room = size.rows > Screen::STATUS_ROWS ? size.rows - Screen::STATUS_ROWS : size.rows;
  return f;
}

void ShellLineReader::redisplay() {
  if (!reading_.load() || readerThread_.load() != std::this_thread::get_id()) return;
  std::vector<std::string> under;
  if (menu_) {
    under = menuRows();
  } else if (!cleaning_ && options_.commands && rows_) {
    under = rows_();
  }
  std::lock_guard guard(screen_->lock());
  published_ = frame(under);
  std::string out;
  if (state_->fresh) {
    state_->fresh = false;
    out = PromptPainter::freshLine(published_.width);
  }
  // The frame keeps its foot where it is: it grows upwards into free rows
  // above it before it scrolls anything, and when it shrinks the rows it
  // gave up stay free above it instead of being pulled down from the top.
  const int32_t before = painter_.rowsShown();
  const int32_t after = static_cast<int32_t>(PromptPainter::layout(published_).rows.size());
  if (before > 0 && after > before) out += painter_.rise(screen_->use(after - before));
  out += painter_.paint(published_);
  if (before > 0 && after < before) {
    out += painter_.sink(before - after);
    screen_->free(before - after);
  }
  if (!out.empty()) {
    terminal_->write(out);
    terminal_->flush();
  }
  const int32_t shown = painter_.underShown();
  if (shownRows_ > shown && shrunk_) shrunk_(shownRows_ - shown);
  shownRows_ = shown;
}

void ShellLineReader::printAbove(std::string_view line) {
  std::lock_guard guard(screen_->lock());
  std::string out;
  const bool framed = reading_.load() && painter_.drawn();
  if (framed) out = painter_.erase();
  // The line goes onto the free rows above the prompt first, if any.
  int32_t lifted = 0;
  out += screen_->lift(lifted);
  out += line;
  out += "\r\n";
  // The prompt keeps its place at the foot over the free rows the line left;
  // with no prompt drawn the cursor stays under the line.
  if (lifted > 0 && framed) {
    const int32_t columns = terminal_->size().columns;
    out += screen_->settle(lifted, Screen::rowsOf(line, columns < 1 ? FALLBACK_WIDTH : columns));
  }
  if (framed) out += painter_.paint(published_);
  terminal_->write(out);
  terminal_->flush();
}

void ShellLineReader::setPrompt(std::string prompt) {
  std::lock_guard guard(screen_->lock());
  prompt_ = std::move(prompt);
}

void ShellLineReader::redrawPrompt() {
  if (!reading_.load()) return;
  {
    std::lock_guard guard(screen_->lock());
    painter_.forget();
  }
  redisplay();
}

void ShellLineReader::refresh() { redisplay(); }

// ---- widgets and key maps ----

void ShellLineReader::addWidget(const std::string& name, Widget widget) {
  int slot = slotOf(name);
  if (slot < 0) slot = slotOf("");
  if (slot < 0) throw std::logic_error("Too many line reader widgets.");
  const bool fresh = slots()[slot].name.empty();
  slots()[slot].name = name;
  slots()[slot].widget = std::move(widget);
  // readline keeps the name's address: the slot's string stays put.
  if (fresh) rl().rl_add_defun(slots()[slot].name.c_str(), ENTRIES[slot], -1);
}

bool ShellLineReader::runWidget(std::string_view name, int count, int key) {
  const int slot = slotOf(name);
  if (slot >= 0 && slots()[slot].widget) {
    slots()[slot].widget(count, key);
    return true;
  }
  rl_command_func_t* function = rl().rl_named_function(std::string(name).c_str());
  if (!function) return false;
  function(count, key);
  return true;
}

ShellLineReader::Binding ShellLineReader::binding(std::string_view sequence) const {
  Binding out;
  Keymap map = mainMap();
  if (sequence.size() == 1) {
    // One key: its own entry, also when it leads longer sequences.
    const KEYMAP_ENTRY& e = map[static_cast<unsigned char>(sequence[0])];
    if (e.type == ISKMAP) {
      out.type = Binding::Type::KEYMAP;
      out.target = reinterpret_cast<void*>(e.function);
    } else if (e.type == ISMACR) {
      out.type = Binding::Type::MACRO;
      out.macro = reinterpret_cast<const char*>(e.function);
    } else if (e.function) {
      out.type = Binding::Type::FUNCTION;
      out.target = reinterpret_cast<void*>(e.function);
    }
    return out;
  }
  int type = 0;
  rl_command_func_t* f =
      rl().rl_function_of_keyseq_len(sequence.data(), sequence.size(), map, &type);
  if (!f) return out;
  if (type == ISKMAP) {
    out.type = Binding::Type::KEYMAP;
    out.target = reinterpret_cast<void*>(f);
  } else if (type == ISMACR) {
    out.type = Binding::Type::MACRO;
    out.macro = reinterpret_cast<const char*>(f);
  } else {
    out.type = Binding::Type::FUNCTION;
    out.target = reinterpret_cast<void*>(f);
  }
  return out;
}

ShellLineReader::Binding ShellLineReader::named(std::string_view name) const {
  const int slot = slotOf(name);
  rl_command_func_t* function =
      slot >= 0 ? ENTRIES[slot] : rl().rl_named_function(std::string(name).c_str());
  Binding b;
  if (!function) return b;
  b.type = Binding::Type::FUNCTION;
  b.target = reinterpret_cast<void*>(function);
  return b;
}

void ShellLineReader::bind(std::string_view sequence, std::string_view widget) {
  const Binding b = named(widget);
  if (b.type != Binding::Type::NONE) bind(sequence, b);
}

void ShellLineReader::rebindFunction(const Binding& function, std::string_view widget) {
  const Binding to = named(widget);
  if (function.type != Binding::Type::FUNCTION || to.type == Binding::Type::NONE) return;
  Keymap map = mainMap();
  for (int key = 0; key < KEYMAP_SIZE; ++key) {
    if (map[key].type == ISFUNC && reinterpret_cast<void*>(map[key].function) == function.target)
      map[key].function = reinterpret_cast<rl_command_func_t*>(to.target);
  }
}

void ShellLineReader::bind(std::string_view sequence, const Binding& b) {
  Keymap map = mainMap();
  if (sequence.size() == 1) {
    // One key is set in place: a prefix key bound alone acts at once
    // instead of waiting for the rest of a sequence, and gets its key map
    // back whole when the binding moves away.
    KEYMAP_ENTRY& e = map[static_cast<unsigned char>(sequence[0])];
    if (e.type == ISMACR && e.function) std::free(reinterpret_cast<void*>(e.function));
    switch (b.type) {
      case Binding::Type::NONE:
        e.type = ISFUNC;
        e.function = nullptr;
        break;
      case Binding::Type::FUNCTION:
        e.type = ISFUNC;
        e.function = reinterpret_cast<rl_command_func_t*>(b.target);
        break;
      case Binding::Type::KEYMAP:
        e.type = ISKMAP;
        e.function = reinterpret_cast<rl_command_func_t*>(b.target);
        break;
      case Binding::Type::MACRO:
        e.type = ISMACR;
        e.function = reinterpret_cast<rl_command_func_t*>(strdup(b.macro.c_str()));
        break;
    }
    return;
  }
  const std::string seq(sequence);
  // Given back when the reader goes, as the one-key entries are.
  if (!rebound_.contains(seq)) rebound_.emplace(seq, binding(seq));
  switch (b.type) {
    case Binding::Type::NONE:
      rl().rl_bind_keyseq_in_map(seq.c_str(), nullptr, map);
      break;
    case Binding::Type::FUNCTION:
      rl().rl_bind_keyseq_in_map(seq.c_str(), reinterpret_cast<rl_command_func_t*>(b.target), map);
      break;
    case Binding::Type::KEYMAP:
      rl().rl_generic_bind(ISKMAP, seq.c_str(), static_cast<char*>(b.target), map);
      break;
    case Binding::Type::MACRO:
      rl().rl_generic_bind(ISMACR, seq.c_str(), strdup(b.macro.c_str()), map);
      break;
  }
}

void ShellLineReader::unbind(std::string_view sequence) { bind(sequence, Binding{}); }

void ShellLineReader::run(const Binding& b, int count, int key) {
  if (b.type == Binding::Type::FUNCTION && b.target) {
    reinterpret_cast<rl_command_func_t*>(b.target)(count, key);
  } else if (b.type == Binding::Type::MACRO) {
    rl().rl_insert_text(b.macro.c_str());
  }
}

std::map<int32_t, ShellLineReader::Binding> ShellLineReader::oneKeyBindings() const {
  std::map<int32_t, Binding> out;
  for (int32_t key = 0; key < KEYMAP_SIZE; ++key) {
    const char c = static_cast<char>(key);
    Binding b = binding(std::string_view(&c, 1));
    if (b.type != Binding::Type::NONE) out.emplace(key, std::move(b));
  }
  return out;
}

void ShellLineReader::bindLoneEsc(std::string_view widget) { loneEsc_ = std::string(widget); }

// ---- completion ----

void ShellLineReader::setCompleter(Completer completer) { completer_ = std::move(completer); }

bool ShellLineReader::completing() const { return menu_ != nullptr; }

void ShellLineReader::closeMenu() { menu_.reset(); }

void ShellLineReader::selectProposal(int32_t step) {
  auto menu = menu_;
  if (!menu || menu->proposals.empty()) return;
  const int32_t count = static_cast<int32_t>(menu->proposals.size());
  menu->selected = menu->selected < 0 ? (step > 0 ? 0 : count - 1)
                                      : ((menu->selected + step) % count + count) % count;
  std::string line = text();
  const std::string word = escaped(menu->proposals[static_cast<size_t>(menu->selected)].value);
  line.replace(menu->start, cursor() - menu->start, word);
  rl().rl_replace_line(line.c_str(), 0);
  *rl().rl_point = static_cast<int>(menu->start + word.size());
  menu->text = text();
  menu->cursor = cursor();
  redisplay();
}

bool ShellLineReader::takeProposal() {
  auto menu = menu_;
  if (!menu) return false;
  closeMenu();
  if (menu->selected < 0) return false;
  if (menu->proposals[static_cast<size_t>(menu->selected)].complete) rl().rl_insert_text(" ");
  redisplay();
  return true;
}

void ShellLineReader::complete() {
  if (menu_) {
    selectProposal(+1);
    return;
  }
  if (!completer_) return;
  const std::string line = text();
  const size_t at = cursor();
  const std::string before = line.substr(0, at);
  struct Result {
    std::mutex lock;
    std::condition_variable ready;
    bool done = false;
    std::vector<Completion> proposals;
  };
  auto result = std::make_shared<Result>();
  // The completer may ask the server or git: it runs on a thread of its
  // own, and typing goes on when it is slow.
  completing_.start(
      "lumeda-shell-complete",
      [this, completer = completer_, before, result, line, at](std::stop_token) {
        std::vector<Completion> proposals;
        try {
          proposals = completer(before);
        } catch (const std::exception&) {
          Background::ignoreFailure(std::current_exception());
        }
        std::unique_lock guard(result->lock);
        result->proposals = proposals;
        result->done = true;
        result->ready.notify_all();
        guard.unlock();
        post([this, result, line, at] {
          // A late answer counts only for the line it was asked for.
          if (!reading() || pendingCompletion_ != result.get()) return;
          pendingCompletion_ = nullptr;
          if (text() != line || cursor() != at) return;
          applyProposals(result->proposals);
        });
      },
      Background::ignoreFailure);
  std::unique_lock guard(result->lock);
  if (result->ready.wait_for(guard, std::chrono::milliseconds(COMPLETION_WAIT_MILLIS),
                             [&] { return result->done; })) {
    std::vector<Completion> proposals = result->proposals;
    guard.unlock();
    applyProposals(proposals);
    return;
  }
  pendingCompletion_ = result.get();
}

void ShellLineReader::applyProposals(std::vector<Completion> proposals) {
  if (proposals.empty()) return;
  const std::string before = text().substr(0, cursor());
  const size_t start = wordStart(before);
  const std::string typed = before.substr(start);
  std::string line = text();
  if (proposals.size() == 1) {
    const Completion& only = proposals.front();
    std::string word = escaped(only.value) + (only.complete ? " " : "");
    line.replace(start, cursor() - start, word);
    rl().rl_replace_line(line.c_str(), 0);
    *rl().rl_point = static_cast<int>(start + word.size());
    redisplay();
    return;
  }
  const std::string prefix = commonPrefix(proposals);
  if (Text::codePoints(prefix) > Text::codePoints(unescaped(typed))) {
    line.replace(start, cursor() - start, escaped(prefix));
    rl().rl_replace_line(line.c_str(), 0);
    *rl().rl_point = static_cast<int>(start + escaped(prefix).size());
  }
  auto menu = std::make_shared<Menu>();
  menu->proposals = std::move(proposals);
  menu->typed = typed;
  menu->start = start;
  menu->text = text();
  menu->cursor = cursor();
  menu_ = menu;
  redisplay();
}

std::string ShellLineReader::style(const std::string& name) const {
  if (depth_ == ColourDepth::NONE) return "";
  std::string out;
  for (const std::string& part : Text::split(variable(name).value_or(""), ',')) {
    const std::string p = Text::trim(part);
    if (p.starts_with("fg-rgb:")) {
      out += Theme::foreground(p.substr(7), depth_);
    } else if (p.starts_with("bg-rgb:")) {
      out += Theme::background(p.substr(7), depth_);
    } else if (p == "fg:bright-black") {
      out += Esc::BRIGHT_BLACK;
    } else if (p == "fg:default") {
      out += Esc::DEFAULT_FOREGROUND;
    } else if (p == "bg:default") {
      out += Esc::DEFAULT_BACKGROUND;
    } else if (p == "bold") {
      out += Esc::BOLD;
    }
  }
  return out;
}

std::vector<std::string> ShellLineReader::menuRows() const {
  auto menu = menu_;
  if (!menu) return {};
  const int32_t count = static_cast<int32_t>(menu->proposals.size());
  const int32_t start = std::clamp(menu->selected - COMPLETION_ROWS / 2, 0,
                                   std::max(0, count - COMPLETION_ROWS));
  const int32_t end = std::min(count, start + COMPLETION_ROWS);
  const std::string starting = style("COMPLETION_STYLE_LIST_STARTING");
  const std::string description = style("COMPLETION_STYLE_LIST_DESCRIPTION");
  const std::string selection = style("COMPLETION_STYLE_LIST_SELECTION");
  const std::string reset = depth_ == ColourDepth::NONE ? "" : std::string(Esc::RESET);
  const size_t typedLength = Text::codePoints(unescaped(menu->typed));
  size_t width = 0;
  for (int32_t i = start; i < end; ++i)
    width = std::max(width, Text::codePoints(Text::safe(menu->proposals[static_cast<size_t>(i)].value)));
  width += 2;
  std::vector<std::string> rows;
  for (int32_t i = start; i < end; ++i) {
    const Completion& p = menu->proposals[static_cast<size_t>(i)];
    const std::string value = Text::safe(p.value);
    const std::string head = Text::codePointPrefix(value, typedLength);
    const std::string rest = value.substr(head.size());
    const size_t pad = width - Text::codePoints(value);
    std::string row;
    if (i == menu->selected) {
      row = "  " + selection + value + std::string(pad, ' ') +
            (p.description ? Text::safe(*p.description) : "") + reset;
    } else {
      row = "  " + starting + head + reset + rest + std::string(pad, ' ');
      if (p.description) row += description + Text::safe(*p.description) + reset;
    }
    rows.push_back(std::move(row));
  }
  if (count > COMPLETION_ROWS) {
    const int32_t at = menu->selected < 0 ? start + 1 : menu->selected + 1;
    rows.push_back("  " + description + std::to_string(at) + " of " + std::to_string(count) +
                   reset);
  }
  return rows;
}

// ---- history and variables ----

void ShellLineReader::saveHistory() { history_.save(); }

void ShellLineReader::setVariable(const std::string& name, const std::string& value) {
  variables_[name] = value;
}

std::optional<std::string> ShellLineReader::variable(const std::string& name) const {
  auto it = variables_.find(name);
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

void ShellLineReader::setAcceptFilter(std::function<std::string(const std::string&)> filter) {
  acceptFilter_ = std::move(filter);
}

void ShellLineReader::setColourDepth(ColourDepth depth) { depth_ = depth; }

}  // namespace lumeda
