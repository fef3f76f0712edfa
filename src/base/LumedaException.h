#pragma once
#include <optional>
#include <stdexcept>
#include <string>

namespace lumeda {

// The one error type for failures meant for the person: the message is a
// whole sentence shown as it is. Malformed server answers and programming
// faults use other exception types and carry no sentence.
class LumedaException : public std::runtime_error {
 public:
  explicit LumedaException(std::string message, int status = 0,
                           std::optional<std::string> code = std::nullopt)
      : std::runtime_error(message), status_(status), code_(std::move(code)) {}

  std::string message() const { return what(); }
  int status() const { return status_; }
  const std::optional<std::string>& code() const { return code_; }

 private:
  int status_;
  std::optional<std::string> code_;
};

// A server answer that lacks a value the Shell requires, or is malformed.
// Not a LumedaException: it carries no sentence for the person.
class MalformedAnswer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace lumeda
