#pragma once
// The terminal as the interactive session drives it: a writer, a size, the
// type and character set, raw mode, and the one key input every reader
// shares. The console implements it (SystemTerminal), and so does a fake
// for tests (FakeTerminal).

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumeda {

class TtyInput;

class Terminal {
 public:
  struct Size {
    int32_t rows = 0;     // 0 when unknown
    int32_t columns = 0;  // 0 when unknown
  };

  virtual ~Terminal() = default;

  virtual void write(std::string_view text) = 0;
  virtual void flush() = 0;
  virtual Size size() = 0;
  // The type the terminal is driven as ("dumb" without a console).
  virtual const std::string& type() const = 0;
  // The character set's name ("UTF-8"), none when unknown.
  virtual std::optional<std::string> charset() const = 0;
  // Raw mode for key reads; the attributes to give back to `restore`, none
  // when the input is no terminal (nothing was changed then).
  virtual std::optional<termios> raw() = 0;
  virtual void restore(const termios& saved) = 0;
  virtual TtyInput& keys() = 0;

  // Whether cursor moves, scrolling and styles may be written: any type but
  // "dumb" and "dumb-color" (none at all counts as capable).
  bool fancy() const { return !dumbType(type()); }
  static bool dumbType(std::string_view type) { return type == "dumb" || type == "dumb-color"; }

  // `attributes` made raw: no line editing, echo, signal keys, extended
  // input processing, flow control or CR-to-LF translation, one byte at a
  // time; output processing stays on, so a line feed still returns the carriage.
  static termios rawFrom(termios attributes);
};

}  // namespace lumeda
