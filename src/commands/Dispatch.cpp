#include "commands/Dispatch.h"

#include <stdexcept>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "config/SlashCommands.h"

namespace lumeda {

const std::vector<std::string>& Dispatch::NAMES() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const SlashCommand& c : SlashCommands::COMMANDS)
      if (c.name != "quit") all.emplace_back(c.name);
    return all;
  }();
  return names;
}

Dispatch::Dispatch() {
  for (const std::string& name : NAMES()) rows_.emplace(name, nullptr);
}

void Dispatch::plug(std::string_view name, Handler handler) {
  plug(name, RawHandler([handler = std::move(handler)](const Argument& argument, const Argument&) {
         handler(argument);
       }));
}

void Dispatch::plug(std::string_view name, RawHandler handler) {
  auto row = rows_.find(name);
  if (row == rows_.end())
    throw std::invalid_argument("No slash command is called " + std::string(name) + ".");
  row->second = std::move(handler);
}

bool Dispatch::plugged(std::string_view name) const {
  auto row = rows_.find(name);
  return row != rows_.end() && row->second != nullptr;
}

void Dispatch::command(const Slash& slash) const {
  auto row = rows_.find(slash.name);
  if (row == rows_.end()) return;
  if (!row->second) throw LumedaException("/" + slash.name + " is not in this build yet.");
  row->second(normalise(slash.name, slash.argument), slash.argument);
}

Dispatch::Argument Dispatch::normalise(std::string_view name, const Argument& raw) {
  if (!raw) return std::nullopt;
  std::string text = Text::replaceAll(*raw, "\\ ", " ");
  if (name == "attach") return text;
  auto quote = [](char c) { return c == '"' || c == '\''; };
  size_t start = 0;
  size_t end = text.size();
  while (start < end && (quote(text[start]) || quote(text[end - 1]))) {
    if (quote(text[start])) ++start;
    if (start < end && quote(text[end - 1])) --end;
  }
  return text.substr(start, end - start);
}

Dispatch::RawHandler Dispatch::attachRow(
    std::function<void()> list, Tokens tokens,
    std::function<void(const std::vector<std::string>&)> attach) {
  return [list = std::move(list), tokens = std::move(tokens), attach = std::move(attach)](
             const Argument&, const Argument& raw) {
    if (!raw) {
      list();
      return;
    }
    std::optional<std::vector<std::string>> paths = tokens(*raw);
    if (!paths) throw LumedaException("A quote is not closed.");
    attach(*paths);
  };
}

Dispatch::RawHandler Dispatch::pasteRow(std::function<void(const Argument&)> pasteToNext) {
  return [pasteToNext = std::move(pasteToNext)](const Argument&, const Argument& raw) {
    Argument message;
    if (raw) {
      std::string trimmed = Text::trim(*raw);
      if (!trimmed.empty()) message = std::move(trimmed);
    }
    pasteToNext(message);
  };
}

}  // namespace lumeda
