#pragma once
// The proposals for the text before the cursor: slash commands and skills,
// agents after "@", each command's arguments (through the command's own
// completer), and skills after the workspace's marker inside a message.
// Keeps no state but its sources and the table; every call works from scratch.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "session/Completion.h"
#include "session/CompletionSources.h"
#include "session/SlashTable.h"

namespace lumeda {

class Completions {
 public:
  // The table outlives the completions.
  Completions(std::shared_ptr<CompletionSources> sources, const SlashTable& table);

  // The proposals, in order, whose value starts with the word being typed
  // (ignoring case). Only the model listing's failure passes through.
  std::vector<Completion> complete(std::string_view beforeCursor) const;

  // The text split at blanks and tabs; a backslash before a blank keeps the
  // blank in the word. The last word is always there, empty when the text
  // ends with a blank: it is the word being typed.
  static std::vector<std::string> words(std::string_view text);

  // Helpers of the commands' completers: a proposal that finishes the word,
  // the numbers 1 to `count`, and each value with `before` in front.
  static Completion plain(std::string value, std::optional<std::string> description = std::nullopt);
  static void numbered(std::vector<Completion>& out, int32_t count);
  static void each(std::vector<Completion>& out, const std::vector<std::string>& values,
                   std::string_view before = "");

 private:
  std::vector<Completion> commands(std::string_view word) const;

  const std::shared_ptr<CompletionSources> sources_;
  const SlashTable& table_;
};

}  // namespace lumeda
