#include "cli/PlainPrompter.h"

#include <unistd.h>

#include <iostream>

#include "base/Text.h"
#include "cli/Cli.h"
#include "tty/EchoGuard.h"

namespace lumeda {

PlainPrompter::PlainPrompter(std::istream& input, std::ostream& out, HiddenRead console)
    : input_(input), out_(out), console_(std::move(console)) {}

PlainPrompter PlainPrompter::standard() {
  // Keys typed at a terminal are echoed by it: a password read from one is
  // read hidden even when standard output goes elsewhere.
  const bool keyboard = ::isatty(STDIN_FILENO) == 1;
  return PlainPrompter(Cli::stdin(), std::cout,
                       keyboard ? HiddenRead(&PlainPrompter::hiddenRead) : HiddenRead());
}

bool PlainPrompter::consoleAttached() {
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

std::optional<std::string> PlainPrompter::line() {
  std::string text;
  if (!std::getline(input_, text)) return std::nullopt;
  if (text.ends_with('\r')) text.pop_back();
  return text;
}

std::optional<std::string> PlainPrompter::ask(const std::string& label,
                                              const std::optional<std::string>& fallback) {
  // Labels and defaults can hold names the server gave (the user name it
  // signed somebody in as): painted safe, the default itself returned as is.
  out_ << Text::safe(label) << (fallback ? " [" + Text::safe(*fallback) + "]" : "") << ": "
       << std::flush;
  std::optional<std::string> answer = line();
  if (!answer) return std::nullopt;
  std::string trimmed = Text::trim(*answer);
  if (!trimmed.empty()) return trimmed;
  return fallback.value_or("");
}

void PlainPrompter::say(const std::string& text) { out_ << Text::safe(text) << "\n" << std::flush; }

std::optional<std::string> PlainPrompter::secret(const std::string& label) {
  if (console_) return console_(Text::safe(label) + ": ");
  out_ << Text::safe(label) << ": " << std::flush;
  return line();
}

std::optional<std::string> PlainPrompter::hiddenRead(const std::string& prompt) {
  std::cout << prompt << std::flush;
  std::string text;
  bool read = false;
  {
    EchoGuard quiet(STDIN_FILENO);
    read = static_cast<bool>(std::getline(Cli::stdin(), text));
  }
  // The person's Enter was not echoed either.
  std::cout << "\n" << std::flush;
  if (!read) return std::nullopt;
  if (text.ends_with('\r')) text.pop_back();
  return text;
}

}  // namespace lumeda
