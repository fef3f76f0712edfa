#pragma once
// Plugs the rows whose handlers live in other layers of the session: /usage
// and /version, /update, /review, and the attachment and picture commands.
// Each handler holds the objects it is given by reference: whoever plugs
// keeps them for as long as the session runs.

#include <functional>
#include <memory>
#include <string>

#include "commands/Dispatch.h"

namespace lumeda {

class Interactive;
class Attachments;
class Pasting;
class ShownPictures;
class SessionClipboard;
class Questions;

struct LandedRows {
  // /usage and /version; /version names the session's clipboard.
  static void information(Dispatch& dispatch, Interactive& session,
                          std::shared_ptr<SessionClipboard> clipboard);
  // /update.
  static void update(Dispatch& dispatch, Interactive& session);
  // /review, whose turns run through `turn` in the main conversation, and
  // the branches its argument completes to.
  static void review(Dispatch& dispatch, Interactive& session,
                     std::function<void(const std::string&)> turn);
  // /answer: the main conversation's open questions, saying so when none is.
  static void answer(Dispatch& dispatch, Interactive& session, Questions& questions);
  // /attach, /detach, /paste and /copy-image.
  static void pictures(Dispatch& dispatch, Attachments& attachments, Pasting& pasting,
                       ShownPictures& shown);
};

}  // namespace lumeda
