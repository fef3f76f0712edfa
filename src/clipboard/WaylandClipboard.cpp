#include "clipboard/WaylandClipboard.h"

#include "base/LumedaException.h"
#include "base/Text.h"
#include "clipboard/OfferedTypes.h"

namespace lumeda {

WaylandClipboard::WaylandClipboard(std::shared_ptr<Clipboards::Runner> runner,
                                   std::vector<std::string> prefix)
    : runner_(std::move(runner)), prefix_(std::move(prefix)) {}

Clipped WaylandClipboard::read() {
  auto listing = Clipboards::output(*runner_, {"wl-paste", "--list-types"});
  if (!listing) return Clipped::Empty{};
  std::vector<std::string> offered = OfferedTypes::listed(*listing);
  auto fetch = [this](const std::string& type) {
    return Clipboards::output(*runner_, {"wl-paste", "--no-newline", "--type", type});
  };
  if (auto picture = OfferedTypes::picture(offered, fetch, "wl-paste")) return std::move(*picture);
  if (auto files = OfferedTypes::files(offered, fetch)) return std::move(*files);
  for (const std::string& type : offered) {
    if (!type.starts_with("text/") && type != "UTF8_STRING" && type != "STRING") continue;
    // wl-paste chooses the text format itself.
    auto text = Clipboards::output(*runner_, {"wl-paste", "--no-newline"});
    if (!text) return Clipped::Empty{};
    return Clipped::Text{Text::repairUtf8(*text)};
  }
  return Clipped::Empty{};
}

void WaylandClipboard::write(const Picture& picture) {
  std::vector<std::string> argv = prefix_;
  argv.insert(argv.end(), {"wl-copy", "--type", picture.type()});
  if (runner_->run(argv, picture.bytes(), false).exitCode != 0)
    throw LumedaException("wl-copy could not take the picture.");
}

}  // namespace lumeda
