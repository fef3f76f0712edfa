#pragma once
// The hand-over of local-command approvals between the command threads and
// the one thread serving the person: the queue, the wake-up of the line
// reader, the approval box with its choices row, editing the proposed allow
// rule and keeping it in the configuration.
//
// The command threads can outlive the session (a job still running when the
// session closes), so they reach it only through a link that close-down
// cuts: after `closeApprovals` every request is declined at once and no
// thread but the session's own touches it.

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "localcmd/Approval.h"
#include "localcmd/ApprovalChoice.h"
#include "localcmd/Approver.h"
#include "localcmd/Decision.h"
#include "localcmd/RunRequest.h"
#include "session/Pending.h"
#include "session/ShellLineReader.h"

namespace lumeda {

class Interactive;

// The session as the command threads may reach it: gone once it closes.
struct SessionLink {
  explicit SessionLink(Interactive& session) : session(&session) {}
  std::shared_mutex lock;
  // Cleared (under the lock, exclusively) by close-down.
  Interactive* session;
};

class Approvals : public Approver, public std::enable_shared_from_this<Approvals> {
 public:
  // Key waits of the choices row.
  static constexpr int64_t KEY_MILLIS = 100;
  static constexpr int64_t ESC_PEEK_MILLIS = 40;
  static constexpr int64_t SEQUENCE_MILLIS = 10;

  explicit Approvals(Interactive& session);
  Approvals(std::shared_ptr<SessionLink> link, Interactive& session);

  // Command thread: queues the request, wakes the prompt when the main
  // thread waits for a line, and waits without limit for the answer.
  Approval approve(const RunRequest& request, const Decision& decision);
  Approval ask(const RunRequest& request, const Decision& decision) override {
    return approve(request, decision);
  }

  // Main thread: answers every queued request, in raw mode.
  void drainApprovals();
  // Close-down, before the poller stops: declines whatever waits and every
  // later request, and cuts the command threads' way to the session.
  void closeApprovals();
  bool closed() const;

  // Answers one request: the box, the choice, the rule, the outcome line.
  // The waiting command thread is released on every way out, Declined
  // unless a choice was made.
  void ask(const std::shared_ptr<const Pending>& pending);
  // The key loop of the choices row.
  ApprovalChoice select();
  // The allow rule to keep for `command`, or none.
  std::optional<std::string> editPattern(const std::string& command);
  // Command thread: appends the rule to the allow list, gives the handler a
  // policy over the new rules, and gives the configuration file's path.
  std::string keepRule(const std::string& pattern);

  // ---- what other parts plug in ----
  // One line read with the session's line reader at `prompt`, pre-filled.
  using ReadLine = std::function<ShellLineReader::Read(const std::string& prompt,
                                                       const std::optional<std::string>& prefill)>;
  ReadLine readLine;
  // The rows under the live region while the agent works (none by default).
  std::function<std::vector<std::string>()> below;
  // Ends the line read waiting at the prompt (the line reader's interrupt).
  std::function<void()> wakeReader;

  const std::shared_ptr<SessionLink>& link() const { return link_; }

 private:
  void drawChoices(ApprovalChoice selected, bool inRegion);
  void clearChoices(bool inRegion);
  // Declines every request still queued.
  void declineQueued();

  const std::shared_ptr<SessionLink> link_;
  Interactive& session_;
};

}  // namespace lumeda
