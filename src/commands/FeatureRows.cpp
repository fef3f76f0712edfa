#include "commands/FeatureRows.h"

#include <algorithm>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "clipboard/Attachments.h"
#include "clipboard/PastedPaths.h"
#include "clipboard/Pasting.h"
#include "clipboard/ShownPictures.h"
#include "commands/CommandParts.h"
#include "config/SlashCommands.h"
#include "goals/InteractiveGoals.h"
#include "review/ReviewCommand.h"
#include "session/Completions.h"
#include "session/Interactive.h"
#include "turns/Questions.h"
#include "turns/Turns.h"
#include "update/SessionUpdate.h"
#include "voice/VoiceMode.h"

namespace lumeda {

namespace {

using Argument = CommandRow::Argument;

bool endsWithSeparator(std::string_view path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// A directory is left open, so the person may go on typing the path.
std::vector<Completion> attachPaths(const CompletionAsk& ask) {
  std::vector<Completion> out;
  for (std::string& path : ask.sources.files(ask.word)) {
    const bool open = endsWithSeparator(path);
    out.push_back(Completion{std::move(path), std::nullopt, !open});
  }
  return out;
}

std::vector<Completion> attachedNumbers(const CompletionAsk& ask) {
  std::vector<Completion> out;
  if (!ask.firstArgument()) return out;
  Completions::numbered(out, ask.sources.attached());
  out.push_back(Completions::plain("all"));
  return out;
}

std::vector<Completion> reviewWords(const CompletionAsk& ask) {
  // The words before the one being typed: --fix and a branch once given
  // are not proposed again.
  const auto before = ask.words.begin() + static_cast<std::ptrdiff_t>(ask.index);
  auto given = [&](std::string_view v) { return std::find(ask.words.begin(), before, v) != before; };
  std::vector<Completion> out;
  if (!given("--fix")) out.push_back(Completions::plain("--fix"));
  for (std::string& ref : ask.sources.refs())
    if (!given(ref)) out.push_back(Completions::plain(std::move(ref)));
  if (ask.word.starts_with('.') || ask.word.find('/') != std::string_view::npos)
    for (std::string& path : ask.sources.files(ask.word))
      out.push_back(Completion{std::move(path), std::nullopt, false});
  return out;
}

// The keywords of a goal in the order they are written, then the models
// after "reviewer".
std::vector<Completion> goalWords(const CompletionAsk& ask) {
  std::vector<std::string> typed;
  for (size_t i = 1; i < ask.index; ++i) typed.push_back(SlashCommands::caseless(ask.words[i]));
  auto has = [&](std::string_view w) {
    return std::find(typed.begin(), typed.end(), w) != typed.end();
  };
  std::vector<Completion> out;
  if (ask.index == 1) {
    out.push_back(Completions::plain("stop", "Stop the running goal"));
  } else if (typed.back() == "reviewer") {
    Completions::each(out, ask.sources.models());
  } else if (typed.back() == "max") {
    // A number comes next.
  } else if (!has("until")) {
    out.push_back(Completions::plain("until", "then the condition that says it is done"));
  } else {
    if (!has("max")) out.push_back(Completions::plain("max", "the most iterations"));
    if (!has("reviewer"))
      out.push_back(Completions::plain("reviewer", "the model that judges each iteration"));
  }
  return out;
}

constexpr RowAlias COPY_IMAGE_ALIASES[] = {{"copy-picture", 7}};
constexpr RowAlias VOICE_ALIASES[] = {{"talk", 6}};

}  // namespace

// Without an argument the list; else the paths as typed, split as a shell
// would, quotes and backslashes included.
const CommandRow FeatureRows::ATTACH{
    .name = "attach",
    .hint = "[paths]",
    .summary = "Attach files to the next message, or list what is attached",
    .whileWorking = 1,
    .raw = true,
    .complete = attachPaths,
    .run = [](CommandParts& parts, const Argument& raw) {
      if (!raw) {
        CommandParts::need(parts.attachments).listAttachments();
        return;
      }
      std::optional<std::vector<std::string>> paths = PastedPaths::tokens(*raw);
      if (!paths) throw LumedaException("A quote is not closed.");
      CommandParts::need(parts.attachments).attach(*paths);
    },
};

const CommandRow FeatureRows::DETACH{
    .name = "detach",
    .hint = "<n|all>",
    .summary = "Take an attachment off",
    .whileWorking = 2,
    .complete = attachedNumbers,
    .run = [](CommandParts& parts, const Argument& argument) {
      CommandParts::need(parts.attachments).detach(argument);
    },
};

const CommandRow FeatureRows::COPY_IMAGE{
    .name = "copy-image",
    .aliases = COPY_IMAGE_ALIASES,
    .hint = "[n|list]",
    .summary = "Copy a picture an answer showed to the clipboard, the last one unless told",
    .whileWorking = 16,
    .run = [](CommandParts& parts, const Argument& argument) {
      CommandParts::need(parts.shown).copyImage(argument);
    },
};

CommandRow::Argument FeatureRows::pasteMessage(const CommandRow::Argument& raw) {
  if (!raw) return std::nullopt;
  std::string trimmed = Text::trim(*raw);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

const CommandRow FeatureRows::PASTE{
    .name = "paste",
    .hint = "[message]",
    .summary =
        "Attach the picture on the clipboard - and send it with the message, if there is one",
    .raw = true,
    .run = [](CommandParts& parts, const Argument& raw) {
      CommandParts::need(parts.pasting).pasteToNext(pasteMessage(raw));
    },
};

// Its turns run in the main conversation.
const CommandRow FeatureRows::REVIEW{
    .name = "review",
    .hint = "[--fix] [branch|path]",
    .summary = "Review the uncommitted changes, a branch, or a path",
    .complete = reviewWords,
    .run = [](CommandParts& parts, const Argument& argument) {
      Interactive& session = CommandParts::need(parts.interactive);
      Turns& turns = CommandParts::need(parts.turns);
      auto turn = [&turns](const std::string& text) { turns.turn(text); };
      ReviewCommand::review(ReviewCommand::seamsOf(session, turn), argument);
    },
};

const CommandRow FeatureRows::GOAL{
    .name = "goal",
    .hint = "<what> until <condition> [max <n>] [reviewer <model>] | stop",
    .summary = "Work at a goal, judged each iteration, until it is met",
    .complete = goalWords,
    .run = [](CommandParts& parts, const Argument& argument) {
      CommandParts::need(parts.goals).goal(argument);
    },
};

// The main conversation's open questions, saying so when none is.
const CommandRow FeatureRows::ANSWER{
    .name = "answer",
    .summary = "Answer what the agent asked, where a question was left open",
    .run = [](CommandParts& parts, const Argument&) {
      Interactive& session = CommandParts::need(parts.interactive);
      CommandParts::need(parts.questions).answerQuestions(session.conversation(), true);
    },
};

const CommandRow FeatureRows::VOICE{
    .name = "voice",
    .aliases = VOICE_ALIASES,
    .hint = "[headphones]",
    .summary = "Talk instead of typing: it listens, answers, and reads the answer aloud",
    .run = [](CommandParts& parts, const Argument& argument) {
      CommandParts::need(parts.voice).voice(argument);
    },
};

const CommandRow FeatureRows::UPDATE{
    .name = "update",
    .summary = "Install the newest Lumeda Shell, checked against Lumeda's release key",
    .whileWorking = 14,
    .run = [](CommandParts& parts, const Argument&) {
      SessionUpdate::update(CommandParts::need(parts.interactive));
    },
};

}  // namespace lumeda
