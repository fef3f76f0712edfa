#pragma once
// The chat application: the prompt loop and the line reader's widgets over
// an interactive session, and every part the loop drives, owned here as
// members. The session below holds the state they share and the drawing;
// what the loop does with a line (a turn, a command, a file to attach, an
// agent addressed) is an ordinary call on one of these parts.
//
// The members are made in the order they are declared and go in the
// reverse order: the parts that others lend from come first.

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Reach.h"
#include "clipboard/Attachments.h"
#include "clipboard/Pasting.h"
#include "clipboard/SessionClipboard.h"
#include "clipboard/ShownPictures.h"
#include "commands/Commands.h"
#include "commands/InteractiveSwitch.h"
#include "commands/SessionsCommands.h"
#include "goals/InteractiveGoals.h"
#include "session/Interactive.h"
#include "turns/SessionApprovals.h"
#include "turns/Turns.h"
#include "update/UpdateNews.h"
#include "update/UpdateWatch.h"
#include "voice/VoiceMode.h"

namespace lumeda {

class ReaderPictures;

class ChatApp {
 public:
  // Makes every part over `session`, before run() starts; the session must
  // outlive the application.
  explicit ChatApp(Interactive& session);
  // Stops what reaches the session from threads of its own (the followers,
  // the update watch) before any part goes.
  ~ChatApp();
  ChatApp(const ChatApp&) = delete;
  ChatApp& operator=(const ChatApp&) = delete;

  Interactive& session() { return session_; }
  Turns& turns() { return turns_; }
  Commands& commands() { return commands_; }
  Attachments& attachments() { return attachments_; }
  SessionApprovals& approvals() { return *approvals_; }

  // ---- start-up, the prompt loop and close-down ----
  // Starts the session, runs the prompt loop until the person leaves, and
  // closes down, waiting for the door's running commands: 0 after a normal
  // end, 130 when Ctrl+C ended that wait, 1 when the set-up failed with a
  // LumedaException (its line printed on standard output). A failure that
  // ends the loop travels on after the close-down.
  int run();
  // The prompt loop: returns when the person quits or the input ends.
  void loop();
  // Acts on one trimmed line: a slash command, a skill, an unknown
  // command, a line to another agent, pasted paths, or a message; false
  // only for quit.
  bool handleLine(const std::string& line);
  // One message as a turn of the main conversation.
  void turn(const std::string& text);
  // Builds the session's line reader with the Shell's widgets and keys,
  // hands it to the session and gives it.
  std::shared_ptr<ShellLineReader> buildReader();
  // The start-up news of the update check said above the prompt.
  void sayNews(const std::optional<UpdateNews>& news);
  // The lines that show a failure of a line's handling. Anything that is no
  // exception of the program's own (no std::exception) travels on, so it
  // leaves the prompt loop.
  static std::vector<std::string> failureLines(const Theme& theme, std::exception_ptr failure);

  // ---- signals ----
  // The interrupt and window-size signals once run() has taken them over
  // (on the signal thread); false before, when the caller's default applies.
  bool handlesSignals() const { return session_.handlesSignals(); }
  void signalled(int signo);
  // Ends the door's running commands (the terminate, hang-up and quit
  // signals): the poller stops and running commands are killed, their
  // answers given a moment to post.
  void endCommands();

 private:
  // The close-down waits for the door's running commands; Ctrl+C then ends
  // them and the session with 130.
  void waitForCommands();
  // Writing into the viewed session (the prompt loop, in a session view).
  void writeToViewed(const std::string& text);

  Interactive& session_;
  UpdateWatch watch_;
  Attachments attachments_;
  std::shared_ptr<SessionClipboard> clipboard_;
  Pasting pasting_;
  // Pasting's widgets hold the reader's view as long as the reader lives.
  std::unique_ptr<ReaderPictures> pictures_;
  Turns turns_;
  std::shared_ptr<SessionApprovals> approvals_;
  std::shared_ptr<SessionsCommands> sessions_;
  Commands commands_;
  ShownPictures shown_;
  InteractiveSwitch switching_;
  InteractiveGoals goals_;
  VoiceMode voice_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> waitEnded_{false};
  // The command threads reach the approvals and the session only while the
  // application runs; the close-down closes it.
  Reach<ChatApp> reach_{*this};
};

}  // namespace lumeda
