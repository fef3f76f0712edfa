#pragma once
// The prompter on the system terminal: questions through a plain line reader
// of the line-editing library (no history, no completion, none of the
// session's keys), with a default already typed in the edit buffer; secrets
// with nothing at all echoed. Ctrl+C and Ctrl+D on an empty line give up.

#include <optional>
#include <string>

#include "tty/Prompter.h"

namespace lumeda {

class SystemTerminal;

class TerminalPrompter : public Prompter {
 public:
  // The terminal belongs to the caller and outlives the prompter.
  explicit TerminalPrompter(SystemTerminal& terminal);

  std::optional<std::string> ask(const std::string& label,
                                 const std::optional<std::string>& fallback) override;
  void say(const std::string& text) override;
  std::optional<std::string> secret(const std::string& label) override;

 private:
  // One line read with `prompt`; `initial` typed in the buffer; `hidden`
  // echoes nothing. Nothing when the person gave up.
  std::optional<std::string> read(const std::string& prompt, const std::string& initial,
                                  bool hidden);

  SystemTerminal& terminal_;
};

}  // namespace lumeda
