#include "DemoScenario.h"

#include "QuestionScenario.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace lumeda::fake {

namespace {

std::string frame(std::string_view event, const Json& data) {
  return EventScript::frame(event, data.dump());
}

// The answer's markdown, cut where a model's tokens might fall.
const char* const TOUR_TEXT[] = {
    "## A quick tour\n\n",
    "Here is what the **Shell** shows while an agent answers: its thinking, ",
    "the tools it calls, and commands it runs on *your* computer.\n\n",
    "The command said:\n\n",
    nullptr,  // the command's output goes here
    "A little code:\n\n```python\n",
    "def greet(name):\n    return f\"Hello, {name}!\"\n",
    "```\n\n",
    "| Piece | Where it runs |\n|---|---|\n",
    "| Thinking | on the server |\n| `uname -s` | on this computer |\n\n",
    "More at [the Lumeda site](https://lumeda.example/docs).\n",
};

}  // namespace

DemoScenario::DemoScenario(FakeServer& server, Flow flow)
    : api_(server), signIn_(server), door_(server), flow_(flow) {
  SignInScenario::demo(signIn_);
  // No open question follows every turn; the question scenarios ask theirs.
  api_.answer("Questions", fake::Answer::data(Json{{"sessionRequests", Json::array()}}));
  QuestionScenario::controlDoor(server, door_);
  // Two agents to talk to; the latest chat was with Coder.
  api_.answer("WorkspaceAgents",
              fake::Answer::data(Json{
                  {"workspaceAgents",
                   {{"content", Json::array({{{"id", "a1"},
                                              {"name", "Coder"},
                                              {"description", "Writes and runs code"},
                                              {"enabled", true},
                                              {"skillCatalogs", Json::array()},
                                              {"hiddenSkills", Json::array()}},
                                             {{"id", "a2"},
                                              {"name", "Scout"},
                                              {"description", "Finds things out"},
                                              {"enabled", true},
                                              {"skillCatalogs", Json::array()},
                                              {"hiddenSkills", Json::array()}}})}}}}));

  api_.turn([this](const LoggedRequest& request) {
    const Json body = request.json();
    if (body.is_object() && body.contains("text") && body["text"].is_string()) {
      std::optional<EventScript> scripted;
      bool live = false;
      {
        std::lock_guard lock(mutex_);
        const std::string text = body["text"].get<std::string>();
        auto it = answers_.find(text);
        if (it != answers_.end()) scripted = it->second;
        for (size_t i = 0; !scripted && i < partAnswers_.size(); ++i)
          if (text.find(partAnswers_[i].first) != std::string::npos) scripted = partAnswers_[i].second;
        live = scripted && interruptible_ && !scripted->feed &&
               scripted->end == EventScript::End::Finish;
      }
      if (scripted && !live) return fake::Answer::sse(*scripted);
      if (scripted) {
        auto feed = std::make_shared<LiveFeed>();
        std::thread([script = *scripted, feed, run = running(request)] {
          play(script, *feed, *run);
        }).detach();
        EventScript served;
        served.feed = feed;
        return fake::Answer::sse(served);
      }
    }
    EventScript script;
    switch (flow_) {
      case Flow::Error:
        script.text = frame("session", {{"id", "s-demo"}}) +
                      frame("chunk", {{"text", "Let me look"}}) +
                      frame("error", {{"reason", "The model is not available right now."}}) +
                      frame("answered", Json::object()) +
                      frame("done", {{"inputTokens", 120}, {"outputTokens", 4}});
        return fake::Answer::sse(script);
      case Flow::Unanswered:
        script.text = frame("chunk", {{"text", "I was about to"}}) +
                      frame("done", {{"inputTokens", 80}, {"outputTokens", 3}});
        return fake::Answer::sse(script);
      case Flow::Large:
        script.text = largeAnswer_ ? *largeAnswer_ : largeStream(largeBytes_);
        return fake::Answer::sse(script);
      case Flow::Tour:
        break;
    }
    auto feed = std::make_shared<LiveFeed>();
    script.feed = feed;
    std::string instance = request.first("X-Lumeda-Shell").value_or("");
    // The scenario lives as long as the server process.
    std::thread([this, feed, instance, run = running(request)] {
      tour(*feed, instance, *run);
    }).detach();
    return fake::Answer::sse(script);
  });
}

