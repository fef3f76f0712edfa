#pragma once
// The session's line reader: GNU readline in callback mode, fed from the
// terminal's shared key input and drawn by our own painter, which puts the
// framed prompt, the typed text and the rows under it (the slash list, our
// completion list) at the foot of the screen. Readline's own drawing and
// terminal set-up are replaced: it writes nothing itself.
//
// Readline keeps global state, so one reader reads at a time, and only the
// thread inside readLine calls readline. Other threads print above the
// prompt from the frame the reading thread last published, under the
// screen lock, and hand work to the reading thread with post().

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/Background.h"
#include "render/Theme.h"
#include "session/Completion.h"
#include "session/History.h"
#include "session/PromptPainter.h"
#include "session/PromptReader.h"
#include "session/ReadlineFeed.h"
#include "tty/Screen.h"

namespace lumeda {

class Terminal;

class ShellLineReader : public PromptReader {
 public:
  static constexpr std::string_view NAME = "Lumeda Shell";
  // How long keys typed after Tab wait for the completer's proposals.
  static constexpr int64_t COMPLETION_WAIT_MILLIS = 150;
  // Proposals shown at once under the prompt.
  static constexpr int32_t COMPLETION_ROWS = 8;
  // A line that ends in an odd number of backslashes goes on to another line.
  static bool continues(std::string_view line);

  struct Options {
    // The prompt loop's read: the rows under the prompt and the keys that
    // act on them apply.
    bool commands = false;
    // A lone Esc ends the read as interrupted.
    bool escEnds = false;
    // Asked when another thread interrupts the read: false leaves the read
    // going (the reason for the wake has gone meanwhile).
    std::function<bool()> interruptWanted;
  };
  struct Read {
    enum class Kind { LINE, INTERRUPTED, END };
    Kind kind = Kind::END;
    // The line; for an interruption, the text typed so far.
    std::string text;
    // The interruption was a lone Esc (with escEnds).
    bool byEsc = false;
  };

  // A key's binding in a key map, as readline keeps it; restored as it was.
  struct Binding {
    enum class Type { NONE, FUNCTION, KEYMAP, MACRO };
    Type type = Type::NONE;
    void* target = nullptr;    // the function or the key map
    std::string macro;         // the text of a macro
    bool operator==(const Binding&) const = default;
  };
  using Widget = std::function<void(int count, int key)>;
  using Completer = std::function<std::vector<Completion>(const std::string& before)>;

  ShellLineReader(std::shared_ptr<Terminal> terminal, std::shared_ptr<Screen> screen,
                  std::function<void()> resized, std::function<std::vector<std::string>()> rows,
                  std::function<void(int32_t)> shrunk, std::filesystem::path historyFile);
  ~ShellLineReader() override;
  ShellLineReader(const ShellLineReader&) = delete;
  ShellLineReader& operator=(const ShellLineReader&) = delete;

  // Reads one line at `prompt` (its rows split at LF), with `prefill`
  // standing in the line as if typed. A plain line read where the terminal
  // draws no escape sequences.
  Read readLine(const std::string& prompt, const std::optional<std::string>& prefill,
                Options options);
  // From any thread: ends the read as interrupted, keeping the typed text
  // (also a read that has not begun to wait yet).
  void interrupt();
  // From any thread: the window's size changed; the reading thread repaints.
  void windowChanged();
  // From any thread: erases the prompt's rows, leaving the cursor at
  // column 1 of their first row (the Shell is ending under the screen lock,
  // so the read draws nothing more).
  void clearFrame();

  // PromptReader
  void printAbove(std::string_view line) override;
  void setPrompt(std::string prompt) override;
  void redrawPrompt() override;
  void post(std::function<void()> task) override;
  std::optional<Edited> edited() const override;
  void refresh() override;

