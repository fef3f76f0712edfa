#include "turns/SessionApprovals.h"

#include "session/Interactive.h"
#include "turns/Turns.h"

namespace lumeda {

std::shared_ptr<SessionApprovals> SessionApprovals::make(Interactive& session) {
  auto parts = std::make_shared<SessionApprovals>();
  parts->approvals = std::make_shared<Approvals>(session);
  parts->report = std::make_shared<SessionReport>(parts->approvals->link());
  parts->questions = std::make_shared<Questions>(session);
  parts->follow = std::make_shared<Follow>(session);
  Follow& follow = *parts->follow;
  Approvals& approvals = *parts->approvals;
  // Approvals in the key loop of a followed chat or session.
  follow.services().ask = [&approvals](const std::shared_ptr<const Pending>& pending) {
    approvals.ask(pending);
  };
  parts->questions->followWake = [&follow](const std::string& chatId,
                                           const std::shared_ptr<Conversation>& conversation) {
    follow.followWake(chatId, conversation);
  };
  return parts;
}

void SessionApprovals::lend(Turns& turns) {
  std::shared_ptr<Approvals> a = approvals;
  std::shared_ptr<Questions> q = questions;
  turns.seams().ask = [a](const std::shared_ptr<const Pending>& pending) { a->ask(pending); };
  turns.seams().answerQuestions = [q](const std::shared_ptr<Conversation>& conversation,
                                      bool askedFor) { q->answerQuestions(conversation, askedFor); };
  approvals->below = [&turns] { return turns.below(); };
  Follow::Services& s = follow->services();
  s.keysDuringTurn = [&turns] { turns.keysDuringTurn(); };
  s.tickTurn = [&turns] { turns.tickTurn(); };
  s.followLive = [&turns] { turns.followLive(); };
  s.detailsHint = [&turns] { return turns.detailsHint(); };
  s.below = [&turns] { return turns.below(); };
  s.output = [&turns] { return turns.output(); };
  s.interruptTurn = [&turns] { turns.interruptTurn(); };
}

}  // namespace lumeda
