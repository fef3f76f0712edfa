#include "commands/SessionViewer.h"

#include <chrono>
#include <condition_variable>
#include <exception>

#include "base/Background.h"
#include "base/Text.h"
#include "render/TurnRenderer.h"

namespace lumeda {

namespace {

const std::string SEND_NOW = "send-now";
const std::string SESSIONS = "sessions";

}  // namespace

bool SessionViewer::State::current(const std::string& id, uint64_t mine) const {
  return generation.load() == mine && host->viewing() == id;
}

SessionViewer::SessionViewer(std::shared_ptr<SessionsHost> host, int64_t pauseMillis)
    : state_(std::make_shared<State>()) {
  state_->host = std::move(host);
  state_->pauseMillis = pauseMillis;
}

SessionViewer::~SessionViewer() { close(); }

void SessionViewer::close() {
  std::vector<Runner> stopping;
  {
    std::lock_guard guard(runnersLock_);
    closed_ = true;
    stopping.swap(runners_);
  }
  // Raising the generation makes a follower in the middle of a poll print nothing more.
  state_->generation.fetch_add(1);
  for (Runner& runner : stopping) runner.thread.request_stop();
  for (Runner& runner : stopping)
    if (runner.thread.joinable()) runner.thread.join();
}

std::optional<int64_t> SessionViewer::shown(const std::string& sessionId) const {
  std::lock_guard guard(state_->printLock);
  auto it = state_->shownLines.find(sessionId);
  if (it == state_->shownLines.end()) return std::nullopt;
  return it->second;
}

void SessionViewer::follow(const Found& found) {
  SessionsHost& host = *state_->host;
  const Subagent& s = found.session;
  const std::string& id = s.sessionId();
  // First, so that a follower of this session left asleep stands down.
  const uint64_t generation = state_->generation.fetch_add(1) + 1;

  host.view(s);
  host.setFocused(true);
  if (s.working()) {
    host.focusPhase("model", "Waiting for the model", std::nullopt);
  } else {
    host.focusPhase(std::nullopt, std::nullopt, std::nullopt);
  }
  host.repaint();
  {
    std::lock_guard guard(state_->printLock);
    if (!state_->shownLines.contains(id)) {
      const Theme& t = host.theme();
      const std::string agent = Text::safeRow(s.agent());
      std::string detail = " · " + found.kind;
      if (!Text::isBlank(s.about())) detail += " · " + Text::safeRow(TurnRenderer::oneLine(s.about()));
      host.say(t.bold(t.accent(agent)) + t.muted(detail), View::BOTH, id);
      host.say(t.muted("What you write here goes to " + agent +
                       ", into its turn, where it reads it at its next step - Enter or " +
                       host.keyName(SEND_NOW) + ". " + host.keyName(SESSIONS) +
                       ", Enter goes back to this chat."),
               View::BOTH, id);
      host.say("", View::BOTH, id);
      state_->shownLines[id] = 0;
    }
  }
  host.footer();

  std::lock_guard guard(runnersLock_);
  if (closed_) return;
  // Older followers stand down at their next look; wake the sleeping ones and
  // forget those that already ended.
  for (Runner& runner : runners_) runner.thread.request_stop();
  std::erase_if(runners_, [](Runner& runner) {
    if (!runner.done->load()) return false;
    if (runner.thread.joinable()) runner.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread = Background::start(
      THREAD,
      [state = state_, s, chat = found.chat, generation, done](std::stop_token token) {
        run(state, token, s, chat, generation);
        done->store(true);
      },
      [done](std::exception_ptr) { done->store(true); });
  runners_.push_back(Runner{std::move(thread), std::move(done)});
}

void SessionViewer::run(const std::shared_ptr<State>& state, std::stop_token token,
                        Subagent session, std::optional<std::string> chat,
                        uint64_t generation) {
  std::unique_ptr<Markdown> markdown = state->host->markdown();
  std::mutex sleepLock;
  std::condition_variable_any wake;
  const std::string id = session.sessionId();
  while (!token.stop_requested() && state->current(id, generation)) {
    try {
      poll(*state, *markdown, session, chat, generation);
    } catch (...) {
      // A server that is away or answers badly leaves the view open and silent.
      Background::ignoreFailure(std::current_exception());
    }
    std::unique_lock lock(sleepLock);
    wake.wait_for(lock, token, std::chrono::milliseconds(state->pauseMillis), [] { return false; });
  }
}

void SessionViewer::poll(State& state, Markdown& markdown, const Subagent& session,
                         const std::optional<std::string>& chat, uint64_t generation) {
  SessionsHost& host = *state.host;
  const std::string& id = session.sessionId();
  if (chat) {
    bool printed;
    {
      std::lock_guard guard(state.printLock);
      printed = state.shownLines[id] != 0;
    }
    if (!printed) {
      std::vector<Message> messages = host.messages(*chat);
      std::lock_guard guard(state.printLock);
      if (state.shownLines[id] == 0 && state.current(id, generation)) {
        host.printHistory(messages, id);
        state.shownLines[id] = -1;
      }
    }
  } else {
    std::vector<SessionLine> lines = host.sessionLines(id, FOLLOW_LINES);
    auto viewed = host.viewed();
    const bool working = viewed && viewed->sessionId() == id && viewed->working();
    size_t printable = lines.size();
    // A thought still being written waits until more follows or the session stops.
    if (working && !lines.empty() && lines.back().kind() == "THINKING") --printable;
    {
      std::lock_guard guard(state.printLock);
      const int64_t shown = std::max<int64_t>(0, state.shownLines[id]);
      if (static_cast<int64_t>(printable) > shown && state.current(id, generation)) {
        for (size_t i = static_cast<size_t>(shown); i < printable; ++i)
          for (const auto& [text, view] : host.sessionLine(lines[i], markdown))
            host.say(text, view, id);
        state.shownLines[id] = static_cast<int64_t>(printable);
      }
    }
    if (state.current(id, generation)) {
      std::optional<SessionLine> last;
      if (!lines.empty()) last = lines.back();
      phase(state, id, last, static_cast<int32_t>(lines.size()));
    }
  }
  if (auto record = host.session(id)) host.refreshViewed(*record);
  host.footer();
}

void SessionViewer::followedPhase(const std::string& sessionId,
                                  const std::optional<SessionLine>& last, int32_t count) {
  phase(*state_, sessionId, last, count);
}

void SessionViewer::phase(State& state, const std::string& id,
                          const std::optional<SessionLine>& last, int32_t count) {
  SessionsHost& host = *state.host;
  const std::optional<SessionWriting> writing = host.sessionWriting(id);
  const int32_t width = host.width();
  const Theme& t = host.theme();
  host.setFocusDetail({});
  auto viewed = host.viewed();
  if (viewed && !viewed->working()) {
    host.focusPhase(std::nullopt, std::nullopt, std::nullopt);
    return;
  }
  if (writing && writing->promptTotal().value_or(0) >= 1) {
    const int64_t total = *writing->promptTotal();
    const int64_t processed = writing->promptProcessed().value_or(0);
    const int64_t cached = writing->promptCached().value_or(0);
    const int64_t percent = processed * 100 / total;
    host.focusPhase("reading",
                    "Reading the prompt " + std::to_string(percent) + "%" +
                        t.muted(" · " + TurnRenderer::tokens(total) + " tokens, " +
                                TurnRenderer::tokens(cached) + " cached"),
                    writing->since());
    return;
  }
  if (writing && writing->tool()) {
    host.focusPhase("writing:" + *writing->tool(),
                    "Preparing a tool call: " + t.accent(Text::safe(*writing->tool())) +
                        t.muted(" · " + std::to_string(writing->chars()) + " chars"),
                    writing->since());
    return;
  }
  if (writing && writing->chars() >= 1) {
    host.focusPhase("writing-answer",
                    "Writing the answer" +
                        t.muted(" · " + std::to_string(writing->chars()) + " chars"),
                    writing->since());
    return;
  }
  const std::string counted = std::to_string(count);
  if (last && last->kind() == "TOOL" && !last->result()) {
    std::string name =
        last->actor() && !Text::isBlank(*last->actor()) ? *last->actor() : std::string("tool");
    const int32_t room = width - static_cast<int32_t>(Text::codePoints(name)) - 24;
    host.focusPhase("call:" + counted,
                    "Running " + t.accent(Text::safe(name)) + ": " +
                        t.muted(Text::safe(TurnRenderer::argumentSummary(last->content(), room))),
                    std::nullopt);
    return;
  }
  if (last && last->kind() == "THINKING") {
    if (host.unfolded()) {
      std::vector<std::string> rows = TurnRenderer::wrapped(last->content(), width - 4);
      std::vector<std::string> detail;
      for (size_t i = rows.size() > 4 ? rows.size() - 4 : 0; i < rows.size(); ++i)
        detail.push_back("  " + t.muted("│ ") + t.dim(t.muted(Text::safe(rows[i]))));
      host.setFocusDetail(std::move(detail));
    }
    host.focusPhase("thinking:" + counted, t.thinking("Thinking"), std::nullopt);
    return;
  }
  host.focusPhase("model", "Waiting for the model", std::nullopt);
}

}  // namespace lumeda
