#pragma once
// The prompter over plain streams: standard input and output. It serves
// `lumeda logout`, `lumeda login` without a console, and --password-stdin.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "tty/Prompter.h"

namespace lumeda {

class PlainPrompter : public Prompter {
 public:
  // Reads a password on the console with echo off: the prompt is written
  // first; nothing at end of input.
  using HiddenRead = std::function<std::optional<std::string>(const std::string& prompt)>;

  // Without `console`, secrets are read as plain lines from `input`.
  PlainPrompter(std::istream& input, std::ostream& out, HiddenRead console = {});
  // Over standard input and output; secrets are read hidden whenever
  // standard input is a terminal.
  static PlainPrompter standard();

  std::optional<std::string> ask(const std::string& label,
                                 const std::optional<std::string>& fallback) override;
  void say(const std::string& text) override;
  std::optional<std::string> secret(const std::string& label) override;

  // Whether the process has a console: standard input and output both a
  // terminal.
  static bool consoleAttached();
  // The console's hidden read on standard input (echo off while typing,
  // back on at the end, also when the process is ended meanwhile).
  static std::optional<std::string> hiddenRead(const std::string& prompt);

 private:
  std::optional<std::string> line();

  std::istream& input_;
  std::ostream& out_;
  HiddenRead console_;
};

}  // namespace lumeda
