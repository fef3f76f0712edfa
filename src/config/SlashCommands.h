#pragma once
// The slash commands the interactive session knows, in the order /help and
// completion list them, their aliases, the reading of a typed line as a
// command, the nearest name for a mistyped one, and the list pick every
// front end shares (whoever names a workspace, agent, chat, model, skill or
// list row by what they typed goes through here). Constant data and pure
// functions; it lives low so that the connection and the session can both use it.

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Text.h"
#include "config/Slash.h"
#include "config/SlashCommand.h"

namespace lumeda {

namespace slashtable {

inline constexpr std::array<SlashCommand, 30> COMMANDS = {{
    {"agent", "[name]", "List the workspace's agents, or switch to one"},
    {"skill", "[key] [message]", "List the skills the agent can use, or use one"},
    {"attach", "[paths]", "Attach files to the next message, or list what is attached"},
    {"detach", "<n|all>", "Take an attachment off"},
    {"copy-image", "[n|list]",
     "Copy a picture an answer showed to the clipboard, the last one unless told"},
    {"open", "<n>", "Open a link of the last answer in the browser"},
    {"thinking", "[collapsed|expanded|hidden]",
     "The last turn in full - thinking and tool calls (also Ctrl+O) - or set how thinking is "
     "shown"},
    {"effort", "[level|default]", "The model's reasoning effort for this chat"},
    {"subagents", "[n]", "The agents this conversation asked, or read one"},
    {"sessions", std::nullopt,
     "Every session of this chat - its own and its agents' - and read one here (Ctrl+T)"},
    {"review", "[--fix] [branch|path]", "Review the uncommitted changes, a branch, or a path"},
    {"goal", "<what> until <condition> [max <n>] [reviewer <model>] | stop",
     "Work at a goal, judged each iteration, until it is met"},
    {"answer", std::nullopt, "Answer what the agent asked, where a question was left open"},
    {"voice", "[headphones]",
     "Talk instead of typing: it listens, answers, and reads the answer aloud"},
    {"usage", std::nullopt, "Tokens in, out and cached, and the cost, of this chat"},
    {"resume", "[number]", "Pick up an earlier chat in this workspace"},
    {"clear", std::nullopt, "Start a new conversation"},
    {"workspace", "[name]", "List workspaces, or switch to one"},
    {"mode", "[auto|ask|plan]", "Cycle or set the mode (also Shift+Tab)"},
    {"theme", "[<name> #rrggbb|reset]", "Choose a colour and change it, or set one directly"},
    {"config", "[<shortcut> ctrl+<letter>|default]",
     "The shortcuts: choose one and press its new key, or set one directly"},
    {"rules", std::nullopt, "Show the rules for local commands"},
    {"lmda-web-chat", std::nullopt, "Open this chat in Lumeda in the browser"},
    {"lmda-web-session", std::nullopt, "Open this conversation's session log in the browser"},
    {"lmda-web-agent-settings", std::nullopt, "Open the agent's settings in the browser"},
    {"paste", "[message]",
     "Attach the picture on the clipboard - and send it with the message, if there is one"},
    {"update", std::nullopt, "Install the newest Lumeda Shell, checked against Lumeda's release key"},
    {"version", std::nullopt,
     "This Shell's version, the server it is talking to, and the clipboard it uses"},
    {"help", std::nullopt, "What there is to type"},
    {"quit", std::nullopt, "Leave (also Ctrl+D)"},
}};

// Alias to command name, in the order they were given.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> ALIASES = {{
    {"exit", "quit"},
    {"agents", "agent"},
    {"workspaces", "workspace"},
    {"skills", "skill"},
    {"chats", "resume"},
    {"talk", "voice"},
    {"copy-picture", "copy-image"},
    {"lmdaweb-chat", "lmda-web-chat"},
    {"lmdaweb-session", "lmda-web-session"},
    {"lmdaweb-agent-settings", "lmda-web-agent-settings"},
}};

