// Printing a chat's history and a model session's log lines.

#include "commands/ChatHistory.h"

#include <gtest/gtest.h>

#include "FakeSwitchSession.h"

namespace lumeda {
namespace {

using test::FakeSwitchSession;
using Lines = std::vector<std::string>;

Message msg(std::string role, std::string content, std::optional<std::string> thinking = {},
            std::optional<int64_t> millis = {}) {
  return Message(std::move(role), std::move(content), std::move(thinking), millis, std::nullopt);
}

Config thinkingView(const std::string& view) {
  Config c;
  c.thinking = view;
  return c;
}

TEST(PrintHistoryTest, EveryRole) {
  struct Case {
    std::string what;
    Message message;
    Lines want;
  };
  const std::string longTool =
      "ran make\n\n  and it printed a very long line that goes on and on past the edge";
  const Case cases[] = {
      {"user, by the session's own rows", msg("user", "Fix it\nplease"),
       {"", "> Fix it\nplease"}},
      {"assistant in capitals, with thinking", msg("ASSISTANT", "Done.", "Look first.", 2500),
       {"", "▸ Thought for 2.5s", "", "Done."}},
      {"blank thinking adds no line", msg("assistant", "Done.", " \n\t "), {"", "", "Done."}},
      {"thinking without a duration", msg("Assistant", "Done.", "Hm."), {"", "▸ Thought", "", "Done."}},
      {"a thought of its own", msg("thought", "Alone.", std::nullopt, 1200),
       {"", "▸ Thought for 1.2s"}},
      {"tool {}", msg("tool", "  {}\n "), {""}},
      {"tool blank", msg("tool", " \n "), {""}},
      {"tool, one muted line cut to width less 4", msg("tool", longTool),
       {"", "● ran make and it printed a very long…"}},
      {"another role, one line cut to the width",
       msg("system", "The chat was moved\n\x1b[2J here, to a place far far away from here."),
       {"", "The chat was moved ␛[2J here, to a plac…"}},
      {"an answer's trailing blank line kept", msg("assistant", "Two:\n\n- one\n- two\n\n"),
       {"", "", "Two:", "", "  • one", "  • two", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSwitchSession session;
    session.columns = 40;
    ChatHistory::printHistory(session, {c.message});
    EXPECT_EQ(session.texts(), c.want);
  }
}

TEST(PrintHistoryTest, ThinkingViewAndBlocks) {
  const std::vector<Message> history = {
      msg("assistant", "A.", "First.", 1000), msg("assistant", "B.", "   "),
      msg("thought", "Second.", std::nullopt, 300), msg("assistant", "C.", "Third.")};
  const std::vector<ThinkingBlock> blocks = {ThinkingBlock("First.", 1000),
                                             ThinkingBlock("Second.", 300),
                                             ThinkingBlock("Third.", -1)};
  struct Case {
    std::string view;
    size_t thoughtLines;
  };
  for (const Case& c : {Case{"collapsed", 3}, Case{"expanded", 3}, Case{"hidden", 0}}) {
    SCOPED_TRACE(c.view);
    FakeSwitchSession session;
    session.setConfig(thinkingView(c.view));
    EXPECT_EQ(ChatHistory::printHistory(session, history), blocks);
    size_t thoughts = 0;
    for (const std::string& line : session.texts()) {
      if (line.find("Thought") != std::string::npos) {
        ++thoughts;
        EXPECT_TRUE(line.starts_with("▸ Thought")) << line;
      }
    }
    EXPECT_EQ(thoughts, c.thoughtLines);
  }
}

TEST(PrintHistoryTest, ViewKeyReadOnceOrGiven) {
  FakeSwitchSession session;
  session.viewing = "s-7";
  ChatHistory::printHistory(session, {msg("user", "Hi"), msg("assistant", "Yes.")});
  for (const auto& said : session.said) {
    EXPECT_EQ(said.key, "s-7");
    EXPECT_EQ(said.view, View::BOTH);
  }
  session.said.clear();
  ChatHistory::printHistory(session, {msg("user", "Hi")}, std::string("s-9"));
  ASSERT_FALSE(session.said.empty());
  for (const auto& said : session.said) EXPECT_EQ(said.key, "s-9");
}

TEST(PrintHistoryTest, OutsideTextMadeSafe) {
  FakeSwitchSession session;
  ChatHistory::printHistory(session, {msg("user", "a\x1b[31mb"), msg("tool", "x\x07y"),
                                      msg("assistant", "c\x1b]0;t\x07")});
  for (const std::string& line : session.texts())
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  EXPECT_EQ(session.texts()[1], "> a␛[31mb");
  EXPECT_EQ(session.texts()[3], "● x␇y");
}

SessionLine event(std::string kind, std::optional<std::string> actor, std::string content,
                  std::optional<std::string> result = {}, std::optional<int64_t> millis = {}) {
  return SessionLine(std::move(kind), std::move(actor), std::move(content), std::move(result),
                     millis);
}

TEST(SessionLineTest, ByKind) {
  FakeSwitchSession session;
  session.columns = 60;
  Config config;
  config.user = "ada";
  session.setConfig(config);
  Markdown markdown = ChatHistory::markdownFor(session);
  using P = ChatHistory::Printed;
  const Theme& theme = session.theme();

  // A tool without an actor is named "tool": a folded call line and the full details.
  P tool = ChatHistory::sessionLine(session, event("TOOL", std::nullopt, R"({"path":"a.txt"})", "hello"),
                                    markdown);
  ASSERT_GE(tool.size(), 3u);
  EXPECT_EQ(tool[0], P::value_type("", View::BOTH));
  EXPECT_EQ(tool[1].second, View::FOLDED);
  EXPECT_TRUE(tool[1].first.starts_with("✓ tool ")) << tool[1].first;
  for (size_t i = 2; i < tool.size(); ++i) EXPECT_EQ(tool[i].second, View::FULL);
  EXPECT_EQ(tool[2].first, "✓ tool");
  EXPECT_FALSE(tool.back().first.empty());
  // A blank actor is no name either; a running tool has no result.
  P running = ChatHistory::sessionLine(session, event("TOOL", std::string(" "), "{}"), markdown);
  EXPECT_TRUE(running[1].first.starts_with("✓ tool")) << running[1].first;

  P thinking = ChatHistory::sessionLine(session, event("THINKING", "coder", "Think\nmore", {}, 2000),
                                        markdown);
  EXPECT_EQ(thinking, (P{{"", View::BOTH},
                         {"▸ Thought for 2.0s", View::FOLDED},
                         {"▾ Thought for 2.0s", View::FULL},
                         {"  │ Think", View::FULL},
                         {"  │ more", View::FULL}}));
  EXPECT_EQ(thinking, ChatHistory::sessionLine(session, event("THINKING", "coder", "Think\nmore", {}, 2000),
                                               markdown));
  (void)theme;

  EXPECT_EQ(ChatHistory::sessionLine(session, event("USER", "ada", "I said\n  this \x1b[1m"), markdown),
            (P{{"", View::BOTH}, {"✓ read: I said this ␛[1m", View::BOTH}}));
  const std::string longer(300, 'x');
  EXPECT_EQ(ChatHistory::sessionLine(session, event("USER", "bob", "Do\nit"), markdown),
            (P{{"", View::BOTH}, {"> Do it", View::BOTH}}));
  P clipped = ChatHistory::sessionLine(session, event("USER", std::nullopt, longer), markdown);
  ASSERT_EQ(clipped.size(), 2u);
  EXPECT_EQ(clipped[1].first, "> " + std::string(179, 'x') + "…");

  EXPECT_EQ(ChatHistory::sessionLine(session, event("AGENT", "coder", "# Done\n\nAll **good**.\n\n"),
                                     markdown),
            (P{{"", View::BOTH}, {"Done", View::BOTH}, {"", View::BOTH}, {"All good.", View::BOTH}, {"", View::BOTH}}));
  EXPECT_TRUE(ChatHistory::sessionLine(session, event("MESSAGE", "coder", "x"), markdown).empty());
  EXPECT_TRUE(ChatHistory::sessionLine(session, event("agent", "coder", "x"), markdown).empty());
}

}  // namespace
}  // namespace lumeda
