#pragma once
// Work a thread wants done whenever its stream reader has handed on every
// byte that arrived and is about to wait for more: a front end that gathers
// output writes it out here, so what it shows is never older than the last
// bytes of the stream, yet is written in large pieces, not line by line.
//
// A pause is installed for the thread that makes it, for as long as it
// lives; pauses nest, the innermost one is run.

#include <functional>

namespace lumeda {

class ReadPause {
 public:
  explicit ReadPause(std::function<void()> work);
  ~ReadPause();
  ReadPause(const ReadPause&) = delete;
  ReadPause& operator=(const ReadPause&) = delete;

  // Runs the calling thread's innermost pause, if any; the readers call it
  // before each wait for input. What the work throws reaches the reader.
  static void reached();

 private:
  std::function<void()> work_;
  ReadPause* outer_;
};

}  // namespace lumeda
