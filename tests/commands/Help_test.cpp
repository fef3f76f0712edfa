// /help: the whole text on a terminal without colours, the keys in force,
// the paste key's row, the skill hint, and the styling where colours show.

#include "commands/Help.h"

#include <gtest/gtest.h>

#include "FakeSession.h"

namespace lumeda {
namespace {

using Lines = std::vector<std::string>;
using test::FakeSession;

const Lines COMMANDS = {
    "Commands",
    "  /agent [name]  List the workspace's agents, or switch to one",
    "  /skill [key] [message]  List the skills the agent can use, or use one",
    "  /attach [paths]  Attach files to the next message, or list what is attached",
    "  /detach <n|all>  Take an attachment off",
    "  /copy-image [n|list]  Copy a picture an answer showed to the clipboard, the last one "
    "unless told",
    "  /open <n>  Open a link of the last answer in the browser",
    "  /thinking [collapsed|expanded|hidden]  The last turn in full - thinking and tool calls "
    "(also Ctrl+O) - or set how thinking is shown",
    "  /effort [level|default]  The model's reasoning effort for this chat",
    "  /subagents [n]  The agents this conversation asked, or read one",
    "  /sessions  Every session of this chat - its own and its agents' - and read one here "
    "(Ctrl+T)",
    "  /review [--fix] [branch|path]  Review the uncommitted changes, a branch, or a path",
    "  /goal <what> until <condition> [max <n>] [reviewer <model>] | stop  Work at a goal, "
    "judged each iteration, until it is met",
    "  /answer  Answer what the agent asked, where a question was left open",
    "  /voice [headphones]  Talk instead of typing: it listens, answers, and reads the answer "
    "aloud",
    "  /usage  Tokens in, out and cached, and the cost, of this chat",
    "  /resume [number]  Pick up an earlier chat in this workspace",
    "  /clear  Start a new conversation",
    "  /workspace [name]  List workspaces, or switch to one",
    "  /mode [auto|ask|plan]  Cycle or set the mode (also Shift+Tab)",
    "  /theme [<name> #rrggbb|reset]  Choose a colour and change it, or set one directly",
    "  /config [<shortcut> ctrl+<letter>|default]  The shortcuts: choose one and press its new "
    "key, or set one directly",
    "  /rules  Show the rules for local commands",
    "  /lmda-web-chat  Open this chat in Lumeda in the browser",
    "  /lmda-web-session  Open this conversation's session log in the browser",
    "  /lmda-web-agent-settings  Open the agent's settings in the browser",
    "  /paste [message]  Attach the picture on the clipboard - and send it with the message, if "
    "there is one",
    "  /update  Install the newest Lumeda Shell, checked against Lumeda's release key",
    "  /version  This Shell's version, the server it is talking to, and the clipboard it uses",
    "  /help  What there is to type",
    "  /quit  Leave (also Ctrl+D)",
    "  @agent <message>  Ask another agent, in a side conversation, without switching",
    "",
};

Lines keys(const std::string& sendNow, const std::string& details, const std::string& sessions,
           const std::string& paste) {
  return {"Keys",
          "  Enter  send - while the agent works, queue it for when the turn ends",
          "  " + sendNow + " while the agent works  send it now: the agent reads it at its next step",
          "  Alt+Enter, Shift+Enter, or \\ at the end  a new line",
          "  Tab  complete commands, agents, workspaces, skills and files",
          "  Shift+Tab  switch mode: auto, ask, plan",
          "  " + details + "  expand thoughts and tool calls, and fold them again",
          "  " + sessions + "  this chat's sessions - its own and its agents'",
          "  " + paste +
              "  paste: a picture on the clipboard is attached to the next message, as a chip "
              "Backspace takes out",
          "  Ctrl+L  clear the screen",
          "  Ctrl+C / Esc  interrupt the answer (twice: stop waiting)",
          "  Ctrl+D  quit",
          "Paste or drop a file path on its own to attach it."};
}

Lines joined(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(HelpTest, TheWholeTextWithoutColours) {
  FakeSession session;
  session.converse();
  Help::help(session);
  EXPECT_EQ(session.lines(),
            joined(COMMANDS, keys("Ctrl+S", "Ctrl+O", "Ctrl+T", "Ctrl+V (or Alt+V)")));
}

TEST(HelpTest, KeysInForceThePasteKeyAndTheSkillHint) {
  FakeSession session;
  session.converse("auto", "#");
  session.paste = "Alt+V";
  Config keyed = Config().copy([](Config& c) {
    c.keys.put("send-now", "ctrl+g");
    c.keys.put("details", "ctrl+k");
  });
  session.setConfig(keyed);
  Lines want = joined(COMMANDS, keys("Ctrl+G", "Ctrl+K", "Ctrl+T",
                                     "Alt+V (Ctrl+V is the terminal's own paste here)"));
  want.push_back("Skills: start a message with /key, or write #key anywhere in one; /skill lists them.");
  EXPECT_EQ(Help::lines(session), want);
}

TEST(HelpTest, ColoursWhereTheTerminalShowsThem) {
  FakeSession session(ColourDepth::TRUE);
  session.converse();
  const Theme& t = session.theme();
  const Lines lines = Help::lines(session);
  EXPECT_EQ(lines[0], t.bold("Commands"));
  EXPECT_EQ(lines[1], "  " + t.accent("/agent") + " " + t.muted("[name]") + "  " +
                          t.muted("List the workspace's agents, or switch to one"));
  EXPECT_EQ(lines[17], "  " + t.accent("/clear") + "  " + t.muted("Start a new conversation"));
  EXPECT_EQ(lines[37], "  " + t.accent("Tab") + "  " +
                           t.muted("complete commands, agents, workspaces, skills and files"));
}

}  // namespace
}  // namespace lumeda
