#include "SoakScenario.h"

#include <chrono>
#include <regex>

namespace lumeda::fake {

namespace {

std::string frame(std::string_view event, const Json& data) {
  return EventScript::frame(event, data.dump());
}

// What it prints ("SOAK COMMAND <n>") is not what the call shows.
std::string command(int64_t turn) {
  return "echo soak command " + std::to_string(turn) + " | tr a-z A-Z";
}

}  // namespace

SoakScenario::Asked SoakScenario::asked(const std::string& text) {
  Asked out;
  std::smatch m;
  static const std::regex turn("turn (\\d{1,9})"), lines("lines (\\d{1,6})");
  if (std::regex_search(text, m, turn)) out.turn = std::stoll(m[1]);
  if (std::regex_search(text, m, lines)) out.lines = std::stoll(m[1]);
  out.command = text.find("command") != std::string::npos;
  return out;
}

std::string SoakScenario::before(const Asked& a) {
  const std::string n = std::to_string(a.turn);
  std::string out = frame("session", {{"id", "s-soak"}});
  out += frame("reading", {{"total", 9000}, {"cached", 8000}, {"processed", 9000}});
  out += frame("thinking", {{"text", "Turn " + n + ": the notes first, "}});
  out += frame("thinking", {{"text", "then a search."}});
  out += frame("thought", {{"text", ""}, {"millis", 300}});
  out += frame("writing", {{"tool", "read_file"}, {"chars", 20}});
  out += frame("call", {{"at", 1}, {"tool", "read_file"}, {"arguments", {{"path", "notes/" + n + ".md"}}}});
  out += frame("called", {{"at", 1}, {"result", "# Notes " + n + "\nNothing new."}, {"failed", false}});
  out += frame("call", {{"at", 2}, {"tool", "search"}, {"arguments", {{"query", "soak " + n}}}});
  out += frame("called", {{"at", 2}, {"result", "3 hits"}, {"failed", false}});
  return out;
}

std::string SoakScenario::after(const Asked& a, const std::string* commandOutput) {
  const std::string n = std::to_string(a.turn);
  std::string out;
  if (commandOutput) {
    out += frame("called", {{"at", 3}, {"result", *commandOutput}, {"failed", false}});
    out += frame("chunk", {{"text", "The command said:\n\n```\n" + *commandOutput +
                                        (commandOutput->ends_with("\n") ? "" : "\n") + "```\n\n"}});
  }
  out += frame("chunk", {{"text", "## Answer " + n + "\n\n"}});
  // Ten list lines to a chunk, as a model streams them.
  std::string piece;
  for (int64_t k = 1; k <= a.lines; ++k) {
    piece += "- Line " + std::to_string(k) + " of answer " + n + ", with **bold** and `code`.\n";
    if (k % 10 == 0 || k == a.lines) {
      out += frame("chunk", {{"text", piece}});
      piece.clear();
    }
  }
  out += frame("chunk", {{"text", "\n| Turn | Lines |\n|---|---|\n| " + n + " | " +
                                      std::to_string(a.lines) + " |\n\nEnd of answer " + n + ".\n"}});
  out += frame("answered", Json::object());
  if (a.turn == 1) out += frame("titled", {{"title", "A long soak"}});
  out += frame("done", {{"inputTokens", 9000},
                        {"outputTokens", 40 + 12 * a.lines},
                        {"cachedInputTokens", 8000},
                        {"cost", 0.01},
                        {"millis", 900},
                        {"generatedPerSecond", 60.0}});
  return out;
}

SoakScenario::SoakScenario(FakeServer& server) : server_(server), demo_(server) {
  demo_.api().turn([this](const LoggedRequest& request) {
    const Json body = request.json();
    const Asked a = asked(body.is_object() ? body.value("text", "") : "");
    EventScript script;
    if (!a.command) {
      script.text = before(a) + after(a, nullptr);
      return Answer::sse(script);
    }
    auto feed = std::make_shared<LiveFeed>();
    script.feed = feed;
    const std::string instance = request.first("X-Lumeda-Shell").value_or("");
    std::lock_guard lock(mutex_);
    // The previous command turn has had its answer by now.
    if (writer_.joinable()) writer_.join();
    writer_ = std::thread([this, a, feed, instance] { withCommand(a, feed, instance); });
    return Answer::sse(script);
  });
}

SoakScenario::~SoakScenario() {
  server_.stop();
  std::lock_guard lock(mutex_);
  if (writer_.joinable()) writer_.join();
}

void SoakScenario::withCommand(const Asked& a, const std::shared_ptr<LiveFeed>& feed,
                               const std::string& instance) {
  feed->push(before(a));
  feed->push(frame("call", {{"at", 3}, {"tool", "run_command"}, {"arguments", {{"command", command(a.turn)}}}}));
  const std::string id = demo_.door().run(
      Json{{"command", command(a.turn)}, {"reason", "The soak runs a command."}, {"timeoutSeconds", 30}},
      instance);
  std::string output = "(the command did not come back)";
  // Short waits, so a server that stops is not held up.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!server_.stopping() && std::chrono::steady_clock::now() < until) {
    auto posted = demo_.door().waitForAnswer(id, std::chrono::milliseconds(200));
    if (!posted) continue;
    if (posted->body.is_object() && posted->body.contains("result") && posted->body["result"].is_object())
      output = posted->body["result"].value("stdout", "");
    break;
  }
  feed->push(after(a, &output));
  feed->finish();
}

}  // namespace lumeda::fake