inline constexpr std::array<std::string_view, COMMANDS.size() + ALIASES.size()> NAMES = [] {
  std::array<std::string_view, COMMANDS.size() + ALIASES.size()> all{};
  size_t at = 0;
  for (const SlashCommand& c : COMMANDS) all[at++] = c.name;
  for (const auto& [alias, name] : ALIASES) all[at++] = alias;
  return all;
}();

}  // namespace slashtable

struct SlashCommands {
  // The 30 commands in display order.
  static constexpr const auto& COMMANDS = slashtable::COMMANDS;
  // The 10 aliases, each to a command's name.
  static constexpr const auto& ALIASES = slashtable::ALIASES;
  // Every accepted name: the commands in table order, then the aliases.
  static constexpr const auto& NAMES = slashtable::NAMES;

  // The command a line names: a trimmed line that starts with "/", then a
  // name of NAMES in any case up to the first blank or tab, then the
  // argument, trimmed (none when empty). Aliases give their command's name.
  static std::optional<Slash> parse(std::string_view line);
  // The name of a slash command that the trimmed line names but that is no
  // command and no alias, exactly as typed: a letter, then letters, digits,
  // "_" or "-", ended by white space or the end of the line.
  static std::optional<std::string> unknown(std::string_view line);
  // The command to propose for an unknown name: the nearest by edit
  // distance (the earlier in the table on a tie), when it lies within 2
  // edits or starts with what was typed. Aliases are never proposed.
  static std::optional<std::string> nearest(std::string_view typed);
  // The Levenshtein distance between the code points of two texts, compared
  // exactly. Space is one row of the shorter text, so a pasted megabyte
  // costs time but no table.
  static int32_t distance(std::string_view a, std::string_view b);
  // Whether `name` is a command's or an alias's name, exactly.
  static bool isName(std::string_view name);
  // The command an alias stands for; none for any other name.
  static std::optional<std::string_view> aliasOf(std::string_view name);

  // The item chosen by `said`, trimmed and ignoring case: a whole decimal
  // number picks the item counted from 1 (nothing when there is none); other
  // text picks the first item whose name equals it, else the only one whose
  // name starts with it, else the only one whose name contains it.
  template <class T, class Name>
  static std::optional<T> pick(const std::vector<T>& items, std::string_view said, Name name) {
    const std::string s = Text::trim(said);
    if (std::optional<int32_t> n = wholeNumber(s)) {
      if (*n < 1 || static_cast<size_t>(*n) > items.size()) return std::nullopt;
      return items[static_cast<size_t>(*n) - 1];
    }
    const std::string wanted = caseless(s);
    for (const T& item : items)
      if (caseless(name(item)) == wanted) return item;
    if (auto only = onlyOne(items, [&](const std::string& n) { return n.starts_with(wanted); },
                            name))
      return only;
    return onlyOne(items,
                   [&](const std::string& n) { return n.find(wanted) != std::string::npos; },
                   name);
  }

  // The text in lower case letter by letter, for every alphabet and whatever
  // the process locale is, so that names compare ignoring case ("Équipe" and
  // "équipe" are one name). Text that is not UTF-8 is lowered in ASCII only.
  static std::string caseless(std::string_view text);
  // caseless(text) starts with, or equals, caseless(prefix); without
  // building either text when both are ASCII, as they mostly are.
  static bool startsCaseless(std::string_view text, std::string_view prefix);
  static bool sameCaseless(std::string_view a, std::string_view b);

  // An optional "+" or "-" and digits, within the 32-bit range.
  static std::optional<int32_t> wholeNumber(std::string_view s) {
    if (s.starts_with('+')) {
      s.remove_prefix(1);
      if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
    }
    if (s.empty() || s == "-") return std::nullopt;
    int32_t value = 0;
    auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (err != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
  }

 private:
  template <class T, class Test, class Name>
  static std::optional<T> onlyOne(const std::vector<T>& items, Test test, Name name) {
    const T* found = nullptr;
    for (const T& item : items) {
      if (!test(caseless(name(item)))) continue;
      if (found) return std::nullopt;
      found = &item;
    }
    if (!found) return std::nullopt;
    return *found;
  }
};

}  // namespace lumeda
