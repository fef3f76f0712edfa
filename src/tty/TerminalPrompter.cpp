#include "tty/TerminalPrompter.h"
// Before readline, whose headers define PAGE as a macro.
#include "tty/TerminalState.h"

#include "tty/ReadlineLibrary.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "base/Text.h"
#include "tty/EchoGuard.h"
#include "tty/SystemTerminal.h"

namespace lumeda {

namespace {

// The line reader's callbacks are plain functions; one read runs at a time,
// on the main thread, so its state lives here.
struct ReadState {
  bool done = false;
  bool gaveUp = false;
  std::optional<std::string> line;
};
ReadState* current = nullptr;

void onLine(char* line) {
  if (current) {
    current->done = true;
    if (line && !current->gaveUp) current->line = line;
    if (!line) current->gaveUp = true;
  }
  std::free(line);
  // Removing the handler here keeps the reader from showing the prompt again.
  rl().rl_callback_handler_remove();
}

// Ctrl+C arrives as a key (signals from keys are off during the read) and
// ends the question as given up. It finishes the line as Enter does, so what
// follows starts on a line of its own instead of over the question.
int giveUp(int, int) {
  if (current) current->gaveUp = true;
  return rl().rl_newline(1, '\n');
}

// The reader's own terminal set-up, with keyboard signals off so Ctrl+C is a
// key we handle rather than a signal that ends the process mid-read.
void prepare(int meta) {
  rl().rl_prep_terminal(meta);
  // The reader switches bracketed paste on itself; recorded, so that a
  // signal ending the process at the question switches it off again.
  if (const char* paste = rl().rl_variable_value("enable-bracketed-paste");
      paste && std::string_view(paste) == "on")
    TerminalState::set(TerminalState::BRACKETED_PASTE, true);
  int fd = ::fileno(*rl().rl_instream);
  termios t{};
  if (::isatty(fd) == 1 && ::tcgetattr(fd, &t) == 0) {
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    ::tcsetattr(fd, TCSANOW, &t);
  }
}

void unprepare() {
  rl().rl_deprep_terminal();
  TerminalState::set(TerminalState::BRACKETED_PASTE, false);
}

// The prompter's reader completes nothing: a Tab is part of the answer (a
// password may hold one), and no key may swap what was typed for a file name.
char** noCompletion(const char*, int, int) {
  *rl().rl_attempted_completion_over = 1;
  return nullptr;
}

// For secrets: nothing of the line is ever drawn (the prompt is written
// before the read).
void drawNothing() { std::fflush(*rl().rl_outstream); }

}  // namespace

TerminalPrompter::TerminalPrompter(SystemTerminal& terminal) : terminal_(terminal) {
  static std::string type;
  type = terminal_.type();
  *rl().rl_readline_name = "lumeda";
  *rl().rl_terminal_name = type.c_str();
  *rl().rl_instream = terminal_.in();
  *rl().rl_outstream = terminal_.out();
  // The Shell handles signals and window sizes itself; the reader must not
  // install handlers or rewrite LINES and COLUMNS.
  *rl().rl_catch_signals = 0;
  *rl().rl_catch_sigwinch = 0;
  *rl().rl_change_environment = 0;
  rl().rl_initialize();
}

std::optional<std::string> TerminalPrompter::read(const std::string& prompt,
                                                  const std::string& initial, bool hidden) {
  ReadState state;
  current = &state;
  TtyRestore safety(terminal_.input());  // puts the terminal back if the process is ended
  Keymap keys = rl().rl_get_keymap();
  rl_command_func_t* before = rl().rl_function_of_keyseq("\x03", keys, nullptr);
  rl_command_func_t* tab = rl().rl_function_of_keyseq("\t", keys, nullptr);
  rl().rl_bind_key_in_map(3, giveUp, keys);
  rl().rl_bind_key_in_map('\t', rl().rl_insert, keys);
  rl_completion_func_t* completion = *rl().rl_attempted_completion_function;
  *rl().rl_attempted_completion_function = noCompletion;
  rl_vintfunc_t* prep = *rl().rl_prep_term_function;
  rl_voidfunc_t* redisplay = *rl().rl_redisplay_function;
  *rl().rl_prep_term_function = prepare;
  rl_voidfunc_t* deprep = *rl().rl_deprep_term_function;
  *rl().rl_deprep_term_function = unprepare;
  if (hidden) {
    terminal_.write(prompt);
    terminal_.flush();
    *rl().rl_redisplay_function = drawNothing;
  }
  struct Restore {
    Keymap keys;
    rl_command_func_t* before;
    rl_command_func_t* tab;
    rl_completion_func_t* completion;
    rl_vintfunc_t* prep;
    rl_voidfunc_t* deprep;
    rl_voidfunc_t* redisplay;
    ~Restore() {
      if (*rl().rl_readline_state & (RL_STATE_CALLBACK)) rl().rl_callback_handler_remove();
      rl().rl_bind_key_in_map(3, before, keys);
      rl().rl_bind_key_in_map('\t', tab, keys);
      *rl().rl_attempted_completion_function = completion;
      *rl().rl_prep_term_function = prep;
      *rl().rl_deprep_term_function = deprep;
      *rl().rl_redisplay_function = redisplay;
      current = nullptr;
    }
  } restore{keys, before, tab, completion, prep, deprep, redisplay};

  rl().rl_callback_handler_install(hidden ? "" : prompt.c_str(), onLine);
  if (!initial.empty()) {
    rl().rl_insert_text(initial.c_str());
    rl().rl_redisplay();
  }
  while (!state.done) rl().rl_callback_read_char();
  if (hidden) {
    terminal_.write("\n");
    terminal_.flush();
  }
  if (state.gaveUp) return std::nullopt;
  return state.line;
}

std::optional<std::string> TerminalPrompter::ask(const std::string& label,
                                                 const std::optional<std::string>& fallback) {
  // The label can hold a name the server gave: painted safe. The default
  // goes into the edit buffer, where the reader shows controls as ^X.
  std::optional<std::string> answer = read(Text::safe(label) + ": ", fallback.value_or(""), false);
  if (!answer) return std::nullopt;
  std::string trimmed = Text::trim(*answer);
  if (!trimmed.empty()) return trimmed;
  return fallback.value_or("");
}

void TerminalPrompter::say(const std::string& text) {
  terminal_.write(Text::safe(text) + "\n");
  terminal_.flush();
}

std::optional<std::string> TerminalPrompter::secret(const std::string& label) {
  return read(Text::safe(label) + ": ", "", true);
}

}  // namespace lumeda
