#include "turns/SessionApprovals.h"

#include "session/Interactive.h"
#include "turns/Turns.h"

namespace lumeda {

std::shared_ptr<SessionApprovals> SessionApprovals::make(Interactive& session, Turns& turns) {
  auto parts = std::make_shared<SessionApprovals>();
  parts->approvals = std::make_shared<Approvals>(session);
  parts->report = std::make_shared<SessionReport>(parts->approvals->link());
  parts->questions = std::make_shared<Questions>(session);
  parts->follow = std::make_shared<Follow>(session, turns);
  std::shared_ptr<Follow> follow = parts->follow;
  parts->questions->followWake = [follow](const std::string& chatId,
                                          const std::shared_ptr<Conversation>& conversation) {
    follow->followWake(chatId, conversation);
  };
  parts->approvals->below = [&turns] { return turns.below(); };
  turns.answerWith(parts->approvals, parts->questions);
  return parts;
}

}  // namespace lumeda
