#pragma once
// One exchange with a short-lived program: its input written, its output
// read, and the whole of it under a time limit, in one poll loop on the
// calling thread. Used for the clipboard tools and git.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "proc/ChildProcess.h"

namespace lumeda {

struct Exchange {
  struct Limits {
    std::chrono::milliseconds time;
    // Bytes of captured output (each stream) taken at most.
    size_t maxOutput;
    // The sentence raised past maxOutput, after the program's name.
    std::string tooMuch;
    // `time` counts from the end of the output (every captured stream
    // closed) rather than from the start: a program may write for as long
    // as it has something to say.
    bool afterOutput = false;
    // The longest the output may stay open without a byte, from the start
    // to the first byte and between bytes; past it the program is ended as
    // past `time`. None: no such limit.
    std::optional<std::chrono::milliseconds> quiet = std::nullopt;
  };

  // What happens past a limit, where the caller wants otherwise.
  struct Ending {
    // The sentence raised past the time limit, after the program's name.
    std::string late = "did not answer.";
    // How the program is ended; none: its process group is killed. The
    // caller may know a wider net (every descendant, those that left the
    // group too).
    std::function<void(ChildProcess&)> kill;
  };

  struct Result {
    // As ChildProcess::exitCode gives it.
    int exitCode = 0;
    std::string output;
    std::string errors;
  };

  // Starts the program with standard input on a pipe: `input` is written to
  // it (none: it is closed at once) and the pipe closed. Standard output and
  // error are read when `options` puts them on pipes. A program that stops
  // reading its input early is not a failure: its exit code decides.
  // Past the time limit the program is killed and reaped, and
  // LumedaException `name` + " " + ending.late is raised; past the output
  // limit likewise, with `name` + " " + tooMuch. `name` is argv[0] when empty.
  static Result run(ChildProcess::Options options, std::optional<std::string_view> input,
                    const Limits& limits, std::string_view name, const Ending& ending);
  static Result run(ChildProcess::Options options, std::optional<std::string_view> input,
                    const Limits& limits, std::string_view name = {});
};

}  // namespace lumeda
