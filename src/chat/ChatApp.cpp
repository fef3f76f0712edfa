#include "chat/ChatApp.h"

#include "base/Text.h"
#include "base/Version.h"
#include "chat/ReaderPictures.h"
#include "review/ReviewCommand.h"
#include "update/SessionUpdate.h"

namespace lumeda {

ChatApp::ChatApp(Interactive& session)
    : session_(session),
      watch_(session.sharedStore()),
      attachments_(session),
      clipboard_(std::make_shared<SessionClipboard>()),
      pasting_(session, attachments_, clipboard_, [this](const std::string& message) { turn(message); }),
      turns_(session),
      approvals_(SessionApprovals::make(session, turns_)),
      sessions_(SessionsCommands::make(session)),
      commands_(session, [this] { return turns_.detailsHint(); }),
      shown_(session, clipboard_),
      switching_(session, [this](const std::string& text) { turn(text); }),
      goals_(session, turns_),
      voice_(session, turns_) {
  session_.setPasteKey(Pasting::pasteKey());
  sessions_->plug(session_);
  commands_.plugHooks();
  // The branches that Tab offers after "/review ".
  ReviewCommand::plugBranches(session_);

  CommandParts& parts = commands_.parts();
  parts.turns = &turns_;
  parts.clipboard = clipboard_.get();
  parts.attachments = &attachments_;
  parts.pasting = &pasting_;
  parts.questions = approvals_->questions.get();
  parts.sessions = sessions_.get();
  parts.shown = &shown_;
  parts.switching = &switching_;
  parts.goals = &goals_;
  parts.voice = &voice_;

  // What a turn hands on to the parts above it when it ends or is interrupted.
  TurnSeams& seams = turns_.seams();
  seams.command = [this](const Slash& slash) { commands_.command(slash); };
  seams.sessionsByKey = [this] { sessions_->list->sessionsByKey(); };
  seams.checkGoal = [this] { goals_.checkGoal(); };
  seams.notePictures = [this](const TurnRenderer& renderer) { shown_.notePictures(renderer); };
  seams.stopReading = [this] { voice_.stopReading(); };
}

ChatApp::~ChatApp() {
  // The followers and the watch's threads reach the session: they end
  // before anything of it goes.
  try {
    sessions_->close();
  } catch (...) {
    // Stopping is best effort: the watch still stops.
  }
  try {
    watch_.stop();
  } catch (...) {
  }
}

void ChatApp::sayNews(const std::optional<UpdateNews>& news) {
  if (!news) return;
  const Theme& t = session_.theme();
  if (news->withdrawn) {
    session_.say(t.warning("This version, " + Version::VERSION() + ", was withdrawn: " +
                           Text::safe(*news->withdrawn)) +
                 t.muted(" · /update"));
  }
  if (news->newer) {
    session_.say(t.muted("Lumeda Shell ") + t.accent(Text::safe(*news->newer)) +
                 t.muted(" is out - ") + t.accent("/update") + t.muted(" to install it."));
  }
}

}  // namespace lumeda
