#include "turns/Questions.h"

#include <termios.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "base/Cleanup.h"
#include "base/Text.h"
#include "client/Conversation.h"
#include "render/Picker.h"
#include "session/Interactive.h"
#include "tty/TtyInput.h"

namespace lumeda {

Questions::Questions(Interactive& session) : session_(session) {}

void Questions::answerQuestions(const std::shared_ptr<Conversation>& conversation, bool askedFor) {
  const Theme& theme = session_.theme();
  while (true) {
    const std::optional<std::string> sessionId = conversation->llmSessionId();
    if (!sessionId) return;
    const std::vector<PersonQuestion> open = session_.api().openQuestions(*sessionId);
    if (open.empty()) {
      if (askedFor) session_.say(theme.muted("Nothing is waiting for an answer."));
      return;
    }
    for (const PersonQuestion& question : open) {
      if (!ask(question)) {
        session_.say(theme.muted("Left open; /answer comes back to it."));
        session_.say("");
        return;
      }
    }
    const std::optional<Chat> chat = conversation->chat();
    if (!chat) return;
    if (followWake) followWake(chat->id(), conversation);
  }
}

bool Questions::ask(const PersonQuestion& question) {
  const Theme& theme = session_.theme();
  std::string heading = theme.bold(Text::safe(question.question()));
  if (question.askedBy() && !question.askedBy()->empty())
    heading += theme.muted("  · " + Text::safeRow(*question.askedBy()) + " asks");
  session_.say(heading);
  for (const std::string& item : question.items())
    session_.say("  • " + theme.muted(Text::safe(item)));
  session_.say("");

  const std::vector<RequestOption>& options = question.options();
  std::vector<std::string> entries;
  for (const RequestOption& option : options) {
    std::string entry = Text::safeRow(option.label());
    if (option.description()) entry += theme.muted(" - " + Text::safeRow(*option.description()));
    entries.push_back(std::move(entry));
  }
  if (question.allowsText()) entries.push_back(theme.muted("Answer in my own words"));

  std::vector<int32_t> chosen;
  if (question.multiple()) {
    std::optional<std::vector<int32_t>> many = pickMany("Answer", entries);
    if (!many) return false;
    chosen = std::move(*many);
  } else {
    std::optional<int32_t> one = session_.chooseIndex("Answer", entries, 0, std::nullopt);
    if (!one) return false;
    chosen = {*one};
  }

  const auto ownWords = static_cast<int32_t>(options.size());
  std::optional<std::string> text;
  if (question.allowsText() && std::find(chosen.begin(), chosen.end(), ownWords) != chosen.end()) {
    if (!session_.lineReader()) return false;
    std::optional<std::string> typed;
    try {
      typed = session_.readLine(theme.accent("› ") + theme.muted("your answer: "));
    } catch (const InputEnded&) {
      typed.reset();
    }
    session_.lastBlank = false;
    if (!typed) return false;
    const std::string answer = Text::trim(*typed);
    if (answer.empty()) return false;
    text = answer;
  }

  std::vector<std::string> ids;
  std::vector<std::string> shown;
  for (int32_t index : chosen) {
    if (index < 0 || index >= ownWords) continue;
    ids.push_back(options[static_cast<size_t>(index)].id());
    shown.push_back(Text::safe(options[static_cast<size_t>(index)].label()));
  }
  session_.api().answerQuestion(question.id(), ids, text, question.multiple());

  if (text) shown.push_back("\"" + Text::safe(*text) + "\"");
  std::string answered;
  for (const std::string& piece : shown) answered += (answered.empty() ? "" : ", ") + piece;
  session_.say("");
  session_.say(theme.success("✓ ") + theme.muted("Answered: ") + answered);
  session_.say("");
  return true;
}

std::vector<int32_t> Questions::numbers(std::string_view typed, int32_t count) {
  std::vector<int32_t> out;
  size_t at = 0;
  while (at <= typed.size()) {
    size_t comma = typed.find(',', at);
    if (comma == std::string_view::npos) comma = typed.size();
    const std::string piece = Text::trim(typed.substr(at, comma - at));
    at = comma + 1;
    std::string_view digits = piece;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') continue;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An overflowing piece, or one with more than a number in it, is dropped like a word.
    if (error != std::errc() || end != digits.data() + digits.size()) continue;
    if (negative) value = -value;
    const int64_t index = value - 1;
    if (index < 0 || index >= count) continue;
    const auto i = static_cast<int32_t>(index);
    if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
  }
  return out;
}

std::optional<std::vector<int32_t>> Questions::pickMany(const std::string& title,
                                                        const std::vector<std::string>& entries) {
  const Theme& theme = session_.theme();
  const std::shared_ptr<LiveRegion> region = session_.region();
  if (!region || !region->ansi()) {
    session_.say(theme.bold(title));
    for (size_t i = 0; i < entries.size(); ++i)
      session_.say("  " + theme.accent(std::to_string(i + 1) + ".") + " " + entries[i]);
    const std::string typed =
        session_.ask(theme.muted("Numbers, separated by commas (Enter to leave it) › "));
    if (typed.empty()) return std::nullopt;
    std::vector<int32_t> chosen = numbers(typed, static_cast<int32_t>(entries.size()));
    if (chosen.empty()) return std::nullopt;
    return chosen;
  }

  session_.say("");
  const std::shared_ptr<Terminal> terminal = session_.terminal();
  Picker* self = nullptr;
  Picker picker(
      [terminal](const std::string& text) {
        terminal->write(text);
        terminal->flush();
      },
      // A negative limit waits without one; 0 would not wait at all.
      [this, &self](int64_t ms) { return session_.pickerKey(*self, ms); }, theme,
      [terminal] {
        const int32_t rows = terminal->size().rows;
        return rows < 1 ? 24 : rows;
      },
      [this] { return session_.width(); });
  self = &picker;
  picker.setScreen(session_.screen());
  // The list starts right under the conversation, not under free rows.
  session_.closeUp();
  const std::optional<int32_t> start;
  const std::optional<termios> saved = terminal->raw();
  std::optional<std::set<int32_t>> ticked = withCleanUp(
      [&] {
        std::lock_guard guard(session_.lock());
        session_.picking.store(true);
        return picker.chooseMany(title, entries);
      },
      [&] {
        session_.picking.store(false);
        if (saved) terminal->restore(*saved);
      });
  session_.giveBack(picker, start);
  if (!ticked) return std::nullopt;
  return std::vector<int32_t>(ticked->begin(), ticked->end());
}

}  // namespace lumeda
