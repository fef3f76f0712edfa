#pragma once
// The process's own console as the Shell talks to it: standard input and
// output, UTF-8 whatever the locale says, and a terminal type the capability
// database knows. Without a console (input or output redirected) it is a
// dumb terminal over the same streams rather than a failure.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tty/Terminal.h"

namespace lumeda {

class SystemTerminal : public Terminal {
 public:
  static constexpr std::string_view NAME = "Lumeda Shell";

  // `forcedType` replaces TERM when given.
  explicit SystemTerminal(std::optional<std::string> forcedType);
  ~SystemTerminal();
  SystemTerminal(const SystemTerminal&) = delete;
  SystemTerminal& operator=(const SystemTerminal&) = delete;

  const std::string& name() const { return name_; }
  // The type the terminal is driven as: the forced one, else TERM, else
  // "dumb" (also when there is no console).
  const std::string& type() const override { return type_; }
  bool dumb() const { return dumb_; }
  std::FILE* in() const { return stdin; }
  std::FILE* out() const { return stdout; }
  int input() const;
  int output() const;

  void write(std::string_view text) override;
  void flush() override;
  // The window's size from the output, else the input; 0 where unknown.
  Size size() override;
  std::optional<std::string> charset() const override;
  std::optional<termios> raw() override;
  void restore(const termios& saved) override;
  // Keys from standard input.
  TtyInput& keys() override;
  // Flushes and puts the terminal back as it was when this was built (the
  // process-wide record); the streams themselves belong to the process.
  void close();

  // Makes the character type of the process UTF-8 when the locale's is not,
  // so that line editing and wide-character output read and write UTF-8.
  // True when it is UTF-8 afterwards.
  static bool useUtf8();

 private:
  std::string name_{NAME};
  std::string type_;
  bool dumb_ = false;
  bool closed_ = false;
  std::unique_ptr<TtyInput> input_;
};

}  // namespace lumeda
