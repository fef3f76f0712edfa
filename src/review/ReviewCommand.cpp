#include "review/ReviewCommand.h"

#include "base/Text.h"
#include "client/Conversation.h"
#include "render/Links.h"
#include "render/Theme.h"
#include "render/TurnRenderer.h"
#include "review/Review.h"
#include "session/Interactive.h"
#include "turns/Turns.h"

namespace lumeda {

namespace {

// The skill marker of the main conversation's workspace, if it has one.
std::optional<std::string> markerOf(Interactive& session) {
  std::shared_ptr<Conversation> conversation = session.conversation();
  if (!conversation) return std::nullopt;
  return conversation->workspace().commandMarker();
}

// The text of the last turn's answer as it arrived; "" when none.
std::string lastAnswer(const Interactive& session) {
  return session.lastTurn ? std::string(session.lastTurn->answer()) : std::string();
}

}  // namespace

void ReviewCommand::review(Interactive& session, Turns& turns,
                           const std::optional<std::string>& argument, const GitLimits& gitLimits) {
  ReviewRequest request = Review::parse(argument);
  ReviewDiff diff = Review::gather(request, session.cwd(), gitLimits);
  const Theme& theme = session.theme();

  size_t n = diff.files.size();
  session.say(theme.muted("Reviewing " + Text::safe(diff.description) + ": " + std::to_string(n) +
                          " file" + (n == 1 ? "" : "s") + ", " +
                          Review::grouped(Text::utf16Length(diff.diff)) + " characters."));
  if (diff.cut) session.say(theme.warning(Text::safe(*diff.cut)));

  std::optional<std::string> skillCall;
  if (std::optional<std::string> marker = markerOf(session)) {
    if (std::optional<Skill> skill = Review::skillFor(session.skillsCached())) {
      skillCall = *marker + skill->key();
      session.say(theme.muted("With the skill ") + theme.accent(Text::safe(*skillCall)));
    }
  }

  turns.turn(Review::message(diff, skillCall));
  std::vector<Finding> findings = Review::findings(lastAnswer(session));
  for (const std::string& line : Review::render(findings, diff.root, theme, session.links())) {
    session.say(line);
  }
  if (request.fix && !findings.empty()) turns.turn(Review::fixMessage);
}

void ReviewCommand::plugBranches(Interactive& session) {
  session.sourceHooks.branches = [cwd = session.cwd()] { return Review::branches(cwd); };
}

}  // namespace lumeda