bool DemoScenario::Running::pause(std::chrono::milliseconds pause) {
  std::unique_lock lock(mutex);
  return !changed.wait_for(lock, pause, [this] { return stopped; });
}

void DemoScenario::Running::stop() {
  {
    std::lock_guard lock(mutex);
    stopped = true;
  }
  changed.notify_all();
}

void DemoScenario::honourInterrupts() {
  {
    std::lock_guard lock(mutex_);
    interruptible_ = true;
  }
  api_.onInterrupt([this](const std::string& chatId) { interrupted(chatId); });
}

void DemoScenario::interrupted(const std::string& chatId) {
  std::vector<std::shared_ptr<Running>> stopping;
  {
    std::lock_guard lock(mutex_);
    auto [from, to] = running_.equal_range(chatId);
    for (auto it = from; it != to; ++it)
      if (auto run = it->second.lock()) stopping.push_back(run);
    running_.erase(from, to);
  }
  for (const auto& run : stopping) run->stop();
}

std::shared_ptr<DemoScenario::Running> DemoScenario::running(const LoggedRequest& request) {
  auto run = std::make_shared<Running>();
  static constexpr std::string_view PREFIX = "/api/chats/", SUFFIX = "/stream";
  std::string_view path = request.path;
  std::lock_guard lock(mutex_);
  if (!interruptible_ || !path.starts_with(PREFIX) || !path.ends_with(SUFFIX)) return run;
  std::string chat(path.substr(PREFIX.size(), path.size() - PREFIX.size() - SUFFIX.size()));
  // Answers that ended leave only expired entries behind: drop them here.
  std::erase_if(running_, [](const auto& entry) { return entry.second.expired(); });
  running_.emplace(std::move(chat), run);
  return run;
}

namespace {

// What a server sends when it stops a turn at the person's request: no
// "answered", only the end of the turn with what it has used.
std::string stoppedFrame(int64_t written) {
  return EventScript::frame("done", Json{{"inputTokens", 300}, {"outputTokens", written}}.dump());
}

}  // namespace

void DemoScenario::play(const EventScript& script, LiveFeed& feed, Running& running) {
  std::vector<size_t> cuts = script.splits;
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(script.text.size());
  size_t from = 0;
  for (size_t cut : cuts) {
    if (cut <= from || cut > script.text.size()) continue;
    if (from > 0 && !running.pause(script.pause)) {
      // About one token for every 16 bytes written so far.
      feed.push(stoppedFrame(static_cast<int64_t>(from / 16)));
      feed.finish();
      return;
    }
    feed.push(script.text.substr(from, cut - from));
    from = cut;
  }
  feed.finish();
}

void DemoScenario::answerTo(std::string text, EventScript script) {
  std::lock_guard lock(mutex_);
  answers_[std::move(text)] = std::move(script);
}

void DemoScenario::answerContaining(std::string part, EventScript script) {
  std::lock_guard lock(mutex_);
  partAnswers_.emplace_back(std::move(part), std::move(script));
}

std::string DemoScenario::largeStream(size_t bytes) {
  std::string out = frame("session", {{"id", "s-large"}});
  std::string line = "Line of the long answer, with **bold** and `code`, to fill a megabyte. ";
  size_t sent = 0;
  for (int n = 1; sent < bytes; ++n) {
    std::string text = std::to_string(n) + ". " + line + (n % 4 == 0 ? "\n\n" : "");
    sent += text.size();
    out += frame("chunk", {{"text", text}});
  }
  out += frame("answered", Json::object());
  out += frame("done", {{"inputTokens", 2000}, {"outputTokens", static_cast<int64_t>(bytes / 4)},
                        {"cachedInputTokens", 0}, {"cost", 0.42}});
  return out;
}

