#include "cli/ChatWiring.h"

#include "cli/ReaderPictures.h"
#include "clipboard/Attachments.h"
#include "clipboard/PastedPaths.h"
#include "clipboard/Pasting.h"
#include "clipboard/SessionClipboard.h"
#include "clipboard/ShownPictures.h"
#include "commands/Commands.h"
#include "commands/InteractiveSwitch.h"
#include "commands/SessionsCommands.h"
#include "commands/Skills.h"
#include "goals/InteractiveGoals.h"
#include "review/ReviewCommand.h"
#include "session/Interactive.h"
#include "turns/SessionApprovals.h"
#include "turns/Turns.h"
#include "update/SessionUpdate.h"
#include "update/UpdateWatch.h"
#include "voice/VoiceMode.h"

namespace lumeda {

namespace {

// The start-up news and the hourly check of the release site.
void plugUpdates(ChatWiring& wiring) {
  Interactive& session = wiring.session();
  auto watch = std::make_shared<UpdateWatch>(session.sharedStore());
  UpdateWatch& w = wiring.keep(watch);
  session.hooks().startingNews = [&session, &w]() -> std::optional<Interactive::StartingNews> {
    std::optional<UpdateNews> news = SessionUpdate::startingNews(session, w);
    if (!news) return std::nullopt;
    return Interactive::StartingNews{news->newer, news->withdrawn};
  };
  session.hooks().lookForUpdate = [&session, &w] { SessionUpdate::lookForUpdate(session, w); };
  // The watch's threads reach the session: they end before it goes.
  wiring.atEnd([&w] { w.stop(); });
}

// What the picture commands work on.
struct PictureParts {
  Attachments& attachments;
  Pasting& pasting;
  std::shared_ptr<SessionClipboard> clipboard;
};

// Files and pictures for the next message: the chips of the input line,
// pasted paths, attaching.
PictureParts plugAttachments(ChatWiring& wiring) {
  Interactive& session = wiring.session();
  Attachments& attachments = wiring.keep(std::make_shared<Attachments>(session));
  session.hooks().takeChips = [&attachments](const std::string& line) {
    ImageChips::Taken taken = attachments.chips().take(line);
    return Interactive::TakenChips{std::move(taken.text), std::move(taken.pictures),
                                   std::move(taken.dropped)};
  };
  session.hooks().pastedPaths = [](const std::string& line) { return PastedPaths::detect(line); };
  session.hooks().attach = [&attachments](const std::vector<std::string>& paths) {
    attachments.attach(paths);
  };

  // The paste key, Backspace over a chip and pasted pictures in the line.
  auto clipboard = std::make_shared<SessionClipboard>();
  wiring.keep(clipboard);
  Pasting& pasting = wiring.keep(std::make_shared<Pasting>(
      session, attachments, clipboard, [&session](const std::string& message) { session.turn(message); }));
  auto pictures = std::make_shared<std::unique_ptr<ReaderPictures>>();
  wiring.keep(pictures);
  session.hooks().bindPictures = [&pasting, pictures](ShellLineReader& reader) {
    // Pasting's widgets hold the reader's view as long as the reader lives.
    *pictures = std::make_unique<ReaderPictures>(reader);
    pasting.bindPictures(**pictures);
  };
  return PictureParts{attachments, pasting, clipboard};
}

// The turn driver: a message's turn with its keys, interrupting it, lines
// addressed to another agent and their side conversations. Its seams reach
// the session's own hooks as they stand when called, so later plugs count.
Turns& plugTurns(ChatWiring& wiring) {
  Interactive& session = wiring.session();
  Turns& turns = wiring.keep(std::make_shared<Turns>(session));
  turns.plug();
  Interactive::Hooks& hooks = session.hooks();
  hooks.turn = [&turns](const std::string& text) { turns.turn(text); };
  hooks.interruptTurn = [&turns] { turns.interruptTurn(); };
  hooks.addressed = [&turns](const std::string& line) { return turns.addressed(line); };
  hooks.side = [&turns](const Agent& agent, const std::string& text) { turns.side(agent, text); };
  turns.seams().command = [&session](const Slash& slash) {
    if (session.hooks().command) session.hooks().command(slash);
  };
  turns.seams().sessionsByKey = [&session] {
    if (session.hooks().sessionsByKey) session.hooks().sessionsByKey();
  };
  return turns;
}

// A slash line naming a skill becomes the skill's message.
void plugSkills(ChatWiring& wiring) {
  Interactive& session = wiring.session();
  session.hooks().skillCommand = [&session](const std::string& line) {
    return Skills::skillCommand(session, line);
  };
}

// The session list, the followed session and /subagents; the followers
// reach the session, so they stop before it goes.
SessionsCommands& plugSessions(ChatWiring& wiring) {
  Interactive& session = wiring.session();
  SessionsCommands& sessions = wiring.keep(SessionsCommands::make(session));
  sessions.plug(session);
  session.hooks().sessionsByKey = [&sessions] { sessions.list->sessionsByKey(); };
  wiring.atEnd([&sessions] { sessions.close(); });
  return sessions;
}

// /goal's part, and the look after every turn in the main chat whether a
// running goal moved on.
void plugGoals(ChatWiring& wiring, Turns& turns, CommandParts& parts) {
  InteractiveGoals& goals =
      wiring.keep(std::make_shared<InteractiveGoals>(wiring.session(), turns));
  parts.goals = &goals;
  turns.seams().checkGoal = [&goals] { goals.checkGoal(); };
}

// The slash commands: the parts their rows work on, Shift+Tab's mode
// switch, the mode in the status row and the effort levels.
Commands& plugCommands(ChatWiring& wiring, Turns& turns, PictureParts pictures,
                       SessionsCommands& sessions, Questions& questions) {
  Interactive& session = wiring.session();
  Commands& commands =
      wiring.keep(std::make_shared<Commands>(session, [&turns] { return turns.detailsHint(); }));
  commands.plugHooks();
  CommandParts& parts = commands.parts();
  parts.clipboard = pictures.clipboard.get();
  parts.attachments = &pictures.attachments;
  parts.pasting = &pictures.pasting;
  parts.questions = &questions;
  parts.sessions = &sessions;
  // The branches that Tab offers after "/review ".
  ReviewCommand::plugBranches(session);
  ShownPictures& shown =
      wiring.keep(std::make_shared<ShownPictures>(session, pictures.clipboard));
  parts.shown = &shown;
  // The pictures an answer showed, for /copy-image.
  turns.seams().notePictures = [&shown](const TurnRenderer& renderer) {
    shown.notePictures(renderer);
  };
  auto turn = [&session](const std::string& text) { session.turn(text); };
  parts.switching = &wiring.keep(std::make_shared<InteractiveSwitch>(session, turn));
  plugGoals(wiring, turns, parts);
  session.hooks().command = [&commands](const Slash& slash) { commands.command(slash); };
  return commands;
}

// Voice mode's part, and the turn's interrupt stopping the reading aloud.
// Nothing of the sound library is loaded until /voice needs it.
void plugVoice(ChatWiring& wiring, Turns& turns, CommandParts& parts) {
  Interactive& session = wiring.session();
  VoiceMode& voice = wiring.keep(std::make_shared<VoiceMode>(session, turns));
  turns.seams().stopReading = [&voice] { voice.stopReading(); };
  parts.voice = &voice;
}

// Approvals of local commands, their reports, open questions, and the
// followers of woken chats and viewed sessions.
SessionApprovals& plugApprovals(ChatWiring& wiring, Turns& turns) {
  Interactive& session = wiring.session();
  std::shared_ptr<SessionApprovals> parts = SessionApprovals::plug(session);
  parts->lend(turns);
  return wiring.keep(parts);
}

}  // namespace

ChatWiring::ChatWiring(Interactive& session) : session_(session) {
  plugUpdates(*this);
  PictureParts parts = plugAttachments(*this);
  Turns& turns = plugTurns(*this);
  SessionApprovals& approvals = plugApprovals(*this, turns);
  plugSkills(*this);
  SessionsCommands& sessions = plugSessions(*this);
  Commands& commands = plugCommands(*this, turns, parts, sessions, *approvals.questions);
  plugVoice(*this, turns, commands.parts());
}

ChatWiring::~ChatWiring() {
  for (auto stop = stops_.rbegin(); stop != stops_.rend(); ++stop) {
    try {
      (*stop)();
    } catch (...) {
      // Stopping is best effort: the others still stop.
    }
  }
  while (!kept_.empty()) kept_.pop_back();
}

}  // namespace lumeda
