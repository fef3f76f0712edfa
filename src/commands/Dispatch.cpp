#include "commands/Dispatch.h"

#include "base/Text.h"
#include "commands/CommandTable.h"

namespace lumeda {

Dispatch::Dispatch(CommandParts& parts) : Dispatch(CommandTable::rows(), parts) {}

Dispatch::Dispatch(std::span<const CommandRow* const> rows, CommandParts& parts)
    : rows_(rows), parts_(parts) {}

void Dispatch::command(const Slash& slash) const {
  for (const CommandRow* row : rows_) {
    if (row->name != slash.name) continue;
    if (row->run) row->run(parts_, row->raw ? slash.argument : normalise(slash.argument));
    return;
  }
}

Dispatch::Argument Dispatch::normalise(const Argument& raw) {
  if (!raw) return std::nullopt;
  std::string text = Text::replaceAll(*raw, "\\ ", " ");
  auto quote = [](char c) { return c == '"' || c == '\''; };
  size_t start = 0;
  size_t end = text.size();
  while (start < end && (quote(text[start]) || quote(text[end - 1]))) {
    if (quote(text[start])) ++start;
    if (start < end && quote(text[end - 1])) --end;
  }
  return text.substr(start, end - start);
}

}  // namespace lumeda
