#pragma once
// The session's diagnostic log: off unless LUMEDA_SHELL_TRACE names a file,
// then one appended line per call. Nothing reaches the person and tracing
// never changes what the session does. The file is made readable by its
// owner only: it records the keys typed during a turn.

#include <optional>
#include <string>
#include <string_view>

#include "base/Clock.h"
#include "base/Platform.h"

namespace lumeda {

struct Trace {
  static constexpr std::string_view VARIABLE = "LUMEDA_SHELL_TRACE";

  // Appends "<ms mod 100000> [<thread>] <message>\n" when tracing is on.
  // Never fails.
  static void log(std::string_view message);
  // Whether tracing is on (the file was fixed at the first use).
  static bool on();

  // The file named by `env`, fixed once per process by log and on; none
  // when the variable is unset or blank.
  static std::optional<std::string> fileFrom(const Platform::Env& env);
  // One line to `file`, at `millis` of the wall clock, as log writes it.
  static void append(const std::string& file, std::string_view message, int64_t millis);

  // For tests: while it lives, log writes to `file` whatever the
  // environment said (the file is otherwise fixed for the process).
  class Redirect {
   public:
    explicit Redirect(std::string file);
    ~Redirect();
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;
  };
};

}  // namespace lumeda
