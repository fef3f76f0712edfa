#include "session/Keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SessionFixture.h"

namespace lumeda {
namespace {

TEST(Keys, TheActionTable) {
  const auto& actions = Keys::ACTIONS();
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0].name, "details");
  EXPECT_EQ(actions[0].byDefault, "ctrl+o");
  EXPECT_EQ(actions[0].what, "expand thoughts and tool calls, and fold them again");
  EXPECT_EQ(actions[1].name, "sessions");
  EXPECT_EQ(actions[1].byDefault, "ctrl+t");
  EXPECT_EQ(actions[1].what, "this chat's sessions - its own and its agents'");
  EXPECT_EQ(actions[2].name, "send-now");
  EXPECT_EQ(actions[2].byDefault, "ctrl+s");
  EXPECT_EQ(actions[2].what, "while the agent works, send what you typed into the turn now");
  EXPECT_EQ(Keys::RESERVED, "cdhijlmquz");
}

TEST(Keys, CodeTable) {
  const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
      {"ctrl+o", 15},     {"  CTRL+T ", 20}, {"ctrl+s", 19},   {"ctrl+a", 1},
      {"ctrl+y", 25},     {"Ctrl+G", 7},     {"ctrl+c", {}},   {"ctrl+z", {}},
      {"ctrl+", {}},      {"alt+x", {}},     {"ctrl+oo", {}},  {"ctrl+1", {}},
      {"ctrl + o", {}},   {"", {}},          {"ctrl+é", {}},   {"xctrl+o", {}},
      {"\tctrl+k\n", 11},
  };
  for (char reserved : Keys::RESERVED) {
    SCOPED_TRACE(std::string(1, reserved));
    EXPECT_EQ(Keys::code("ctrl+" + std::string(1, reserved)), std::nullopt);
  }
  for (const auto& [spec, code] : cases) {
    SCOPED_TRACE(spec);
    EXPECT_EQ(Keys::code(spec), code);
  }
}

TEST(Keys, Labels) {
  EXPECT_EQ(Keys::label("ctrl+o"), "Ctrl+O");
  EXPECT_EQ(Keys::label("CTRL+t"), "CTRL+T");
  EXPECT_EQ(Keys::label("alt++x"), "Alt++X");
  EXPECT_EQ(Keys::label("shift+tab"), "Shift+Tab");
  EXPECT_EQ(Keys::label(""), "");
}

TEST(Keys, SpecOf) {
  EXPECT_EQ(Keys::specOf(15), "ctrl+o");
  EXPECT_EQ(Keys::specOf(1), "ctrl+a");
  EXPECT_EQ(Keys::specOf(26), "ctrl+z");
  EXPECT_EQ(Keys::specOf(0), std::nullopt);
  EXPECT_EQ(Keys::specOf(27), std::nullopt);
}

TEST(Keys, SpecFor) {
  EXPECT_EQ(Keys::specFor("details", {}), "ctrl+o");
  EXPECT_EQ(Keys::specFor("details", {{"details", "ctrl+q"}}), "ctrl+o");
  EXPECT_EQ(Keys::specFor("details", {{"details", "ctrl+g"}}), "ctrl+g");
  EXPECT_EQ(Keys::specFor("details", {{"details", "nonsense"}}), "ctrl+o");
  EXPECT_EQ(Keys::specFor("sessions", {{"details", "ctrl+g"}}), "ctrl+t");
  EXPECT_EQ(Keys::specFor("send-now", {{"send-now", " Ctrl+E "}}), " Ctrl+E ");
  EXPECT_THROW(Keys::specFor("nothing", {}), std::logic_error);
}

using KeyNames = test::SessionFixture;

TEST_F(KeyNames, LabelsAndCodesFollowTheConfiguration) {
  EXPECT_EQ(session->keyName("details"), "Ctrl+O");
  EXPECT_EQ(session->keyName("sessions"), "Ctrl+T");
  EXPECT_EQ(session->keyName("send-now"), "Ctrl+S");
  EXPECT_EQ(session->keyOf("details"), 15);
  Config config;
  config.keys = TextMap{{"details", "ctrl+g"}, {"sessions", "ctrl+c"}, {"send-now", "CTRL+E"}};
  session->setConfig(config);
  EXPECT_EQ(session->keyName("details"), "Ctrl+G");
  EXPECT_EQ(session->keyOf("details"), 7);
  EXPECT_EQ(session->keyName("sessions"), "Ctrl+T");
  EXPECT_EQ(session->keyOf("sessions"), 20);
  EXPECT_EQ(session->keyName("send-now"), "CTRL+E");
  EXPECT_EQ(session->keyOf("send-now"), 5);
}

TEST_F(KeyNames, TheHintRow) {
  EXPECT_EQ(session->shortcuts(),
            "/help · Ctrl+O details · Ctrl+T sessions · Shift+Tab mode · Ctrl+V paste · "
            "Ctrl+C stop · Ctrl+D quit");
  session->setPasteKey("Alt+V");
  Config config;
  config.keys = TextMap{{"sessions", "ctrl+y"}};
  session->setConfig(config);
  EXPECT_EQ(session->shortcuts(),
            "/help · Ctrl+O details · Ctrl+Y sessions · Shift+Tab mode · Alt+V paste · "
            "Ctrl+C stop · Ctrl+D quit");
}

TEST(KeyHints, PaintedMuted) {
  test::EnvGuard colour{"NO_COLOR", std::nullopt};
  test::EnvGuard term{"COLORTERM", std::string("truecolor")};
  test::TempDir dir;
  auto terminal = std::make_shared<FakeTerminal>();
  auto store = std::make_shared<ConfigStore>(dir / "lumeda-shell.json");
  Interactive session(terminal, store, Config{}, std::make_shared<LumedaClient>("http://127.0.0.1:9"),
                      {}, terminal->clock());
  const std::string row = session.shortcuts();
  EXPECT_EQ(row, session.theme().muted(
                     "/help · Ctrl+O details · Ctrl+T sessions · Shift+Tab mode · Ctrl+V paste · "
                     "Ctrl+C stop · Ctrl+D quit"));
  EXPECT_NE(row.find("\x1b["), std::string::npos);
}

}  // namespace
}  // namespace lumeda
