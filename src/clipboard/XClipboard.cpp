#include "clipboard/XClipboard.h"

#include "base/LumedaException.h"
#include "base/Text.h"
#include "clipboard/OfferedTypes.h"

namespace lumeda {

XClipboard::XClipboard(std::shared_ptr<Clipboards::Runner> runner, std::vector<std::string> prefix)
    : runner_(std::move(runner)), prefix_(std::move(prefix)) {}

std::optional<std::string> XClipboard::get(const std::string& target) {
  return Clipboards::output(*runner_, {"xclip", "-selection", "clipboard", "-t", target, "-o"});
}

Clipped XClipboard::read() {
  auto listing = get("TARGETS");
  if (!listing) return Clipped::Empty{};
  std::vector<std::string> offered = OfferedTypes::listed(*listing);
  auto fetch = [this](const std::string& type) { return get(type); };
  if (auto picture = OfferedTypes::picture(offered, fetch, "xclip")) return std::move(*picture);
  if (auto files = OfferedTypes::files(offered, fetch)) return std::move(*files);
  for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain"}) {
    if (!OfferedTypes::offers(offered, target)) continue;
    auto text = get(target);
    if (!text) return Clipped::Empty{};
    return Clipped::Text{Text::repairUtf8(*text)};
  }
  return Clipped::Empty{};
}

void XClipboard::write(const Picture& picture) {
  std::vector<std::string> argv = prefix_;
  argv.insert(argv.end(), {"xclip", "-selection", "clipboard", "-t", picture.type(), "-i"});
  if (runner_->run(argv, picture.bytes(), false).exitCode != 0)
    throw LumedaException("xclip could not take the picture.");
}

}  // namespace lumeda
