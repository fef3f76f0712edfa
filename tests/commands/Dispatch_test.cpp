// The dispatch: from a typed line through the real parser to the argument a
// row's handler gets, normalised or as typed, and the /attach and /paste
// rows over their arguments.

#include "commands/Dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "base/LumedaException.h"
#include "commands/CommandTable.h"
#include "commands/FeatureRows.h"
#include "config/SlashCommands.h"

namespace lumeda {
namespace {

using Argument = Dispatch::Argument;

struct Recorded {
  std::string name;
  Argument argument;
  bool operator==(const Recorded&) const = default;
};

std::vector<Recorded> calls;

// A copy of every row of the table whose handler records its name and the
// argument it got.
constexpr size_t MOST_ROWS = 64;

template <size_t I>
void record(CommandParts&, const Argument& argument) {
  calls.push_back({std::string(CommandTable::rows()[I]->name), argument});
}

struct Recording {
  std::array<CommandRow, MOST_ROWS> rows;
  std::vector<const CommandRow*> pointers = fill(std::make_index_sequence<MOST_ROWS>());
  CommandParts parts;
  Dispatch dispatch{pointers, parts};

  template <size_t... I>
  std::vector<const CommandRow*> fill(std::index_sequence<I...>) {
    calls.clear();
    std::vector<const CommandRow*> made;
    (copy<I>(made), ...);
    return made;
  }
  template <size_t I>
  void copy(std::vector<const CommandRow*>& made) {
    if (I >= CommandTable::rows().size()) return;
    rows[I] = *CommandTable::rows()[I];
    if (rows[I].run) rows[I].run = &record<I>;
    made.push_back(&rows[I]);
  }
  void typed(const std::string& line) {
    std::optional<Slash> slash = CommandTable::slash().parser().parse(line);
    ASSERT_TRUE(slash) << line;
    dispatch.command(*slash);
  }
};

TEST(DispatchTest, TypedLinesReachTheirRowsWithTheNormalisedArgument) {
  ASSERT_LE(CommandTable::rows().size(), MOST_ROWS);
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
      // The raw rows get the argument as typed.
      {"/attach \"a b.png\" c\\ d.png", {"attach", "\"a b.png\" c\\ d.png"}},
      {"/paste  \"look\" here ", {"paste", "\"look\" here"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Recording r;
    r.typed(c.typed);
    EXPECT_EQ(calls, std::vector<Recorded>{c.want});
  }
}

TEST(DispatchTest, QuitAndNamesOutsideTheTableDoNothing) {
  Recording r;
  r.dispatch.command(Slash{"quit", std::nullopt});
  r.dispatch.command(Slash{"nothing", "at all"});
  r.dispatch.command(Slash{"Mode", "plan"});  // matching is exact on the canonical name
  EXPECT_TRUE(calls.empty());
}

TEST(DispatchTest, ARowWithoutItsPartIsAProgrammingError) {
  CommandParts parts;
  Dispatch dispatch(parts);
  EXPECT_THROW(dispatch.command(Slash{"mode", "plan"}), std::logic_error);
}

TEST(DispatchTest, AttachRefusesAnOpenQuote) {
  CommandParts parts;  // no attachments: the refusal comes before they are needed
  Dispatch dispatch(parts);
  try {
    dispatch.command(*CommandTable::slash().parser().parse("/attach \"a b.png"));
    ADD_FAILURE() << "no refusal";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "A quote is not closed.");
  }
}

TEST(DispatchTest, PasteTakesTheTrimmedTextOrNone) {
  const std::pair<Argument, Argument> cases[] = {
      {std::nullopt, std::nullopt},
      {" \t ", std::nullopt},
      {"\"look\" here ", "\"look\" here"},
  };
  for (const auto& [raw, want] : cases) {
    SCOPED_TRACE(raw.value_or("(none)"));
    EXPECT_EQ(FeatureRows::pasteMessage(raw), want);
  }
}

}  // namespace
}  // namespace lumeda
