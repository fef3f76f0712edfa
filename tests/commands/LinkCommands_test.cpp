// /open and the web-page commands on a fake session: listing, choosing and
// opening links of the last answer, the refusals, and the pages' addresses.

#include "commands/LinkCommands.h"

#include <gtest/gtest.h>

#include "FakeSession.h"
#include "Turns.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using test::refusal;
using Lines = std::vector<std::string>;
using test::FakeSession;
using test::FedTurn;

struct LinksFixture : ::testing::Test {
  FakeSession session;
  LinkCommands links{session};
  std::unique_ptr<FedTurn> turn;

  // The answer of the "commands" scenario: a titled link, a bare address
  // said twice, a script address and a server path.
  void answerWithFour() {
    turn = std::make_unique<FedTurn>(session.theme(), session.links());
    turn->chunk("See [docs](https://example.test/docs) and https://example.test/a.\n")
        .chunk("Again https://example.test/a, then [run](javascript:alert) and [x](/files/x).\n");
    turn->renderer->flush();
    session.turn = turn->renderer;
  }
};

TEST_F(LinksFixture, NoLastTurnOrNoLinks) {
  EXPECT_EQ(refusal([&] { links.open(std::nullopt); }), "The last answer had no links.");
  turn = std::make_unique<FedTurn>(session.theme(), session.links());
  turn->chunk("Nothing to follow here.\n");
  session.turn = turn->renderer;
  EXPECT_EQ(refusal([&] { links.open("1"); }), "The last answer had no links.");
  EXPECT_TRUE(session.opened.empty());
}

TEST_F(LinksFixture, SeveralLinksAreListedOnceEach) {
  answerWithFour();
  for (const std::optional<std::string>& argument :
       {std::optional<std::string>(), std::optional<std::string>("docs")}) {
    session.said.clear();
    links.open(argument);
    EXPECT_EQ(session.lines(),
              (Lines{"  1. docs https://example.test/docs", "  2. https://example.test/a",
                     "  3. run javascript:alert", "  4. x http://127.0.0.1:9/files/x",
                     "/open <n> opens one."}));
  }
  EXPECT_TRUE(session.opened.empty());
}

TEST_F(LinksFixture, ANumberOpensThatLink) {
  answerWithFour();
  links.open("4");
  links.open(" +1 ");
  EXPECT_EQ(session.opened, (Lines{"http://127.0.0.1:9/files/x", "https://example.test/docs"}));
  EXPECT_EQ(session.lines(),
            (Lines{"Opened http://127.0.0.1:9/files/x", "Opened https://example.test/docs"}));
  for (const std::string n : {"9", "0", "-1"}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(refusal([&] { links.open(n); }),
              "There is no link " + n + "; the last answer had 4.");
  }
}

TEST_F(LinksFixture, OneLinkOpensWithoutAList) {
  turn = std::make_unique<FedTurn>(session.theme(), session.links());
  turn->chunk("Only <https://example.test/one>.\n");
  turn->renderer->flush();
  session.turn = turn->renderer;
  links.open(std::nullopt);
  links.open("not a number");
  EXPECT_EQ(session.opened, (Lines{"https://example.test/one", "https://example.test/one"}));
}

TEST_F(LinksFixture, AnAddressTheOpenerRefusesEndsInOneFullStop) {
  answerWithFour();
  session.realOpener = true;  // refuses anything but http, https and file before starting anything
  const std::string message = refusal([&] { links.open("3"); });
  EXPECT_TRUE(message.starts_with("Could not open it: ")) << message;
  EXPECT_TRUE(message.ends_with(". The address: javascript:alert")) << message;
  EXPECT_EQ(message.find(".."), std::string::npos) << message;
  EXPECT_TRUE(session.opened.empty());

  session.realOpener = false;
  session.openFails = "No opener: xdg-open was not found.";
  EXPECT_EQ(refusal([&] { links.open("1"); }),
            "Could not open it: No opener: xdg-open was not found. The address: "
            "https://example.test/docs");
}

TEST_F(LinksFixture, OutsideTextIsMadeSafe) {
  turn = std::make_unique<FedTurn>(session.theme(), session.links());
  turn->chunk("[a\x1b[2Jb](https://example.test/1) and [c](https://example.test/2)\n");
  turn->renderer->flush();
  session.turn = turn->renderer;
  links.open(std::nullopt);
  for (const std::string& line : session.lines())
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
}

TEST_F(LinksFixture, WebChatNeedsAChat) {
  auto main = session.converse();
  EXPECT_EQ(refusal([&] { links.webChat(); }),
            "There is no chat yet: it starts with your first message.");
  main->resume(Chat("c7", "w1", "Plans", "a1", "Ada", std::nullopt, 0, 0, 0, "DEFAULT",
                    std::nullopt, std::nullopt));
  links.webChat();
  EXPECT_EQ(session.opened, Lines{"http://127.0.0.1:9/chat/c7"});
  session.openFails = "No opener.";
  links.webChat();
  EXPECT_EQ(session.lines(), (Lines{"Opened this chat in the browser: http://127.0.0.1:9/chat/c7",
                                    "Open this chat in the browser: http://127.0.0.1:9/chat/c7"}));
}

TEST_F(LinksFixture, WebSessionOfTheViewedOrTheMainSession) {
  auto main = session.converse();
  EXPECT_EQ(refusal([&] { links.webSession(); }),
            "There is no session yet: it starts with your first message.");
  session.viewing = std::make_shared<const Subagent>("s9", "Bo\x1b", "Looks", true, 1, 0, 0,
                                                     std::nullopt, false);
  links.webSession();
  session.viewing = nullptr;
  main->resume(Chat("c7", "w1", "Plans", "a1", "Ada", std::nullopt, 0, 0, 0, "DEFAULT", "s1",
                    std::nullopt));
  links.webSession();
  EXPECT_EQ(session.lines(),
            (Lines{"Opened Bo\u241b's session log in the browser: "
                   "http://127.0.0.1:9/workspace/w1/sessions/s9",
                   "Opened this conversation's session log in the browser: "
                   "http://127.0.0.1:9/workspace/w1/sessions/s1"}));
}

TEST_F(LinksFixture, WebAgentSettingsNeedsAnAgent) {
  session.main = std::make_shared<Conversation>(session.api(), Workspace("w1", "Home", std::nullopt),
                                                std::nullopt, "auto");
  EXPECT_EQ(refusal([&] { links.webAgentSettings(); }),
            "No agent is chosen in this chat yet: /agent picks one.");
  session.converse();
  links.webAgentSettings();
  EXPECT_EQ(session.lines(), Lines{"Opened Ada's settings in the browser: "
                                   "http://127.0.0.1:9/workspace/w1/agents/a1/settings"});
}

}  // namespace
}  // namespace lumeda
