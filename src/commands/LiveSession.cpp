#include "commands/LiveSession.h"

#include "render/ThinkingPage.h"
#include "session/Interactive.h"
#include "tty/Escapes.h"
#include "tty/TerminalState.h"

namespace lumeda {

LiveSession::LiveSession(Interactive& session, std::function<std::string()> detailsHint)
    : session_(session), detailsHint_(std::move(detailsHint)) {}

LiveSession::~LiveSession() { tasks_.join(); }

void LiveSession::setDetailsHint(std::function<std::string()> detailsHint) {
  std::lock_guard lock(hintLock_);
  detailsHint_ = std::move(detailsHint);
}

void LiveSession::say(const std::string& text) { session_.say(text); }
void LiveSession::footer() { session_.footer(); }
int32_t LiveSession::width() const { return session_.width(); }

Theme& LiveSession::theme() {
  // The session makes its theme changeable and hands it out read-only to
  // the painters; the theme commands are the one place that changes it.
  return const_cast<Theme&>(session_.theme());
}

const Links& LiveSession::links() const { return session_.links(); }

bool LiveSession::ansi() const {
  auto region = session_.region();
  return region ? region->ansi() : session_.terminal()->fancy();
}

Api& LiveSession::api() { return session_.api(); }

std::shared_ptr<Conversation> LiveSession::conversation() const {
  return session_.conversation();
}

std::vector<std::shared_ptr<Conversation>> LiveSession::sideChats() const {
  std::vector<std::shared_ptr<Conversation>> all;
  for (auto& [agent, conversation] : session_.sideChats()) all.push_back(conversation);
  return all;
}

std::shared_ptr<const Subagent> LiveSession::viewed() const { return session_.viewed.load(); }
void LiveSession::remember() { session_.remember(); }

void LiveSession::inBackground(std::function<void()> task) {
  // Each task reports its own failures; nothing may end the process here.
  tasks_.start(
      "lumeda-shell-task", [task = std::move(task)](std::stop_token) { task(); },
      Background::ignoreFailure);
}

std::shared_ptr<const Config> LiveSession::config() const { return session_.config(); }
void LiveSession::setConfig(Config config) { session_.setConfig(std::move(config)); }
ConfigStore& LiveSession::store() { return session_.store(); }

std::vector<std::string> LiveSession::ruleProblems() const {
  auto handler = session_.handler();
  if (!handler) return {};
  auto policy = handler->policy();
  return policy ? policy->problems() : std::vector<std::string>{};
}

std::shared_ptr<TurnRenderer> LiveSession::lastTurn() const { return session_.lastTurn; }
std::vector<ThinkingBlock> LiveSession::lastThinking() const { return session_.lastThinking; }

void LiveSession::showPage(const std::vector<std::string>& lines) {
  const std::shared_ptr<Terminal> terminal = session_.terminal();
  // The status rows confine scrolling to the rows above them with the
  // terminal's margins, and margins hold on the page's screen too: there the
  // page's own rows would scroll its title away. The page gets the whole
  // screen, and the margins are set again once the normal screen is back.
  const bool margins = (TerminalState::flags() & TerminalState::MARGINS) != 0;
  auto giveMarginsBack = [terminal, margins] {
    const int32_t rows = terminal->size().rows;
    if (!margins || rows <= Screen::STATUS_ROWS) return;
    terminal->write(std::string(Esc::SAVE_CURSOR) + Esc::margins(1, rows - Screen::STATUS_ROWS) +
                    std::string(Esc::RESTORE_CURSOR));
    terminal->flush();
  };
  std::optional<termios> kept = terminal->raw();
  try {
    ThinkingPage page(
        lines, session_.theme(),
        [terminal] {
          const int32_t rows = terminal->size().rows;
          return rows < 1 ? 24 : rows;
        },
        [this] { return session_.width(); },
        [terminal, margins](const std::string& text) {
          if (margins && text.starts_with(ThinkingPage::OPEN))
            terminal->write(ThinkingPage::OPEN + std::string(Esc::WHOLE_SCREEN) +
                            text.substr(ThinkingPage::OPEN.size()));
          else
            terminal->write(text);
          terminal->flush();
        },
        // A negative wait means no limit to the key input, which is what
        // the page asks for when it waits for the next key.
        [terminal](int64_t ms) { return terminal->keys().read(ms < 0 ? -1 : ms); });
    page.show();
  } catch (...) {
    giveMarginsBack();
    if (kept) terminal->restore(*kept);
    session_.footer();
    throw;
  }
  giveMarginsBack();
  if (kept) terminal->restore(*kept);
  session_.footer();
}

std::optional<int32_t> LiveSession::chooseIndex(const std::string& title,
                                                const std::vector<std::string>& labels,
                                                int32_t start, std::optional<int32_t> closeKey) {
  return session_.chooseIndex(title, labels, start, closeKey);
}

CommandSession::Typed LiveSession::readLine(const std::string& prompt, const std::string& prefill) {
  auto reader = session_.lineReader();
  if (!reader) return {Typed::Kind::ENDED, ""};
  ShellLineReader::Options options;
  options.escEnds = true;
  ShellLineReader::Read read = reader->readLine(prompt, prefill, options);
  session_.lastBlank.store(false);
  switch (read.kind) {
    case ShellLineReader::Read::Kind::LINE:
      return {Typed::Kind::LINE, read.text};
    case ShellLineReader::Read::Kind::INTERRUPTED:
      return {Typed::Kind::KEPT, read.text};
    case ShellLineReader::Read::Kind::END:
      break;
  }
  return {Typed::Kind::ENDED, ""};
}

std::optional<int32_t> LiveSession::readKey() {
  const std::shared_ptr<Terminal> terminal = session_.terminal();
  std::optional<termios> kept = terminal->raw();
  int32_t key = TtyInput::END;
  try {
    key = terminal->keys().read(-1);
    // An arrow or another key sending a sequence arrives as Esc: the rest of
    // the sequence would otherwise reach the next prompt as typed text.
    if (key == 27) Interactive::drainSequence(terminal->keys());
  } catch (...) {
    if (kept) terminal->restore(*kept);
    throw;
  }
  if (kept) terminal->restore(*kept);
  if (key < 0) return std::nullopt;
  return key;
}

std::string LiveSession::keyName(std::string_view action) const {
  return session_.keyName(action);
}
std::string LiveSession::pasteKey() const { return session_.pasteKey(); }

void LiveSession::rebindShortcuts() {
  if (auto reader = session_.lineReader()) session_.bindShortcuts(*reader);
}

void LiveSession::refreshDetailsHint() {
  auto region = session_.region();
  if (!region) return;
  std::string hint;
  {
    std::lock_guard lock(hintLock_);
    if (detailsHint_) hint = detailsHint_();
  }
  region->setThinkingHint(hint.empty() ? std::nullopt : std::optional<std::string>(hint));
}

void LiveSession::setCompletionAccent(const std::string& style) {
  auto reader = session_.lineReader();
  if (!reader) return;
  reader->setVariable("COMPLETION_STYLE_LIST_STARTING", style);
  reader->setVariable("COMPLETION_STYLE_STARTING", style);
}

void LiveSession::openAddress(const std::string& address) { Links::open(address); }

}  // namespace lumeda
