#include <gtest/gtest.h>

#include "commands/CommandTable.h"
#include "config/SlashCommands.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

const std::string ESC = "\x1b";
// The default colours at true colour, and the styles around them.
const std::string ACCENT = ESC + "[38;2;79;127;196m";
const std::string TEXT = ESC + "[38;2;228;228;231m";
const std::string MUTED = ESC + "[38;2;113;113;122m";
const std::string RESET = ESC + "[0m";
const std::string BOLD = ESC + "[1m";
const std::string NOT_BOLD = ESC + "[22m";

std::string selectedRow(const std::string& name, const std::string& description) {
  std::string row = ACCENT + "› " + RESET + ACCENT + BOLD + name + NOT_BOLD + RESET;
  if (!description.empty()) row += MUTED + description + RESET;
  return row;
}

std::string otherRow(const std::string& name, const std::string& description) {
  std::string row = "  " + TEXT + name + RESET;
  if (!description.empty()) row += MUTED + description + RESET;
  return row;
}

std::string footer(const std::string& text) { return MUTED + text + RESET; }

// A reader whose edited line is set by hand.
struct LineReader : test::FakeReader {
  using FakeReader::FakeReader;
  std::optional<Edited> edited() const override { return line; }
  void refresh() override { ++refreshes; }
  std::optional<Edited> line;
  std::atomic<int32_t> refreshes{0};
};

struct SlashListTest : test::SessionFixture {
  // The rows are golden at true colour.
  test::EnvGuard colour{"NO_COLOR", std::nullopt};
  test::EnvGuard depth{"COLORTERM", std::string("truecolor")};
  std::shared_ptr<LineReader> reader;

  void SetUp() override {
    make(Config{});
    reader = std::make_shared<LineReader>(terminal);
    session->setReader(reader);
    conversation();
  }

  void type(const std::string& text) { type(text, text.size()); }
  void type(const std::string& text, size_t cursor) {
    reader->line = PromptReader::Edited{text, cursor};
  }

  std::vector<Completion> commandChoices(size_t n) {
    std::vector<Completion> out;
    for (size_t i = 0; i < n; ++i) {
      const auto& commands = CommandTable::slash().commands();
      const SlashCommand& c = commands[i % commands.size()];
      out.push_back({"/" + std::string(c.name), std::string(c.summary), true});
    }
    return out;
  }
};

TEST_F(SlashListTest, LoneSlashShowsEightCommandsAndTheCount) {
  type("/");
  const std::vector<std::string> rows = session->slashRows();
  ASSERT_EQ(rows.size(), 9u);
  // Names padded to the longest visible one ("/copy-image", 11) plus 2.
  EXPECT_EQ(rows[0], selectedRow("/agent       ", "List the workspace's agents, or switch to one"));
  EXPECT_EQ(rows[1], otherRow("/skill       ", "List the skills the agent can use, or use one"));
  EXPECT_EQ(rows[4], otherRow("/copy-image  ",
                              "Copy a picture an answer showed to the clipboard, the last one "
                              "unless told"));
  EXPECT_EQ(rows[7], otherRow("/effort      ", "The model's reasoning effort for this chat"));
  EXPECT_EQ(rows[8], footer("  1 of 30 · ↑↓ · Tab completes · Enter runs · Esc closes"));
  // Skills are left out for "/" alone, even when the cache holds some.
  session->cachedSkills.set({Skill("review-notes", "Review notes", std::nullopt, "w", std::nullopt)});
  EXPECT_EQ(session->slashChoices(std::string("/")).size(), 30u);
  EXPECT_EQ(session->slashChoices(std::string("/r")).back().value, "/review-notes");
}

TEST_F(SlashListTest, WindowFollowsTheSelection) {
  const std::vector<Completion> choices = commandChoices(30);
  struct Row {
    int32_t selected;
    size_t start;
  };
  for (const Row& row : std::vector<Row>{{0, 0}, {4, 0}, {5, 1}, {19, 15}, {28, 22}, {29, 22}}) {
    SCOPED_TRACE(row.selected);
    const std::vector<std::string> rows = session->slashRows(choices, row.selected, "Enter runs");
    ASSERT_EQ(rows.size(), 9u);
    for (size_t i = 0; i < 8; ++i) {
      const std::string& value = choices[row.start + i].value;
      EXPECT_NE(rows[i].find(value), std::string::npos) << rows[i];
      EXPECT_EQ(rows[i].starts_with(ACCENT + "› "),
                row.start + i == static_cast<size_t>(row.selected));
    }
    EXPECT_EQ(rows[8], footer("  " + std::to_string(row.selected + 1) +
                              " of 30 · ↑↓ · Tab completes · Enter runs · Esc closes"));
  }
  // The 20th choice sits in the fifth row.
  EXPECT_TRUE(session->slashRows(choices, 19, "x")[4].starts_with(ACCENT + "› "));
  // A selection outside the list highlights nothing.
  for (const std::string& r : session->slashRows(choices, 40, "x"))
    EXPECT_FALSE(r.starts_with(ACCENT + "› "));
}

TEST_F(SlashListTest, FewChoicesPaddingAndNoDescription) {
  const std::vector<Completion> choices = {
      {"/help", "What there is to type", true},
      {"/review-notes  ", "skill", true},  // trailing blanks do not count
      {"/x", std::nullopt, true},
  };
  const std::vector<std::string> rows = session->slashRows(choices, 1, "Enter sends");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], otherRow("/help          ", "What there is to type"));
  EXPECT_EQ(rows[1], selectedRow("/review-notes  ", "skill"));
  EXPECT_EQ(rows[2], otherRow("/x             ", ""));  // ends after its padded name
  EXPECT_EQ(rows[3], footer("  ↑↓ · Tab completes · Enter sends · Esc closes"));
  // Exactly 8: no count either.
  EXPECT_EQ(session->slashRows(commandChoices(8), 0, "Enter runs").back(),
            footer("  ↑↓ · Tab completes · Enter runs · Esc closes"));
}

