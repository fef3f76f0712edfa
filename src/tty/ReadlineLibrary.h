#pragma once
// readline's headers need stdio first.
// clang-format off
#include <cstdio>
#include <readline/history.h>
#include <readline/readline.h>
// clang-format on

namespace lumeda {

// Every function and variable of readline the Shell uses. Only the
// interactive session and the prompters edit lines, so readline (and the
// terminfo library it needs) is opened when one first does, not at start.
// clang-format off
#define LUMEDA_READLINE_FUNCTIONS(X)                                                             \
  X(add_history) X(using_history) X(rl_add_defun) X(rl_bind_key_in_map) X(rl_bind_keyseq_in_map)  \
  X(rl_bracketed_paste_begin) X(rl_callback_handler_install) X(rl_callback_handler_remove)       \
  X(rl_callback_read_char) X(rl_callback_sigcleanup) X(rl_delete) X(rl_deprep_terminal)          \
  X(rl_function_of_keyseq) X(rl_function_of_keyseq_len) X(rl_generic_bind) X(rl_get_keymap)      \
  X(rl_get_keymap_by_name) X(rl_initialize) X(rl_insert) X(rl_insert_text) X(rl_named_function)  \
  X(rl_newline) X(rl_prep_terminal) X(rl_redisplay) X(rl_replace_line) X(rl_set_screen_size)     \
  X(rl_variable_bind) X(rl_variable_value)
#define LUMEDA_READLINE_VARIABLES(X)                                                             \
  X(rl_attempted_completion_function) X(rl_attempted_completion_over) X(rl_catch_signals)        \
  X(rl_catch_sigwinch) X(rl_change_environment) X(rl_deprep_term_function) X(rl_display_prompt)  \
  X(rl_done) X(rl_end) X(rl_getc_function) X(rl_input_available_hook) X(rl_instream)             \
  X(rl_line_buffer) X(rl_outstream) X(rl_point) X(rl_prep_term_function) X(rl_readline_name)     \
  X(rl_readline_state) X(rl_redisplay_function) X(rl_startup_hook) X(rl_terminal_name)
// clang-format on

// Functions are called through their pointers; variables are pointers to
// readline's own (`*rl().rl_point = 0`). The types come from readline's
// headers, so a pointer cannot disagree with what it points to.
struct ReadlineLibrary {
#define LUMEDA_READLINE_SLOT(name) decltype(&::name) name;
  LUMEDA_READLINE_FUNCTIONS(LUMEDA_READLINE_SLOT)
  LUMEDA_READLINE_VARIABLES(LUMEDA_READLINE_SLOT)
#undef LUMEDA_READLINE_SLOT
};

// readline, opened at the first call (once, whichever thread asks first).
// Throws a LumedaException naming the library if it or a name is missing.
const ReadlineLibrary& rl();

}  // namespace lumeda
