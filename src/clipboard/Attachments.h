#pragma once
// Files and pictures waiting for the next message: attaching files by path,
// listing and detaching them, and the picture chips of the input line,
// whose attachments leave the list when their chips leave the line. The
// list itself is the session's (guarded there); the chips are kept here.
// /attach and /detach also run on the key-reader thread during a turn.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/ImageChips.h"

namespace lumeda {

class Interactive;

class Attachments {
 public:
  // Gives the session's status row the attachments without a chip.
  explicit Attachments(Interactive& session);
  ~Attachments();
  Attachments(const Attachments&) = delete;
  Attachments& operator=(const Attachments&) = delete;

  ImageChips& chips() { return chips_; }

  // Uploads each path (cleaned as a pasted path, else as typed, from the
  // session's directory) and says how each went; the footer once after.
  void attach(const std::vector<std::string>& paths);
  void listAttachments();
  // Refuses with LumedaException: no argument, or one that names nothing.
  void detach(const std::optional<std::string>& argument);
  // The line with its chips taken out; the attachments of chips deleted
  // from it leave the pending list (the footer redrawn when any did).
  std::string take(const std::string& line);

 private:
  Interactive& session_;
  ImageChips chips_;
};

}  // namespace lumeda
