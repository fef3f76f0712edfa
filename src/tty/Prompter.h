#pragma once
// How sign-in, sign-out and pairing talk to the person: a question, a line,
// a secret. Labels come without a trailing colon; the prompter adds ": ".
// Giving up (end of input, and Ctrl+C on the terminal) answers nothing.

#include <optional>
#include <string>

namespace lumeda {

class Prompter {
 public:
  virtual ~Prompter() = default;
  // The trimmed answer; an empty one gives `fallback` when there is one.
  virtual std::optional<std::string> ask(const std::string& label,
                                         const std::optional<std::string>& fallback) = 0;
  virtual void say(const std::string& text) = 0;
  // Typed without echo and returned as typed, never trimmed.
  virtual std::optional<std::string> secret(const std::string& label) = 0;
};

}  // namespace lumeda
