#pragma once
// The proposals for the text before the cursor: slash commands and skills,
// agents after "@", each command's arguments, the keywords of /goal, skills
// after the workspace's marker inside a message, and file names. Keeps no
// state but its sources; every call works from scratch.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "session/Completion.h"
#include "session/CompletionSources.h"

namespace lumeda {

class Completions {
 public:
  explicit Completions(std::shared_ptr<CompletionSources> sources);

  // The proposals, in order, whose value starts with the word being typed
  // (ignoring case). Only the model listing's failure passes through.
  std::vector<Completion> complete(std::string_view beforeCursor) const;

  // The text split at blanks and tabs; a backslash before a blank keeps the
  // blank in the word. The last word is always there, empty when the text
  // ends with a blank: it is the word being typed.
  static std::vector<std::string> words(std::string_view text);

 private:
  std::vector<Completion> commands(std::string_view word) const;
  std::vector<Completion> arguments(std::string_view name, const std::vector<std::string>& words,
                                    size_t index, std::string_view word) const;
  std::vector<Completion> goal(const std::vector<std::string>& words, size_t index) const;

  const std::shared_ptr<CompletionSources> sources_;
};

}  // namespace lumeda
