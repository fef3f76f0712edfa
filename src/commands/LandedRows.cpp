#include "commands/LandedRows.h"

#include "clipboard/Attachments.h"
#include "clipboard/PastedPaths.h"
#include "clipboard/Pasting.h"
#include "clipboard/SessionClipboard.h"
#include "clipboard/ShownPictures.h"
#include "commands/Information.h"
#include "review/ReviewCommand.h"
#include "session/Interactive.h"
#include "turns/Questions.h"
#include "update/SessionUpdate.h"

namespace lumeda {

void LandedRows::information(Dispatch& dispatch, Interactive& session,
                             std::shared_ptr<SessionClipboard> clipboard) {
  dispatch.plug("usage", Dispatch::Handler([&session](const Dispatch::Argument&) {
                  Information::usage(session);
                }));
  dispatch.plug("version", Dispatch::Handler([&session, clipboard](const Dispatch::Argument&) {
                  Information::version(session, *clipboard);
                }));
}

void LandedRows::update(Dispatch& dispatch, Interactive& session) {
  dispatch.plug("update", Dispatch::Handler([&session](const Dispatch::Argument&) {
                  SessionUpdate::update(session);
                }));
}

void LandedRows::review(Dispatch& dispatch, Interactive& session,
                        std::function<void(const std::string&)> turn) {
  dispatch.plug("review", Dispatch::Handler([&session, turn = std::move(turn)](
                                                const Dispatch::Argument& argument) {
                  ReviewCommand::review(ReviewCommand::seamsOf(session, turn), argument);
                }));
  // The branches that Tab offers after "/review ".
  ReviewCommand::plugBranches(session);
}

void LandedRows::answer(Dispatch& dispatch, Interactive& session, Questions& questions) {
  dispatch.plug("answer", Dispatch::Handler([&session, &questions](const Dispatch::Argument&) {
                  questions.answerQuestions(session.conversation(), true);
                }));
}

void LandedRows::pictures(Dispatch& dispatch, Attachments& attachments, Pasting& pasting,
                          ShownPictures& shown) {
  dispatch.plug("attach", Dispatch::attachRow(
                              [&attachments] { attachments.listAttachments(); },
                              [](std::string_view raw) { return PastedPaths::tokens(raw); },
                              [&attachments](const std::vector<std::string>& paths) {
                                attachments.attach(paths);
                              }));
  dispatch.plug("detach", Dispatch::Handler([&attachments](const Dispatch::Argument& argument) {
                  attachments.detach(argument);
                }));
  dispatch.plug("paste", Dispatch::pasteRow([&pasting](const Dispatch::Argument& message) {
                  pasting.pasteToNext(message);
                }));
  dispatch.plug("copy-image", Dispatch::Handler([&shown](const Dispatch::Argument& argument) {
                  shown.copyImage(argument);
                }));
}

}  // namespace lumeda