TEST_F(SlashListTest, OutsideTextIsPaintedSafe) {
  const std::vector<Completion> choices = {{"/bad" + ESC + "[2J\x07\tx\ny", "skill\x1b]0;x\n", true}};
  for (const std::string& row : session->slashRows(choices, 0, "Enter runs")) {
    const std::string plain = stripAnsi(row);
    for (char c : plain) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << plain;
  }
  EXPECT_NE(session->slashRows(choices, 0, "Enter runs")[0].find("/bad␛[2J␇␉x␊y"),
            std::string::npos);
}

TEST_F(SlashListTest, WhichTextsGetAList) {
  struct Row {
    std::string typed;
    bool list;
  };
  const std::vector<Row> rows = {
      {"/", true},          {"/he", true},     {"/HE", true},      {"/help me", false},
      {"/help ", false},    {"/a/b", false},   {"/he\nx", false},  {"he", false},
      {"", false},          {" /he", false},   {"/he\t", false},   {"/zzz", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(!session->slashChoices(row.typed).empty(), row.list);
    EXPECT_EQ(session->listingTyped.load(), nullptr);
  }
  EXPECT_EQ(session->slashChoices(std::string("/he")).front().value, "/help");
}

TEST_F(SlashListTest, ReaderLineCursorAndDismissal) {
  type("/he", 2);  // the cursor moved left
  EXPECT_TRUE(session->slashChoices(*reader).empty());
  EXPECT_TRUE(session->slashRows().empty());
  type("/he");
  EXPECT_EQ(session->slashChoices(*reader).size(), 1u);
  session->slashDismissed.store(std::make_shared<const std::string>("/he"));
  EXPECT_TRUE(session->slashChoices(*reader).empty());
  type("/hel");
  EXPECT_EQ(session->slashChoices(*reader).size(), 1u);
  reader->line.reset();  // no line being read
  EXPECT_TRUE(session->slashRows().empty());
}

TEST_F(SlashListTest, SelectionIsKeptWithinTheChoices) {
  type("/he");
  session->slashAt.store(7);
  const std::vector<std::string> rows = session->slashRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(session->slashAt.load(), 0);
  EXPECT_TRUE(rows[0].starts_with(ACCENT + "› "));
  session->slashAt.store(-3);
  session->slashRows();
  EXPECT_EQ(session->slashAt.load(), 0);
}

TEST_F(SlashListTest, UnderPromptClipsTheRows) {
  region(true);
  terminal->setSize(30, 30);
  type("/");
  const std::vector<std::string> rows = session->underPrompt();
  ASSERT_EQ(rows.size(), 9u);
  for (const std::string& row : rows) EXPECT_LE(visibleLength(row), 29u);
  EXPECT_NE(stripAnsi(rows[0]).find("…"), std::string::npos);
}

TEST_F(SlashListTest, TabGetsTheSkillsTheListLeavesOut) {
  // Without a listing, the skills source fills the cache (no server here:
  // nothing to propose, and the failure is kept as an empty list).
  EXPECT_EQ(session->completions().complete("/r").size(),
            session->slashChoices(std::string("/r")).size());
  EXPECT_TRUE(session->cachedSkills.peek());
}

TEST(SlashListDumb, ListStartNeedsEscapeSequences) {
  test::EnvGuard noColour{"NO_COLOR", std::string("1")};
  test::TempDir dir;
  for (std::string type : {"dumb", "dumb-color"}) {
    auto terminal = std::make_shared<FakeTerminal>(24, 80, type);
    Interactive session(terminal, std::make_shared<ConfigStore>(dir / "c.json"), Config{},
                        std::make_shared<LumedaClient>("http://127.0.0.1:9"),
                        Interactive::Wanted{}, terminal->clock());
    terminal->press("\x1b[5;1R", 5);
    EXPECT_EQ(session.listStart(), std::nullopt);
    EXPECT_EQ(terminal->written(), "");  // nothing was asked
  }
}

TEST_F(SlashListTest, ListStartAsksTheCursorRow) {
  terminal->press(ESC + "[17;1R", 5);
  EXPECT_EQ(session->listStart(), 17);
}

TEST_F(SlashListTest, DrainSequenceDropsWhatFollowsWithin5Ms) {
  TtyInput& keys = terminal->keys();
  const int64_t start = terminal->now();
  terminal->press("[", 1);
  terminal->press("2", 2);
  terminal->press("~", 3);
  Interactive::drainSequence(keys);
  EXPECT_EQ(terminal->now() - start, 3 + Interactive::DRAIN_MILLIS);
  EXPECT_FALSE(keys.available());
  // A key 6 ms later is no part of it and stays.
  terminal->press("x", 6);
  const int64_t again = terminal->now();
  Interactive::drainSequence(keys);
  EXPECT_EQ(terminal->now() - again, Interactive::DRAIN_MILLIS);
  EXPECT_EQ(keys.read(100), 'x');
  // Nothing pending: 5 ms; end of input ends it at once.
  const int64_t idle = terminal->now();
  Interactive::drainSequence(keys);
  EXPECT_EQ(terminal->now() - idle, Interactive::DRAIN_MILLIS);
  terminal->press("ab");
  terminal->hangUp();
  Interactive::drainSequence(keys);
  EXPECT_EQ(keys.read(10), TtyInput::END);
}

}  // namespace
}  // namespace lumeda