std::string DemoScenario::answerStream(std::string_view markdown, size_t pieceBytes) {
  std::string out = frame("session", {{"id", "s-file"}});
  size_t at = 0;
  while (at < markdown.size()) {
    size_t end = std::min(markdown.size(), at + std::max<size_t>(pieceBytes, 1));
    // Back up over continuation bytes so every piece is whole UTF-8.
    while (end < markdown.size() && end > at + 1 &&
           (static_cast<unsigned char>(markdown[end]) & 0xC0) == 0x80)
      --end;
    out += frame("chunk", {{"text", std::string(markdown.substr(at, end - at))}});
    at = end;
  }
  out += frame("answered", Json::object());
  out += frame("done", {{"inputTokens", 2000},
                        {"outputTokens", static_cast<int64_t>(markdown.size() / 4)},
                        {"cachedInputTokens", 0}, {"cost", 0.42}});
  return out;
}

void DemoScenario::tour(LiveFeed& feed, const std::string& instance, Running& running) {
  // Thrown by `say` once the turn was interrupted: the tour ends there.
  struct Stopped {};
  int64_t written = 0;
  auto say = [&](std::string_view event, const Json& data) {
    if (!running.pause(std::chrono::milliseconds(0))) throw Stopped{};
    feed.push(frame(event, data));
    written += 4;
    running.pause(pace_);
  };
  try {
    say("session", {{"id", "s-demo"}});
    say("reading", {{"total", 12400}, {"cached", 10200}, {"processed", 12400}});
    for (const char* piece : {"The person asks for a tour. ", "I should show a tool call, ",
                              "run a harmless command on their computer, ",
                              "and answer with some markdown."})
      say("thinking", {{"text", piece}});
    say("thought", {{"text", ""}, {"millis", 1400}});

    say("writing", {{"tool", "read_file"}, {"chars", 24}});
    say("call", {{"at", 1}, {"tool", "read_file"}, {"arguments", {{"path", "README.md"}}}});
    say("called", {{"at", 1}, {"result", "# Lumeda Shell\nA terminal client for Lumeda."}, {"failed", false}});

    // The local command goes through the terminal door to this Shell.
    say("call", {{"at", 2}, {"tool", "run_command"}, {"arguments", {{"command", COMMAND}}}});
    std::string id = door_.run(Json{{"command", COMMAND},
                                    {"reason", "To show a command run on your computer."},
                                    {"timeoutSeconds", 30}},
                               instance);
    // In slices, so that an interrupt is seen while the command is out.
    std::optional<TerminalDoor::Posted> posted;
    const std::chrono::milliseconds slice(100);
    for (std::chrono::milliseconds waited(0); !posted && waited < commandWait_; waited += slice) {
      posted = door_.waitForAnswer(id, std::min(slice, commandWait_ - waited));
      if (!posted && !running.pause(std::chrono::milliseconds(0))) throw Stopped{};
    }
    std::string output = "(the command did not come back)";
    std::string outcome = "It did not come back.";
    bool failed = true;
    if (posted && posted->body.is_object()) {
      if (posted->body.contains("result") && posted->body["result"].is_object()) {
        const Json& result = posted->body["result"];
        output = result.value("stdout", "");
        int exitCode = result.value("exitCode", -1);
        failed = exitCode != 0;
        outcome = "It ended with exit code " + std::to_string(exitCode) +
                  "; approval: " + result.value("approval", "?") + ".";
      } else if (posted->body.contains("error") && posted->body["error"].is_string()) {
        output = posted->body["error"].get<std::string>();
        outcome = "It was not run.";
      }
    }
    say("called", {{"at", 2}, {"result", output}, {"failed", failed}});

    for (const char* piece : TOUR_TEXT) {
      if (piece) {
        say("chunk", {{"text", piece}});
        continue;
      }
      std::string quoted = "```\n" + output + (output.ends_with("\n") ? "" : "\n") + "```\n\n" +
                           outcome + "\n\n";
      say("chunk", {{"text", quoted}});
    }
    say("answered", Json::object());
    say("titled", {{"title", "A tour of Lumeda Shell"}});
    say("done", {{"inputTokens", 12400},
                 {"outputTokens", 1530},
                 {"cachedInputTokens", 10200},
                 {"cost", 0.0312},
                 {"millis", 5200},
                 {"generatedPerSecond", 48.5}});
  } catch (const Stopped&) {
    feed.push(stoppedFrame(written));
  }
  feed.finish();
}

}  // namespace lumeda::fake
