#include "session/Completions.h"

#include <algorithm>

#include "config/SlashCommands.h"

namespace lumeda {

Completion Completions::plain(std::string value, std::optional<std::string> description) {
  return Completion{std::move(value), std::move(description), true};
}

void Completions::numbered(std::vector<Completion>& out, int32_t count) {
  for (int32_t i = 1; i <= count; ++i) out.push_back(plain(std::to_string(i)));
}

void Completions::each(std::vector<Completion>& out, const std::vector<std::string>& values,
                       std::string_view before) {
  for (const std::string& v : values) out.push_back(plain(std::string(before) + v));
}

Completions::Completions(std::shared_ptr<CompletionSources> sources, const SlashTable& table)
    : sources_(std::move(sources)), table_(table) {}

std::vector<std::string> Completions::words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == ' ') {
      current += ' ';
      ++i;
    } else if (c == ' ' || c == '\t') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  out.push_back(std::move(current));
  return out;
}

std::vector<Completion> Completions::complete(std::string_view beforeCursor) const {
  const std::vector<std::string> all = words(beforeCursor);
  const std::string& word = all.back();
  const size_t index = all.size() - 1;
  const std::string& first = all.front();
  std::vector<Completion> made;
  if (index == 0 && word.starts_with('/')) {
    // Filtered as they are made: with thousands of skills this runs at
    // every key press while a command name is typed.
    return commands(word);
  } else if (index == 0 && word.starts_with('@')) {
    each(made, sources_->agents(), "@");
  } else if (first.starts_with('/')) {
    const std::string name = SlashCommands::caseless(std::string_view(first).substr(1));
    if (Completer complete = table_.completer(name))
      made = complete(CompletionAsk{*sources_, all, index, word});
  } else if (std::optional<std::string> m = sources_->marker(); m && word.starts_with(*m)) {
    each(made, *sources_->skills(), *m);
  }
  std::erase_if(made, [&](const Completion& c) {
    return !SlashCommands::startsCaseless(c.value, word);
  });
  return made;
}

std::vector<Completion> Completions::commands(std::string_view word) const {
  std::vector<Completion> out;
  for (const SlashCommand& c : table_.commands()) {
    std::string value = "/" + std::string(c.name);
    if (SlashCommands::startsCaseless(value, word))
      out.push_back(plain(std::move(value), std::string(c.summary)));
  }
  const std::string_view typed = word.substr(1);
  const std::shared_ptr<const std::vector<std::string>> skills = sources_->skills();
  for (const std::string& key : *skills) {
    if (!SlashCommands::startsCaseless(key, typed) || table_.isCommandName(key)) continue;
    out.push_back(plain("/" + key, "skill"));
  }
  return out;
}

}  // namespace lumeda
