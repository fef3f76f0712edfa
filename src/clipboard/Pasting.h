#pragma once
// The Shell's own paste: the paste key reads the clipboard into the line
// (pictures uploaded at once and shown as chips), Backspace takes a chip
// off as one unit, a bracketed paste of picture paths becomes chips, and
// /paste attaches the clipboard's picture to the next message or sends one
// with it.

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Platform.h"
#include "client/Picture.h"
#include "clipboard/Attachments.h"
#include "clipboard/PasteTarget.h"
#include "clipboard/SessionClipboard.h"

namespace lumeda {

class Interactive;

class Pasting {
 public:
  // Runs a turn with the message in the main conversation.
  using Send = std::function<void(const std::string& message)>;
  // The local time of a paste, for the names of pasted pictures.
  using Now = std::function<std::time_t()>;

  // Gives the session the paste key's name for its hints.
  Pasting(Interactive& session, Attachments& attachments, std::shared_ptr<SessionClipboard> clipboard,
          Send send, Now now = nullptr);
  Pasting(const Pasting&) = delete;
  Pasting& operator=(const Pasting&) = delete;

  // "Alt+V" in Windows Terminal, on Windows and in WSL, else "Ctrl+V".
  static std::string pasteKey(const Platform::Env& env, const std::string& os);
  static std::string pasteKey();
  // "pasted-image-yyyyMMdd-HHmmss." + the type's extension, in local time.
  static std::string pictureName(const std::string& type, std::time_t when);

  // The paste widget: always reports success.
  bool pasteClipboard(PasteTarget& line);
  void pastePicture(PasteTarget& line, const std::string& path);
  void pasteBytes(PasteTarget& line, const Picture& picture,
                  const std::optional<std::string>& name = std::nullopt,
                  const std::optional<std::string>& label = std::nullopt);
  // The paste key, Backspace over a chip and bracketed paste of pictures.
  void bindPictures(PictureReader& reader);
  // /paste [message]; refusals raise LumedaException.
  void pasteToNext(const std::optional<std::string>& message);

 private:
  Attachment upload(const Picture& picture, const std::string& name);

  Interactive& session_;
  Attachments& attachments_;
  std::shared_ptr<SessionClipboard> clipboard_;
  Send send_;
  Now now_;
};

}  // namespace lumeda
