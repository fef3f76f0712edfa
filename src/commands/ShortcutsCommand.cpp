#include "commands/ShortcutsCommand.h"

#include "base/LumedaException.h"
#include "base/Text.h"
#include "session/Keys.h"
#include "commands/CommandParts.h"

namespace lumeda {

namespace {

std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

const Keys::Action* actionNamed(const std::string& name) {
  for (const Keys::Action& action : Keys::ACTIONS())
    if (action.name == name) return &action;
  return nullptr;
}

}  // namespace

ShortcutsCommand::ShortcutsCommand(CommandSession& session) : session_(session) {}

void ShortcutsCommand::configure(const std::optional<std::string>& argument) {
  const std::vector<std::string> words = Text::words(Text::trim(argument.value_or("")));
  if (words.size() >= 2) {
    const Keys::Action* action = actionNamed(Text::lower(words[0]));
    if (!action) {
      std::string names;
      for (const Keys::Action& a : Keys::ACTIONS()) names += (names.empty() ? "" : ", ") + a.name;
      throw LumedaException("No shortcut \"" + Text::safe(words[0]) + "\": they are " + names +
                            ".");
    }
    const std::string second = Text::lower(words[1]);
    if (second == "default" || second == "reset") {
      setKey(action->name, std::nullopt);
      return;
    }
    std::string spec;
    for (size_t i = 1; i < words.size(); ++i) spec += (i > 1 ? "+" : "") + words[i];
    setKey(action->name, Text::lower(spec));
    return;
  }
  if (session_.ansi())
    capture();
  else
    listKeys();
}

void ShortcutsCommand::capture() {
  const Theme& t = session_.theme();
  const TextMap keys = session_.config()->keys;
  std::vector<std::string> rows;
  for (const Keys::Action& action : Keys::ACTIONS())
    rows.push_back(t.text(padded(action.name, 9)) +
                   t.accent(padded(Keys::label(Keys::specFor(action.name, keys)), 8)) +
                   t.muted(action.what));
  std::optional<int32_t> chosen = session_.chooseIndex("Shortcuts", rows, 0, std::nullopt);
  if (!chosen) return;
  const Keys::Action& action = Keys::ACTIONS()[static_cast<size_t>(*chosen)];
  const std::string current = Keys::label(Keys::specFor(action.name, keys));
  session_.say(t.muted("Press the new key for ") + t.text(action.name) +
               t.muted(" - Ctrl and a letter; Esc keeps " + current + "."));
  std::optional<int32_t> key = session_.readKey();
  if (!key || *key == 27) {
    session_.say(t.muted("Kept."));
    return;
  }
  std::optional<std::string> spec = Keys::specOf(*key);
  if (!spec) throw LumedaException("That is not Ctrl and a letter; nothing was changed.");
  setKey(action.name, *spec);
}

void ShortcutsCommand::listKeys() {
  const Theme& t = session_.theme();
  const TextMap keys = session_.config()->keys;
  for (const Keys::Action& action : Keys::ACTIONS())
    session_.say("  " + t.accent(padded(action.name, 9)) +
                 t.text(padded(Keys::label(Keys::specFor(action.name, keys)), 8)) +
                 t.muted(action.what));
  session_.say(
      t.muted("/config <shortcut> ctrl+<letter> sets one; /config <shortcut> default puts it back."));
}

void ShortcutsCommand::setKey(const std::string& action, const std::optional<std::string>& spec) {
  if (spec) {
    if (!Keys::code(*spec))
      throw LumedaException("\"" + Text::safe(*spec) +
                            "\" cannot be a shortcut: only Ctrl and a letter, and not one the "
                            "terminal or the line already uses (Ctrl+C, D, H, I, J, L, M, Q, U, "
                            "Z). Nothing was changed.");
    const TextMap keys = session_.config()->keys;
    for (const Keys::Action& other : Keys::ACTIONS())
      if (other.name != action && Keys::specFor(other.name, keys) == *spec)
        throw LumedaException(Keys::label(*spec) + " is " + other.name +
                              " already; give one of them another key first. Nothing was "
                              "changed.");
  }
  Config saved = session_.store().update([&](const Config& now) {
    return now.copy([&](Config& next) {
      if (spec)
        next.keys.put(action, *spec);
      else
        next.keys.remove(action);
    });
  });
  session_.setConfig(std::move(saved));
  session_.rebindShortcuts();
  session_.refreshDetailsHint();
  session_.footer();
  const Theme& t = session_.theme();
  session_.say(t.text(action) + t.muted(" is ") +
               t.accent(Keys::label(Keys::specFor(action, session_.config()->keys))) +
               t.muted(spec ? " now; kept in " + Text::safe(session_.store().path().string()) + "."
                            : std::string(" again, its default.")));
}

const CommandRow ShortcutsCommand::CONFIG{
    .name = "config",
    .hint = "[<shortcut> ctrl+<letter>|default]",
    .summary = "The shortcuts: choose one and press its new key, or set one directly",
    .run = [](CommandParts& parts, const CommandRow::Argument& argument) {
      CommandParts::need(parts.shortcuts).configure(argument);
    },
};

}  // namespace lumeda
