#pragma once
#include <stdexcept>

namespace lumeda {

// Thrown by LumedaClient::stream when the reading thread's own stop token
// fires. An event stream passes an interruption on unchanged rather than as
// the person's "Stopped." sentence; its caller decides what it means.
class StreamInterrupted : public std::runtime_error {
 public:
  StreamInterrupted() : std::runtime_error("The event stream was interrupted.") {}
};

}  // namespace lumeda
