#include "commands/EffortThinking.h"

#include <algorithm>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "commands/CommandParts.h"
#include "session/Completions.h"

namespace lumeda {

namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

const std::vector<std::string>& EffortThinking::VIEWS() {
  static const std::vector<std::string> views = {"collapsed", "expanded", "hidden"};
  return views;
}

EffortThinking::EffortThinking(CommandSession& session) : session_(session) {}

std::optional<std::vector<std::string>> EffortThinking::levels() {
  auto conversation = session_.conversation();
  auto chat = conversation ? conversation->chat() : std::nullopt;
  if (!chat) return std::nullopt;
  try {
    return conversation->api().efforts(chat->id());
  } catch (const std::exception&) {
    return std::vector<std::string>{};
  }
}

std::vector<std::string> EffortThinking::efforts() {
  auto conversation = session_.conversation();
  auto chat = conversation ? conversation->chat() : std::nullopt;
  if (chat) {
    // A model that takes no effort offers none; only a failed query falls back.
    try {
      return conversation->api().efforts(chat->id());
    } catch (const std::exception&) {
    }
  }
  return {"minimal", "low", "medium", "high"};
}

void EffortThinking::effort(const std::optional<std::string>& argument) {
  auto conversation = session_.conversation();
  if (!conversation) return;
  const Theme& t = session_.theme();
  const std::optional<std::vector<std::string>> known = levels();

  if (!argument) {
    const std::optional<std::string> current = conversation->effort();
    if (known && !known->empty()) {
      std::vector<std::string> items = *known;
      items.push_back("default");
      int32_t start = 0;
      const std::string wanted = current.value_or("default");
      if (auto at = std::find(items.begin(), items.end(), wanted); at != items.end())
        start = static_cast<int32_t>(at - items.begin());
      std::vector<std::string> labels;
      for (const std::string& item : items) labels.push_back(t.text(Text::safeRow(item)));
      std::optional<int32_t> chosen =
          session_.chooseIndex("Reasoning effort", labels, start, std::nullopt);
      if (chosen) effort(items[static_cast<size_t>(*chosen)]);
      return;
    }
    session_.say(t.muted("Reasoning effort: ") +
                 t.text(current ? Text::safe(*current) : "the model's own"));
    session_.say(t.muted(known ? "This chat's model takes no reasoning effort."
                               : "The levels this model takes are known once the chat has "
                                 "started; /effort <level> is kept until then."));
    return;
  }

  const std::string asked = Text::lower(*argument);
  const std::optional<std::string> level =
      asked == "default" ? std::nullopt : std::optional<std::string>(asked);
  if (level && known && !known->empty() &&
      std::find(known->begin(), known->end(), *level) == known->end())
    throw LumedaException("This model takes " + Text::safe(joined(*known)) + ".");

  // The conversation takes the new effort before asking the server; when the
  // server refuses it, the old one is put back so the status row tells the truth.
  const std::optional<std::string> before = conversation->effort();
  try {
    conversation->chooseEffort(level);
  } catch (const LumedaException& e) {
    conversation->keepEffort(before);
    throw LumedaException(Text::safe(e.message()), e.status(), e.code());
  } catch (...) {
    conversation->keepEffort(before);
    throw;
  }
  session_.say(t.muted("Reasoning effort: ") +
               t.text(level ? Text::safe(*level) : "the model's own"));
  session_.footer();
}

void EffortThinking::thinking(const std::optional<std::string>& argument) {
  if (!argument) {
    showThinking();
    return;
  }
  const std::string view = Text::lower(*argument);
  if (std::find(VIEWS().begin(), VIEWS().end(), view) == VIEWS().end())
    throw LumedaException("Thinking is shown " + joined(VIEWS()) + ".");
  Config saved = session_.store().update(
      [&](const Config& now) { return now.copy([&](Config& next) { next.thinking = view; }); });
  session_.setConfig(std::move(saved));
  session_.say(session_.theme().muted("Thinking is now " + view + " once it ends."));
}

void EffortThinking::showThinking() {
  auto turn = session_.lastTurn();
  std::vector<Detail> details = turn ? turn->details() : std::vector<Detail>{};
  if (details.empty())
    for (const ThinkingBlock& block : session_.lastThinking())
      details.emplace_back(Detail::Thought(block));
  const Theme& t = session_.theme();
  if (details.empty()) {
    session_.say(t.muted("Nothing to show of the last turn: no thinking and no tool calls."));
    return;
  }
  std::vector<std::string> lines = TurnRenderer::detailLines(details, t, session_.width());
  if (session_.ansi()) {
    session_.showPage(lines);
    return;
  }
  for (const std::string& line : lines) session_.say(line);
}

namespace {

std::vector<Completion> thinkingViews(const CompletionAsk& ask) {
  std::vector<Completion> out;
  if (ask.firstArgument()) Completions::each(out, {"collapsed", "expanded", "hidden"});
  return out;
}

std::vector<Completion> effortLevels(const CompletionAsk& ask) {
  std::vector<Completion> out;
  if (!ask.firstArgument()) return out;
  Completions::each(out, ask.sources.efforts());
  out.push_back(Completions::plain("default"));
  return out;
}

}  // namespace

const CommandRow EffortThinking::THINKING{
    .name = "thinking",
    .hint = "[collapsed|expanded|hidden]",
    .summary = "The last turn in full - thinking and tool calls (also Ctrl+O) - or set how "
               "thinking is shown",
    .whileWorking = 4,
    .complete = thinkingViews,
    .run = [](CommandParts& parts, const CommandRow::Argument& argument) {
      CommandParts::need(parts.effort).thinking(argument);
    },
};

const CommandRow EffortThinking::EFFORT{
    .name = "effort",
    .hint = "[level|default]",
    .summary = "The model's reasoning effort for this chat",
    .whileWorking = 5,
    .complete = effortLevels,
    .run = [](CommandParts& parts, const CommandRow::Argument& argument) {
      CommandParts::need(parts.effort).effort(argument);
    },
};

}  // namespace lumeda
