#include "commands/ChatHistory.h"

#include "base/Text.h"
#include "commands/InteractiveSwitch.h"
#include "render/Detail.h"
#include "render/TurnRenderer.h"

namespace lumeda {

namespace {

// Rendered markdown as lines: one trailing line feed dropped, so a blank
// line the answer ends with is kept.
std::vector<std::string> linesOf(std::string rendered) {
  if (rendered.ends_with('\n')) rendered.pop_back();
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = rendered.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(rendered.substr(start));
      return lines;
    }
    lines.push_back(rendered.substr(start, end - start));
    start = end + 1;
  }
}

// A history shows thinking folded or not at all: "expanded" reads as "collapsed".
std::string historyView(const Config& config) {
  return config.thinking == "hidden" ? "hidden" : "collapsed";
}

}  // namespace

Markdown ChatHistory::markdownFor(SwitchSession& session) {
  return Markdown(session.theme(), [&session] { return static_cast<int>(session.width()); },
                  session.links());
}

std::vector<ThinkingBlock> ChatHistory::printHistory(SwitchSession& session,
                                                     const std::vector<Message>& messages,
                                                     const std::optional<std::string>& key) {
  const std::string view = key.value_or(session.viewingKey());
  const Theme& theme = session.theme();
  const std::string thinkingView = historyView(*session.config());
  Markdown markdown = markdownFor(session);
  std::vector<ThinkingBlock> blocks;
  auto say = [&](const std::string& line) { session.say(line, View::BOTH, view); };
  auto thought = [&](const std::string& text, const std::optional<int64_t>& millis) {
    blocks.emplace_back(text, millis.value_or(-1));
    for (const std::string& line : TurnRenderer::fold(blocks.back(), thinkingView, theme,
                                                      session.width()))
      say(line);
  };

  for (const Message& message : messages) {
    say("");
    const std::string role = Text::lower(message.role());
    if (role == "user") {
      for (const std::string& line : session.userLines(Text::safe(message.content()))) say(line);
    } else if (role == "assistant") {
      if (message.thinking() && !Text::isBlank(*message.thinking()))
        thought(*message.thinking(), message.thinkingMillis());
      say("");
      for (const std::string& line : linesOf(markdown.render(message.content()))) say(line);
    } else if (role == "thought") {
      thought(message.content(), message.thinkingMillis());
    } else if (role == "tool") {
      const std::string content = Text::trim(message.content());
      if (content.empty() || content == "{}") continue;
      say(theme.muted("● " + TurnRenderer::clip(TurnRenderer::oneLine(Text::safe(content)),
                                                session.width() - 4)));
    } else {
      say(theme.muted(
          TurnRenderer::clip(TurnRenderer::oneLine(Text::safe(message.content())), session.width())));
    }
  }
  return blocks;
}

void ChatHistory::printSession(SwitchSession& session, const std::string& sessionId,
                               const std::optional<std::string>& key) {
  const std::string view = key.value_or(session.viewingKey());
  Markdown markdown = markdownFor(session);
  const std::vector<SessionLine> events = session.api().sessionLines(sessionId, SESSION_LINES);
  for (const SessionLine& event : events)
    for (const auto& [text, lineView] : sessionLine(session, event, markdown))
      session.say(text, lineView, view);
}

ChatHistory::Printed ChatHistory::sessionLine(SwitchSession& session, const SessionLine& line,
                                              Markdown& markdown) {
  const Theme& theme = session.theme();
  const int32_t width = session.width();
  Printed out;
  auto both = [&out](const std::vector<std::string>& texts) {
    out.emplace_back("", View::BOTH);
    for (const std::string& text : texts) out.emplace_back(text, View::BOTH);
  };
  const std::string& kind = line.kind();
  if (kind == "TOOL") {
    const std::string name =
        line.actor() && !Text::isBlank(*line.actor()) ? *line.actor() : std::string("tool");
    const std::string result = line.result().value_or("");
    out.emplace_back("", View::BOTH);
    out.emplace_back(TurnRenderer::calledLine(theme, name, line.content(), result, false,
                                              std::nullopt, width),
                     View::FOLDED);
    std::vector<std::string> full = TurnRenderer::detailLines(
        {Detail(Detail::Tool(name, line.content(), result, false, std::nullopt))}, theme, width);
    while (!full.empty() && full.back().empty()) full.pop_back();
    for (std::string& text : full) out.emplace_back(std::move(text), View::FULL);
  } else if (kind == "THINKING") {
    const ThinkingBlock block(line.content(), line.millis().value_or(-1));
    out.emplace_back("", View::BOTH);
    for (std::string& text : TurnRenderer::fold(block, "collapsed", theme, width))
      out.emplace_back(std::move(text), View::FOLDED);
    for (std::string& text : TurnRenderer::fold(block, "expanded", theme, width))
      out.emplace_back(std::move(text), View::FULL);
  } else if (kind == "USER") {
    const std::optional<std::string>& user = session.config()->user;
    if (line.actor() && user && *line.actor() == *user) {
      both({theme.success("✓ ") +
            theme.muted("read: " + TurnRenderer::oneLine(Text::safe(line.content())))});
    } else {
      both(session.userLines(
          TurnRenderer::clip(TurnRenderer::oneLine(Text::safe(line.content())), 3 * width)));
    }
  } else if (kind == "AGENT") {
    both(linesOf(markdown.render(line.content())));
  }
  return out;
}

std::vector<ThinkingBlock> ChatHistory::printHistory(Interactive& session,
                                                     const std::vector<Message>& messages,
                                                     const std::optional<std::string>& key) {
  InteractiveSwitch adapter(session);
  return printHistory(adapter, messages, key);
}

void ChatHistory::printSession(Interactive& session, const std::string& sessionId,
                               const std::optional<std::string>& key) {
  InteractiveSwitch adapter(session);
  printSession(adapter, sessionId, key);
}

ChatHistory::Printed ChatHistory::sessionLine(Interactive& session, const SessionLine& line,
                                              Markdown& markdown) {
  InteractiveSwitch adapter(session);
  return sessionLine(adapter, line, markdown);
}

}  // namespace lumeda
