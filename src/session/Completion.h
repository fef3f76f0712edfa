#pragma once
// One proposal for the word being typed: the text that replaces it, a short
// explanation shown beside it, and whether choosing it finishes the word
// (false for paths the person may go on typing).

#include <optional>
#include <string>

namespace lumeda {

struct Completion {
  std::string value;
  std::optional<std::string> description;
  bool complete = true;

  bool operator==(const Completion&) const = default;
};

}  // namespace lumeda
