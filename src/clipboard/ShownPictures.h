#pragma once
// The pictures that answers showed in this session, numbered from 1 in the
// order first shown, and /copy-image, which puts one on the clipboard. The
// list only grows; it is read by /copy-image on the key-reader thread while
// the main thread notes a turn's pictures, so one lock guards it and
// listings go over a copy.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/SessionClipboard.h"
#include "render/ShownPicture.h"

namespace lumeda {

class Interactive;
class TurnRenderer;

class ShownPictures {
 public:
  ShownPictures(Interactive& session, std::shared_ptr<SessionClipboard> clipboard);

  // After a turn that ended without an error: its new pictures numbered,
  // and a muted hint naming the numbers.
  void notePictures(const TurnRenderer& renderer);
  void notePictures(const std::vector<ShownPicture>& shown);
  // /copy-image [n|list]; every failure is a LumedaException.
  void copyImage(const std::optional<std::string>& argument);
  std::vector<ShownPicture> pictures() const;

 private:
  Interactive& session_;
  std::shared_ptr<SessionClipboard> clipboard_;
  mutable std::mutex lock_;
  std::vector<ShownPicture> pictures_;
};

}  // namespace lumeda
