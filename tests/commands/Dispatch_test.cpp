// The dispatch table: from a typed line through the real parser to the
// argument a handler gets, the refusal of rows not plugged, and the
// /attach and /paste argument rules.

#include "commands/Dispatch.h"

#include <gtest/gtest.h>

#include "base/LumedaException.h"
#include "config/SlashCommands.h"

namespace lumeda {
namespace {

using Argument = Dispatch::Argument;

struct Recorded {
  std::string name;
  Argument argument;
  bool operator==(const Recorded&) const = default;
};

// Every row plugged with a handler that records what it got.
struct Recording {
  Dispatch dispatch;
  std::vector<Recorded> calls;
  Recording() {
    for (const std::string& name : Dispatch::NAMES())
      dispatch.plug(name, Dispatch::Handler([this, name](const Argument& argument) {
                      calls.push_back({name, argument});
                    }));
  }
  void typed(const std::string& line) {
    std::optional<Slash> slash = SlashCommands::parse(line);
    ASSERT_TRUE(slash) << line;
    dispatch.command(*slash);
  }
};

TEST(DispatchTest, TheTableHoldsEveryCommandButQuit) {
  const std::vector<std::string> want = {
      "agent", "skill", "attach", "detach", "copy-image", "open", "thinking", "effort",
      "subagents", "sessions", "review", "goal", "answer", "voice", "usage", "resume",
      "clear", "workspace", "mode", "theme", "config", "rules", "lmda-web-chat",
      "lmda-web-session", "lmda-web-agent-settings", "paste", "update", "version", "help"};
  EXPECT_EQ(Dispatch::NAMES(), want);
  EXPECT_THROW(Dispatch().plug("quit", Dispatch::Handler([](const Argument&) {})),
               std::invalid_argument);
}

TEST(DispatchTest, TypedLinesReachTheirRowsWithTheNormalisedArgument) {
  struct Case {
    std::string typed;
    Recorded want;
  };
  const Case cases[] = {
      {"/mode PLAN", {"mode", "PLAN"}},
      {"/mode \"plan\"", {"mode", "plan"}},
      {"/mode 'plan'", {"mode", "plan"}},
      {"/MODE plan", {"mode", "plan"}},
      {"/mode", {"mode", std::nullopt}},
      {"/workspace \"My Team\"", {"workspace", "My Team"}},
      {"/workspace My\\ Team", {"workspace", "My Team"}},
      {"/workspace \"\"", {"workspace", ""}},
      {"/workspace '\"Mixed\"'", {"workspace", "Mixed"}},
      {"/workspace \"half", {"workspace", "half"}},
      {"/workspace \"it's\"", {"workspace", "it's"}},
      {"/help me", {"help", "me"}},
      {"/chats 2", {"resume", "2"}},
      {"/agents", {"agent", std::nullopt}},
      {"/lmdaweb-chat", {"lmda-web-chat", std::nullopt}},
      {"/copy-picture 2", {"copy-image", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Recording r;
    r.typed(c.typed);
    EXPECT_EQ(r.calls, std::vector<Recorded>{c.want});
  }
}

TEST(DispatchTest, NamesOutsideTheTableDoNothing) {
  Recording r;
  r.dispatch.command(Slash{"quit", std::nullopt});
  r.dispatch.command(Slash{"nothing", "at all"});
  r.dispatch.command(Slash{"Mode", "plan"});  // matching is exact on the canonical name
  EXPECT_TRUE(r.calls.empty());
}

TEST(DispatchTest, ARowNotPluggedRefusesSayingSo) {
  Dispatch dispatch;
  for (const std::string& name : Dispatch::NAMES()) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dispatch.plugged(name));
    try {
      dispatch.command(Slash{name, "x"});
      ADD_FAILURE() << "no refusal";
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.message(), "/" + name + " is not in this build yet.");
    }
  }
  dispatch.plug("goal", Dispatch::Handler([](const Argument&) {}));
  EXPECT_TRUE(dispatch.plugged("goal"));
  EXPECT_NO_THROW(dispatch.command(Slash{"goal", std::nullopt}));
}

TEST(DispatchTest, AHandlersRefusalReachesTheCaller) {
  Dispatch dispatch;
  dispatch.plug("usage", Dispatch::Handler([](const Argument&) { throw LumedaException("No."); }));
  EXPECT_THROW(dispatch.command(Slash{"usage", std::nullopt}), LumedaException);
}

TEST(DispatchTest, AttachGivesTheTokeniserTheTextAsTyped) {
  std::vector<std::string> tokenised;
  std::vector<std::vector<std::string>> attached;
  int listed = 0;
  Dispatch dispatch;
  dispatch.plug("attach",
                Dispatch::attachRow(
                    [&] { ++listed; },
                    [&](std::string_view raw) -> std::optional<std::vector<std::string>> {
                      tokenised.emplace_back(raw);
                      if (std::count(raw.begin(), raw.end(), '"') % 2) return std::nullopt;
                      return std::vector<std::string>{"a b.png", "c d.png"};
                    },
                    [&](const std::vector<std::string>& paths) { attached.push_back(paths); }));

  dispatch.command(*SlashCommands::parse("/attach \"a b.png\" c\\ d.png"));
  EXPECT_EQ(tokenised, std::vector<std::string>{"\"a b.png\" c\\ d.png"});
  EXPECT_EQ(attached, (std::vector<std::vector<std::string>>{{"a b.png", "c d.png"}}));

  try {
    dispatch.command(*SlashCommands::parse("/attach \"a b.png"));
    ADD_FAILURE() << "no refusal";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "A quote is not closed.");
  }
  EXPECT_EQ(attached.size(), 1u);

  dispatch.command(*SlashCommands::parse("/attach"));
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(tokenised.size(), 2u);
}

TEST(DispatchTest, PasteTakesTheTrimmedTextOrNone) {
  std::vector<Argument> pasted;
  Dispatch dispatch;
  dispatch.plug("paste", Dispatch::pasteRow([&](const Argument& m) { pasted.push_back(m); }));
  dispatch.command(*SlashCommands::parse("/paste   "));
  dispatch.command(Slash{"paste", " \t "});
  dispatch.command(*SlashCommands::parse("/paste  \"look\" here "));
  EXPECT_EQ(pasted, (std::vector<Argument>{std::nullopt, std::nullopt, "\"look\" here"}));
}

}  // namespace
}  // namespace lumeda