  // ---- on the reading thread, for widgets ----
  bool reading() const { return reading_.load(); }
  // The rows the last accepted line left on screen (the prompt's rows with
  // the line); 0 after a read that ended otherwise, whose rows are erased.
  int32_t leftRows() const { return left_; }
  const Options& options() const { return options_; }
  std::string text() const;
  size_t cursor() const;
  void replaceLine(const std::string& text);
  void setCursor(size_t at);
  void insert(const std::string& text);
  // Ends the read with the line as it stands.
  void accept();
  // Ends the read as interrupted with the text typed so far.
  void endInterrupted(bool byEsc = false);
  // Ends the read as end of input.
  void endOfInput();

  // ---- widgets and the "main" key map ----
  // Registers a widget under `name` (and with readline by that name).
  void addWidget(const std::string& name, Widget widget);
  // A widget of ours or a readline function by name; false when none.
  bool runWidget(std::string_view name, int count = 1, int key = 0);
  Binding binding(std::string_view sequence) const;
  // A widget of ours or a readline function as a binding; none when unknown.
  Binding named(std::string_view name) const;
  // Every key of the map bound to `function` is bound to `widget` instead.
  void rebindFunction(const Binding& function, std::string_view widget);
  void bind(std::string_view sequence, std::string_view widget);
  void bind(std::string_view sequence, const Binding& binding);
  void unbind(std::string_view sequence);
  // Runs what a binding names; nothing for none or a key map.
  void run(const Binding& binding, int count = 1, int key = 0);
  // Every one-key binding of the map, by key code.
  std::map<int32_t, Binding> oneKeyBindings() const;
  // The widget a lone Esc runs (readline itself never times an ESC out).
  void bindLoneEsc(std::string_view widget);

  // ---- completion, history, variables ----
  void setCompleter(Completer completer);
  // Whether the completion list shows; selecting moves through it (live in
  // the line), taking puts the selected proposal in for good.
  bool completing() const;
  void selectProposal(int32_t step);
  bool takeProposal();
  // The colour depth the completion list's styles are painted in.
  void setColourDepth(ColourDepth depth);
  History& history() { return history_; }
  void saveHistory();
  void setVariable(const std::string& name, const std::string& value);
  std::optional<std::string> variable(const std::string& name) const;
  // What Enter does with the line before it is accepted (the plain read
  // uses it as the Enter widget does).
  void setAcceptFilter(std::function<std::string(const std::string&)> filter);

  // The reader's own redisplay (readline's redisplay function).
  void redisplay();

 private:
  friend struct ReadlineGlue;
  struct Menu;
  struct State;

  Read readPlain(const std::string& prompt, const std::optional<std::string>& prefill);
  void runTasks();
  void handleWindow();
  void handleLoneEsc();
  void afterKey();
  void finishRead();
  void complete();
  void applyProposals(std::vector<Completion> proposals);
  std::vector<std::string> menuRows() const;
  std::string style(const std::string& name) const;
  void closeMenu();
  PromptFrame frame(const std::vector<std::string>& under) const;
  void write(const std::string& bytes);

  const std::shared_ptr<Terminal> terminal_;
  const std::shared_ptr<Screen> screen_;
  const std::function<void()> resized_;
  const std::function<std::vector<std::string>()> rows_;
  const std::function<void(int32_t)> shrunk_;
  History history_;
  bool historyLoaded_ = false;

  // Guarded by the screen lock: what other threads print around.
  PromptPainter painter_;
  PromptFrame published_;
  std::string prompt_;

  std::atomic<bool> reading_{false};
  std::atomic<std::thread::id> readerThread_{};
  Options options_;
  std::unique_ptr<State> state_;
  ReadlineFeed feed_;
  bool cleaning_ = false;
  int32_t shownRows_ = 0;
  int32_t left_ = 0;

  std::mutex tasksLock_;
  std::vector<std::function<void()>> tasks_;

  std::map<std::string, std::string> variables_;
  std::function<std::string(const std::string&)> acceptFilter_;
  Completer completer_;
  std::shared_ptr<Menu> menu_;
  const void* pendingCompletion_ = nullptr;
  std::string loneEsc_;
  // Longer key sequences this reader bound, with what they had before.
  std::map<std::string, Binding> rebound_;
  ColourDepth depth_ = ColourDepth::NONE;
  // Completions still asking when a read has gone on; joined before the
  // reader goes.
  Threads completing_;
};

}  // namespace lumeda
