// The word `update`: asks the release site, notes the answer, and installs a
// newer release at once, in plain lines on standard output.

#include <iostream>

#include "base/Background.h"
#include "base/Clock.h"
#include "base/Text.h"
#include "cli/Cli.h"
#include "config/ConfigStore.h"
#include "update/Updater.h"
#include "update/Versions.h"

namespace lumeda {

namespace {

// The release notes' lines, split at any line end.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      lines.emplace_back(text.substr(start, i - start));
      if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

}  // namespace

int Cli::update(ConfigStore& store) { return update(store, Updater(), std::cout); }

int Cli::update(ConfigStore& store, const Updater& updater, std::ostream& out) {
  Offer offer = updater.latest();
  try {
    store.update([&](const Config& c) {
      return c.copy([&](Config& n) {
        n.updateCheckedAt = wallMillis();
        n.updateLatest = offer.version;
      });
    });
  } catch (...) {
    // Noting the answer is a courtesy to the next periodic check; the
    // update goes on without it.
    Background::ignoreFailure(std::current_exception());
  }
  if (Versions::compare(offer.version, updater.current()) < 1) {
    out << "Lumeda Shell " << updater.current() << " is the newest there is.\n" << std::flush;
    return 0;
  }
  out << "Lumeda Shell " << Text::safe(offer.version);
  if (offer.publishedAt) {
    out << ", published " << Text::safe(offer.publishedAt->substr(0, offer.publishedAt->find('T')));
  }
  out << "\n";
  if (offer.changelog) {
    for (const std::string& line : linesOf(*offer.changelog)) {
      if (!Text::isBlank(line)) out << "  " << Text::safe(line) << "\n";
    }
  }
  // Flushed first: the download may take a while.
  out << "Downloading " << offer.file.size / 1'000'000 << " MB…\n" << std::flush;
  std::filesystem::path path = updater.install(offer);
  out << "Installed at " << path.string() << "; its signature checked against Lumeda's release key.\n"
      << std::flush;
  return 0;
}

}  // namespace lumeda
