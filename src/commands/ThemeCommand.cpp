#include "commands/ThemeCommand.h"

#include "base/LumedaException.h"
#include "base/Text.h"
#include "commands/CommandParts.h"

namespace lumeda {

namespace {

constexpr size_t NAME_WIDTH = 9;

std::string padded(std::string text) {
  if (text.size() < NAME_WIDTH) text.append(NAME_WIDTH - text.size(), ' ');
  return text;
}

std::string names() {
  std::string out;
  for (const auto& [name, value] : Theme::DEFAULTS()) out += (out.empty() ? "" : ", ") + name;
  return out;
}

bool known(const std::string& name) {
  for (const auto& [colour, value] : Theme::DEFAULTS())
    if (colour == name) return true;
  return false;
}

}  // namespace

ThemeCommand::ThemeCommand(CommandSession& session) : session_(session) {}

std::string ThemeCommand::swatch(const std::string& name) {
  return session_.theme().paint(name, SWATCH);
}

void ThemeCommand::theme(const std::optional<std::string>& argument) {
  const std::vector<std::string> words = Text::words(Text::trim(argument.value_or("")));
  const std::string name = words.empty() ? "" : Text::lower(words[0]);
  if (name == "reset") {
    resetAll();
    return;
  }
  if (words.size() == 2) {
    Theme& t = session_.theme();
    if (t.set(name, words[1])) {
      keepTheme();
      session_.say("  " + swatch(name) + " " + t.text(name) +
                   t.muted(" is now " + t.hex(name) + "."));
      return;
    }
    if (known(name))
      throw LumedaException(Text::safe(words[1]) + " is not a colour; write it as #rrggbb.");
    throw LumedaException("There is no colour called " + Text::safe(name) +
                          ". The colours are " + names() + ".");
  }
  if (session_.ansi())
    chooseColour();
  else
    listTheme();
}

void ThemeCommand::resetAll() {
  Theme& t = session_.theme();
  for (const auto& [name, value] : Theme::DEFAULTS()) t.set(name, std::nullopt);
  keepTheme();
  session_.say(t.muted("The colours are Lumeda's own again."));
}

void ThemeCommand::listTheme() {
  const Theme& t = session_.theme();
  session_.say(t.bold("Theme") + t.muted(" (" + std::string(t.depth().name()) + " colour, links " +
                                         (session_.links().osc8() ? "clickable" : "written out") +
                                         ")"));
  for (const auto& [name, value] : t.colours())
    session_.say("  " + swatch(name) + " " + t.text(padded(name)) + t.muted(value));
  session_.say(t.muted("/theme <name> #rrggbb changes one, /theme reset puts them back; kept in " +
                       Text::safe(session_.store().path().string()) + "."));
}

void ThemeCommand::chooseColour() {
  Theme& t = session_.theme();
  const Theme::ColourMap& defaults = Theme::DEFAULTS();
  int32_t at = 0;
  for (;;) {
    std::vector<std::string> rows;
    const Theme::ColourMap now = t.colours();
    for (size_t i = 0; i < now.size(); ++i) {
      const auto& [name, value] = now[i];
      rows.push_back(swatch(name) + " " + padded(name) +
                     t.muted(value + (value != defaults[i].second ? "  (yours)" : "")));
    }
    rows.push_back(t.muted("Lumeda's own colours, all of them"));
    std::optional<int32_t> chosen = session_.chooseIndex("Theme", rows, at, std::nullopt);
    if (!chosen) return;
    if (static_cast<size_t>(*chosen) == now.size()) {
      resetAll();
      return;
    }
    at = *chosen;
    const std::string name = now[static_cast<size_t>(at)].first;
    CommandSession::Typed typed = session_.readLine(
        swatch(name) + " " + name + t.muted(" (#rrggbb, empty for Lumeda's own, Esc to keep) › "),
        t.hex(name));
    if (typed.kind == CommandSession::Typed::Kind::ENDED) return;
    if (typed.kind == CommandSession::Typed::Kind::KEPT) continue;
    const std::string value = Text::trim(typed.text);
    if (value.empty()) {
      t.set(name, std::nullopt);
      keepTheme();
    } else if (t.set(name, value)) {
      keepTheme();
    } else {
      session_.say(t.danger(Text::safe(value) + " is not a colour; write it as #rrggbb."));
    }
  }
}

void ThemeCommand::keepTheme() {
  Theme& t = session_.theme();
  TextMap overrides;
  for (auto& [name, value] : t.overrides()) overrides.put(name, value);
  Config saved = session_.store().update(
      [&](const Config& now) { return now.copy([&](Config& next) { next.theme = overrides; }); });
  session_.setConfig(std::move(saved));
  session_.setCompletionAccent("fg-rgb:" + t.hex("accent"));
  session_.footer();
}

const CommandRow ThemeCommand::THEME{
    .name = "theme",
    .hint = "[<name> #rrggbb|reset]",
    .summary = "Choose a colour and change it, or set one directly",
    .run = [](CommandParts& parts, const CommandRow::Argument& argument) {
      CommandParts::need(parts.theme).theme(argument);
    },
};

}  // namespace lumeda
