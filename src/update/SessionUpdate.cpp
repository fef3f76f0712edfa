#include "update/SessionUpdate.h"

#include "base/Ansi.h"
#include "base/Text.h"
#include "render/Links.h"
#include "render/Markdown.h"
#include "session/Interactive.h"
#include "update/Versions.h"

namespace lumeda {

extern const std::string_view kReleaseNotesUrl;

namespace {

bool visible(std::string_view line) { return !Text::isBlank(Ansi::strip(line)); }

std::string datePart(const std::string& publishedAt) {
  return publishedAt.substr(0, publishedAt.find('T'));
}

}  // namespace

const std::string& SessionUpdate::NOTES() {
  static const std::string notes(kReleaseNotesUrl);
  return notes;
}

std::vector<std::string> SessionUpdate::releaseNotes(const Theme& theme,
                                                     const std::optional<std::string>& changelog,
                                                     int32_t width) {
  if (!changelog || Text::isBlank(*changelog)) return {};
  // Plain links: the notes are printed once and may be copied from the screen.
  Markdown markdown(theme, [width] { return width; }, Links(false, std::nullopt));
  std::string rendered = markdown.render(Text::trim(*changelog));
  if (rendered.ends_with("\n")) rendered.pop_back();
  std::vector<std::string> kept;
  for (std::string& line : Text::split(rendered, '\n')) {
    if (visible(line) || (!kept.empty() && visible(kept.back()))) kept.push_back(std::move(line));
  }
  const size_t limit = RELEASE_NOTE_LINES;
  bool more = kept.size() > limit;
  if (more) {
    kept.resize(limit);
    // End on a whole paragraph: cut at the last blank line, unless that is the first.
    for (size_t i = limit; i-- > 1;) {
      if (!visible(kept[i])) {
        kept.resize(i);
        break;
      }
    }
  }
  std::vector<std::string> lines;
  for (const std::string& line : kept) lines.push_back("  " + line);
  if (more) {
    lines.emplace_back();
    lines.push_back(theme.muted("  …and more: " + NOTES()));
  }
  return lines;
}

std::optional<UpdateNews> SessionUpdate::startingNews(Interactive& session, UpdateWatch& watch) {
  std::optional<UpdateNews> news = watch.startingNews();
  if (news && news->newer) {
    session.updateWaiting.store(std::make_shared<const std::string>(*news->newer));
  }
  return news;
}

void SessionUpdate::lookForUpdate(Interactive& session, UpdateWatch& watch) {
  watch.lookForUpdate([&session](const std::string& newer) { offer(session, newer); });
}

void SessionUpdate::offer(Interactive& session, const std::string& newer) {
  std::shared_ptr<const std::string> waiting = session.updateWaiting.load();
  if (waiting && *waiting == newer) return;
  session.updateWaiting.store(std::make_shared<const std::string>(newer));
  session.footer();
}

void SessionUpdate::update(Interactive& session) { update(session, Updater()); }

void SessionUpdate::update(Interactive& session, const Updater& updater, Clock clock) {
  const Theme& theme = session.theme();
  Offer offer = updater.latest();
  session.setConfig(session.store().update([&](const Config& c) {
    return c.copy([&](Config& n) {
      n.updateCheckedAt = clock();
      n.updateLatest = offer.version;
    });
  }));
  const std::string version = Text::safe(offer.version);
  if (Versions::compare(offer.version, updater.current()) < 1) {
    session.say(theme.muted("Lumeda Shell " + updater.current() + " is the newest there is."));
    return;
  }
  session.say(theme.bold(theme.accent("Lumeda Shell " + version)) +
              (offer.publishedAt ? theme.muted(" · published " + Text::safe(datePart(*offer.publishedAt)))
                                 : std::string()));
  session.say("");
  for (const std::string& line : releaseNotes(theme, offer.changelog, session.width())) {
    session.say(line);
  }
  session.say("");
  session.say(theme.muted("Downloading " + Interactive::size(offer.file.size) + "…"));
  std::filesystem::path path = updater.install(offer);
  session.updateWaiting.store(nullptr);
  session.say("");
  session.say(theme.success("✓ ") + "Lumeda Shell " + version + " is installed" +
              theme.muted(" at " + path.string() +
                          "; its signature checked against Lumeda's release key."));
  session.say(theme.muted("This session goes on as " + updater.current() +
                          ". /quit and start lumeda again to use it."));
}

}  // namespace lumeda
