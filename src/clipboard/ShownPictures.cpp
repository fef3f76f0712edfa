#include "clipboard/ShownPictures.h"

#include <algorithm>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "config/SlashCommands.h"
#include "render/TurnRenderer.h"
#include "session/Interactive.h"

namespace lumeda {

ShownPictures::ShownPictures(Interactive& session, std::shared_ptr<SessionClipboard> clipboard)
    : session_(session), clipboard_(std::move(clipboard)) {}

std::vector<ShownPicture> ShownPictures::pictures() const {
  std::lock_guard guard(lock_);
  return pictures_;
}

void ShownPictures::notePictures(const TurnRenderer& renderer) { notePictures(renderer.pictures()); }

void ShownPictures::notePictures(const std::vector<ShownPicture>& shown) {
  size_t total = 0, fresh = 0;
  {
    std::lock_guard guard(lock_);
    const size_t before = pictures_.size();
    for (const ShownPicture& p : shown) {
      // The same picture is the same address; a label may differ.
      bool known = std::any_of(pictures_.begin(), pictures_.end(),
                               [&](const ShownPicture& q) { return q.url() == p.url(); });
      if (!known) pictures_.push_back(p);
    }
    total = pictures_.size();
    fresh = total - before;
  }
  if (fresh == 0) return;
  std::string line = fresh == 1 ? "picture " + std::to_string(total) +
                                      " · /copy-image copies it to the clipboard"
                                : "pictures " + std::to_string(total - fresh + 1) + "-" +
                                      std::to_string(total) +
                                      " · /copy-image <n> copies one to the clipboard";
  session_.say(session_.theme().muted(line));
}

void ShownPictures::copyImage(const std::optional<std::string>& argument) {
  const Theme& theme = session_.theme();
  std::vector<ShownPicture> list = pictures();
  if (list.empty()) throw LumedaException("No answer here has shown a picture yet.");
  if (argument && *argument == "list") {
    for (size_t i = 0; i < list.size(); ++i)
      session_.say("  " + theme.accent(std::to_string(i + 1) + ".") + " " +
                   Text::safeRow(list[i].label()) + theme.muted("  " + Text::safeRow(list[i].url())));
    return;
  }
  size_t number = list.size();
  if (argument) {
    std::optional<int32_t> n = SlashCommands::wholeNumber(*argument);
    if (!n || *n < 1 || static_cast<size_t>(*n) > list.size())
      throw LumedaException("There is no picture " + Text::safe(*argument) + ": there are " +
                            std::to_string(list.size()) + ". /copy-image list names them.");
    number = static_cast<size_t>(*n);
  }
  const ShownPicture& chosen = list[number - 1];
  // No clipboard: its reason, before anything is downloaded.
  Clipboard& clipboard = clipboard_->get().get();
  Picture picture = session_.api().picture(chosen.url());
  clipboard.write(picture);
  auto size = picture.size();
  std::string sizePart =
      size ? " " + std::to_string(size->first) + "×" + std::to_string(size->second) : "";
  session_.say(theme.success("✓ ") + theme.muted("Picture " + std::to_string(number) + " (") +
               theme.text(Text::safe(chosen.label())) +
               theme.muted(sizePart + " " + picture.extension() +
                           ") is on the clipboard, through " + clipboard.name() + "."));
}

}  // namespace lumeda
