#include "review/ReviewCommand.h"

#include "base/Text.h"
#include "client/Conversation.h"
#include "render/Links.h"
#include "render/Theme.h"
#include "render/TurnRenderer.h"
#include "review/Review.h"
#include "session/Interactive.h"

namespace lumeda {

void ReviewCommand::review(const Seams& seams, const std::optional<std::string>& argument) {
  ReviewRequest request = Review::parse(argument);
  ReviewDiff diff = Review::gather(request, seams.cwd, seams.gitLimits);

  size_t n = diff.files.size();
  seams.say(seams.theme.muted("Reviewing " + Text::safe(diff.description) + ": " +
                              std::to_string(n) + " file" + (n == 1 ? "" : "s") + ", " +
                              Review::grouped(Text::utf16Length(diff.diff)) + " characters."));
  if (diff.cut) seams.say(seams.theme.warning(Text::safe(*diff.cut)));

  std::optional<std::string> skillCall;
  if (std::optional<std::string> marker = seams.marker()) {
    if (std::optional<Skill> skill = Review::skillFor(seams.skills())) {
      skillCall = *marker + skill->key();
      seams.say(seams.theme.muted("With the skill ") + seams.theme.accent(Text::safe(*skillCall)));
    }
  }

  seams.turn(Review::message(diff, skillCall));
  std::vector<Finding> findings = Review::findings(seams.lastAnswer());
  for (const std::string& line : Review::render(findings, diff.root, seams.theme, seams.links)) {
    seams.say(line);
  }
  if (request.fix && !findings.empty()) seams.turn(Review::fixMessage);
}

ReviewCommand::Seams ReviewCommand::seamsOf(Interactive& session,
                                            std::function<void(const std::string&)> turn) {
  Interactive* s = &session;
  return Seams{
      session.cwd(),
      session.theme(),
      session.links(),
      [s](const std::string& line) { s->say(line); },
      [s]() -> std::optional<std::string> {
        std::shared_ptr<Conversation> conversation = s->conversation();
        if (!conversation) return std::nullopt;
        return conversation->workspace().commandMarker();
      },
      [s] { return s->skillsCached(); },
      std::move(turn),
      [s] { return s->lastTurn ? std::string(s->lastTurn->answer()) : std::string(); },
  };
}

void ReviewCommand::plugBranches(Interactive& session) {
  session.sourceHooks.branches = [cwd = session.cwd()] { return Review::branches(cwd); };
}

}  // namespace lumeda
