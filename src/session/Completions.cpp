#include "session/Completions.h"

#include <algorithm>
#include <unordered_set>

#include "config/SlashCommands.h"

namespace lumeda {

namespace {

Completion plain(std::string value, std::optional<std::string> description = std::nullopt) {
  return Completion{std::move(value), std::move(description), true};
}

void numbered(std::vector<Completion>& out, int32_t count) {
  for (int32_t i = 1; i <= count; ++i) out.push_back(plain(std::to_string(i)));
}

void each(std::vector<Completion>& out, const std::vector<std::string>& values,
          std::string_view before = "") {
  for (const std::string& v : values) out.push_back(plain(std::string(before) + v));
}

bool endsWithSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Asked for every skill that matches what is typed, at every key press:
// an ASCII key is lowered into a small buffer and looked up.
bool isCommandName(std::string_view key) {
  static const std::unordered_set<std::string_view> names = [] {
    std::unordered_set<std::string_view> all;
    for (const SlashCommand& c : SlashCommands::COMMANDS) all.insert(c.name);
    return all;
  }();
  constexpr size_t longest = 32;
  const bool ascii = std::all_of(key.begin(), key.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    for (const SlashCommand& c : SlashCommands::COMMANDS)
      if (SlashCommands::sameCaseless(c.name, key)) return true;
    return false;
  }
  if (key.size() > longest) return false;
  char lower[longest];
  for (size_t i = 0; i < key.size(); ++i)
    lower[i] = key[i] >= 'A' && key[i] <= 'Z' ? static_cast<char>(key[i] - 'A' + 'a') : key[i];
  return names.contains(std::string_view(lower, key.size()));
}

}  // namespace

Completions::Completions(std::shared_ptr<CompletionSources> sources)
    : sources_(std::move(sources)) {}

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
    made = arguments(SlashCommands::caseless(std::string_view(first).substr(1)), all, index, word);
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
  for (const SlashCommand& c : SlashCommands::COMMANDS) {
    std::string value = "/" + std::string(c.name);
    if (SlashCommands::startsCaseless(value, word))
      out.push_back(plain(std::move(value), std::string(c.summary)));
  }
  const std::string_view typed = word.substr(1);
  const std::shared_ptr<const std::vector<std::string>> skills = sources_->skills();
  for (const std::string& key : *skills) {
    if (!SlashCommands::startsCaseless(key, typed) || isCommandName(key)) continue;
    out.push_back(plain("/" + key, "skill"));
  }
  return out;
}

std::vector<Completion> Completions::arguments(std::string_view name,
                                               const std::vector<std::string>& words,
                                               size_t index, std::string_view word) const {
  std::vector<Completion> out;
  const bool firstArgument = index == 1;
  if (name == "attach") {
    for (std::string& path : sources_->files(word)) {
      const bool open = endsWithSeparator(path);
      out.push_back(Completion{std::move(path), std::nullopt, !open});
    }
  } else if (name == "detach" && firstArgument) {
    numbered(out, sources_->attached());
    out.push_back(plain("all"));
  } else if (name == "thinking" && firstArgument) {
    each(out, {"collapsed", "expanded", "hidden"});
  } else if (name == "effort" && firstArgument) {
    each(out, sources_->efforts());
    out.push_back(plain("default"));
  } else if (name == "mode" && firstArgument) {
    each(out, {"auto", "ask", "plan"});
  } else if (name == "skill" && firstArgument) {
    each(out, *sources_->skills());
  } else if (name == "subagents" && firstArgument) {
    numbered(out, sources_->subagents());
  } else if (name == "open" && firstArgument) {
    numbered(out, sources_->links());
  } else if (name == "agent") {
    each(out, sources_->agents());
  } else if (name == "workspace") {
    each(out, sources_->workspaces());
  } else if (name == "resume") {
    each(out, sources_->chats());
  } else if (name == "review") {
    // The words before the one being typed: --fix and a branch once given
    // are not proposed again.
    auto given = [&](std::string_view v) {
      return std::find(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(index), v) !=
             words.begin() + static_cast<std::ptrdiff_t>(index);
    };
    if (!given("--fix")) out.push_back(plain("--fix"));
    for (std::string& ref : sources_->refs())
      if (!given(ref)) out.push_back(plain(std::move(ref)));
    if (word.starts_with('.') || word.find('/') != std::string_view::npos)
      for (std::string& path : sources_->files(word))
        out.push_back(Completion{std::move(path), std::nullopt, false});
  } else if (name == "goal") {
    out = goal(words, index);
  }
  return out;
}

std::vector<Completion> Completions::goal(const std::vector<std::string>& words,
                                          size_t index) const {
  std::vector<std::string> typed;
  for (size_t i = 1; i < index; ++i) typed.push_back(SlashCommands::caseless(words[i]));
  auto has = [&](std::string_view w) { return std::find(typed.begin(), typed.end(), w) != typed.end(); };
  std::vector<Completion> out;
  if (index == 1) {
    out.push_back(plain("stop", "Stop the running goal"));
  } else if (typed.back() == "reviewer") {
    each(out, sources_->models());
  } else if (typed.back() == "max") {
    // A number comes next.
  } else if (!has("until")) {
    out.push_back(plain("until", "then the condition that says it is done"));
  } else {
    if (!has("max")) out.push_back(plain("max", "the most iterations"));
    if (!has("reviewer")) out.push_back(plain("reviewer", "the model that judges each iteration"));
  }
  return out;
}

}  // namespace lumeda
