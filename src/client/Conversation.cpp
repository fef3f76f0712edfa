#include "client/Conversation.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/Background.h"
#include "base/Cleanup.h"
#include "base/Json.h"
#include "base/LumedaException.h"
#include "base/Text.h"
#include "client/Modes.h"
#include "base/Clock.h"

namespace lumeda {

namespace {

std::string streamPath(const Chat& chat) {
  return "/api/chats/" + LumedaClient::segment(chat.id()) + "/stream";
}

}  // namespace

Conversation::Conversation(Api& api, Workspace workspace, std::optional<Agent> agent,
                           std::string mode, Speeds::Clock clock)
    : api_(api), speeds_(clock ? std::move(clock) : Clock(wallMillis)) {
  setWorkspace(std::move(workspace));
  setAgent(std::move(agent));
  setMode(std::move(mode));
  usage_.store(std::make_shared<const Usage>(Usage::zero()));
}

Agent Conversation::personalCoderAgent() {
  return Agent("personal-coder", "My Personal Coder", std::nullopt, true, {}, {});
}

Agent Conversation::agentOf(const Chat& chat) {
  return Agent(chat.agentId().value_or(""), chat.agentName().value_or("agent"), std::nullopt, true,
               {}, {});
}

void Conversation::setWorkspace(Workspace workspace) {
  workspace_.store(std::make_shared<const Workspace>(std::move(workspace)));
}

void Conversation::setAgent(std::optional<Agent> agent) { put(agent_, std::move(agent)); }

void Conversation::setMode(std::string mode) {
  mode_.store(std::make_shared<const std::string>(std::move(mode)));
}

Chat Conversation::open() {
  if (auto existing = chat()) return *existing;
  std::optional<std::string> agentId;
  if (auto a = agent(); a && !personalCoder()) agentId = a->id();
  const Chat started = api_.startChat(workspace().id(), agentId);
  setChat(started);
  if (personalCoder()) {
    try {
      setChat(api_.choosePersonalCoder(started.id()));
    } catch (const std::exception&) {
      // The chat stays open with the agent the server gave it.
      Background::ignoreFailure(std::current_exception());
    }
  }
  put(llmSessionId_, started.llmSessionId());
  if (!agent() && started.agentId()) setAgent(agentOf(started));
  if (auto e = effort()) {
    try {
      setChat(api_.setEffort(started.id(), e));
    } catch (const std::exception&) {
      // The chat stays open with the server's default effort.
      Background::ignoreFailure(std::current_exception());
    }
  }
  return started;
}

void Conversation::choose(const Agent& agent) {
  const std::optional<Agent> before = this->agent();
  const bool wasPersonal = personalCoder_.load();
  setAgent(agent);
  personalCoder_.store(false);
  try {
    if (auto c = chat()) setChat(api_.chooseAgent(c->id(), agent.id()));
  } catch (...) {
    // The open chat kept its agent: so does the conversation.
    setAgent(before);
    personalCoder_.store(wasPersonal);
    throw;
  }
}

void Conversation::choosePersonalCoder() {
  const std::optional<Agent> before = agent();
  const bool wasPersonal = personalCoder_.load();
  personalCoder_.store(true);
  setAgent(personalCoderAgent());
  try {
    const Chat opened = open();
    setChat(api_.choosePersonalCoder(opened.id()));
  } catch (...) {
    // The chat did not take the Personal Coder: the conversation shows what it has.
    setAgent(before);
    personalCoder_.store(wasPersonal);
    throw;
  }
}

void Conversation::chooseEffort(std::optional<std::string> effort) {
  put(effort_, effort);
  if (auto c = chat()) setChat(api_.setEffort(c->id(), effort));
}

void Conversation::syncMode() {
  auto c = chat();
  if (!c) return;
  const std::string wanted = Modes::serverMode(mode());
  if (wanted == c->mode()) return;
  setChat(api_.setMode(c->id(), wanted));
}

void Conversation::send(std::string_view text, const std::vector<std::string>& attachmentIds,
                        bool voice, const OnEvent& onEvent) {
  if (!begun_.exchange(false)) {
    interruptedOnce_.store(false);
    stopWaiting_.store(false);
  }
  const Chat opened = open();
  syncMode();

  JsonNode body = Json::obj();
  body["text"] = Text::repairUtf8(text);
  JsonNode ids = Json::arr();
  for (const auto& id : attachmentIds) ids.push_back(Text::repairUtf8(id));
  body["attachmentIds"] = std::move(ids);
  body["voice"] = voice;

  // An answer whose Done arrived is complete even if the connection is lost
  // right after it.
  bool done = false;
  // One event read frame after frame, so that its buffers are reused.
  std::optional<ChatEvent> event;
  const StreamEnd end = withCleanUp(
      [&] {
        return api_.client().stream(
            streamPath(opened), body,
            [this](std::shared_ptr<ResponseStream> stream) {
              openStream_.store(stream);
              // Stopped waiting before the answer's head came: the stream
              // closes as it opens, so nothing of it is shown.
              if (stopWaiting_.load()) stream->close();
            },
            [&](const SseFrame& frame) {
              // Once the person stopped waiting nothing more of the answer
              // is shown, also what came in the same read as the close.
              if (stopWaiting_.load()) return;
              if (event)
                event->read(frame.event, frame.data);
              else
                event = ChatEvent::of(frame);
              heard(*event);
              handle(*event);
              if (event->is<ChatEvent::Done>()) done = true;
              if (onEvent) onEvent(*event);
            });
      },
      [this] { openStream_.store(nullptr); });
  if (end == StreamEnd::Closed) return;
  if (end == StreamEnd::Broken && !done)
    throw LumedaException("The connection to " + api_.client().server() +
                          " broke before the answer was complete.");
  refresh();
}

void Conversation::beginTurn() {
  interruptedOnce_.store(false);
  stopWaiting_.store(false);
  begun_.store(true);
}

void Conversation::handle(const ChatEvent& event) {
  if (const auto* d = event.get<ChatEvent::Done>()) {
    usage_.update([d](const Usage& u) {
      std::optional<double> cost = u.cost();
      if (d->cost) cost = u.cost().value_or(0.0) + *d->cost;
      return std::optional<Usage>(std::in_place, u.inputTokens() + d->inputTokens.value_or(0),
                                  u.outputTokens() + d->outputTokens.value_or(0),
                                  u.cachedInputTokens() + d->cachedInputTokens.value_or(0), cost);
    });
    if (d->generatedPerSecond && *d->generatedPerSecond > 0)
      speeds_.decoded(*d->generatedPerSecond);
  } else if (const auto* r = event.get<ChatEvent::Reading>()) {
    speeds_.read(r->processed);
  } else if (const auto* t = event.get<ChatEvent::Titled>()) {
    chat_.update([t](const Chat& c) { return std::optional<Chat>(c.copy({.title = t->title})); });
  } else if (const auto* s = event.get<ChatEvent::Session>()) {
    put(llmSessionId_, std::optional<std::string>(s->id));
  }
}

void Conversation::heard(const ChatEvent& event) {
  if (event.is<ChatEvent::PersonRead>()) {
    int32_t waiting = waitingToBeRead_.load();
    while (waiting >= 1 && !waitingToBeRead_.compare_exchange_weak(waiting, waiting - 1)) {
    }
  } else if (const auto* c = event.get<ChatEvent::Chunk>()) {
    streamedChars_.fetch_add(static_cast<int64_t>(Text::utf16Length(c->text)));
  } else if (const auto* t = event.get<ChatEvent::Thinking>()) {
    streamedChars_.fetch_add(static_cast<int64_t>(Text::utf16Length(t->text)));
  } else if (const auto* w = event.get<ChatEvent::Writing>()) {
    int64_t before = writingChars_.exchange(w->chars);
    if (w->chars > before) streamedChars_.fetch_add(w->chars - before);
  } else if (event.is<ChatEvent::Called>()) {
    writingChars_.store(0);
  } else if (event.is<ChatEvent::Done>()) {
    streamedChars_.store(0);
    writingChars_.store(0);
    waitingToBeRead_.store(0);
  }
}

void Conversation::refresh() {
  auto c = chat();
  if (!c) return;
  std::optional<Chat> fresh;
  try {
    fresh = api_.chat(c->id());
  } catch (const std::exception&) {
    // The chat keeps what this conversation knew; the next turn re-reads it.
    Background::ignoreFailure(std::current_exception());
    return;
  }
  if (!fresh) return;
  setChat(*fresh);
  if (fresh->llmSessionId()) put(llmSessionId_, fresh->llmSessionId());
  usage_.update([&](const Usage& u) {
    return std::optional<Usage>(u.copy({.inputTokens = fresh->inputTokens(),
                                        .outputTokens = fresh->outputTokens(),
                                        .cachedInputTokens = fresh->cachedInputTokens()}));
  });
}

std::string Conversation::interrupt(const Poster& post) {
  auto c = chat();
  if (!c) return std::string(NOTHING_RUNNING);
  if (!interruptedOnce_.exchange(true)) {
    auto request = [&api = api_, id = c->id()] {
      try {
        api.interrupt(id);
      } catch (const std::exception&) {
        // The second Ctrl+C still stops waiting, whatever the server said.
        Background::ignoreFailure(std::current_exception());
      }
    };
    if (post)
      post(request);
    else
      request();
    return std::string(INTERRUPTING);
  }
  // Set before the holder is read; the stream's opening stores itself
  // before it reads the flag, so one of the two closes it.
  stopWaiting_.store(true);
  if (auto stream = openStream_.load()) stream->close();
  return std::string(STOPPED_WAITING);
}

void Conversation::resume(const Chat& chat) {
  setChat(chat);
  put(llmSessionId_, chat.llmSessionId());
  put(effort_, chat.reasoningEffort());
  usage_.store(std::make_shared<const Usage>(
      Usage(chat.inputTokens(), chat.outputTokens(), chat.cachedInputTokens(), std::nullopt)));
  if (chat.mode() == "PLAN")
    setMode(std::string(Modes::PLAN));
  else if (mode() == Modes::PLAN)
    setMode(std::string(Modes::AUTO));
}

bool Conversation::sessionSoFar(int64_t inputTokens, int64_t outputTokens) {
  const bool raised = usage_.update([&](const Usage& u) -> std::optional<Usage> {
    if (inputTokens <= u.inputTokens() && outputTokens <= u.outputTokens()) return std::nullopt;
    return u.copy({.inputTokens = std::max(u.inputTokens(), inputTokens),
                   .outputTokens = std::max(u.outputTokens(), outputTokens)});
  });
  // The raised usage holds what was streamed so far.
  if (raised) streamedChars_.store(0);
  return raised;
}

void Conversation::clear() {
  setChat(std::nullopt);
  usage_.store(std::make_shared<const Usage>(Usage::zero()));
  put(llmSessionId_, std::optional<std::string>());
}

void Conversation::following(std::shared_ptr<ResponseStream> stream) {
  if (stream) interruptedOnce_.store(false);
  openStream_.store(std::move(stream));
}

}  // namespace lumeda
