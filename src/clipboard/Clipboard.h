#pragma once
// The system clipboard, reached through one of the platform's tools.

#include <string>

#include "client/Picture.h"
#include "clipboard/Clipped.h"

namespace lumeda {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // How the clipboard is reached, for messages ("through " + name) and
  // /version: "PowerShell", "wl-clipboard", "xclip", ...
  virtual const std::string& name() const = 0;
  // What the clipboard holds now. Raises LumedaException when a tool does
  // not answer in time or cannot be started (and where a platform says so).
  virtual Clipped read() = 0;
  // Puts the picture on the clipboard under its own type; raises
  // LumedaException when the platform refuses it.
  virtual void write(const Picture& picture) = 0;
};

}  // namespace lumeda
