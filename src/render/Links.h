#pragma once
// How a link reaches the terminal: as an OSC 8 hyperlink whose visible text
// the terminal makes clickable, or as plain text with the address in
// parentheses. Also turns file paths an agent writes into file: URLs (minding
// Windows drives and WSL) and opens addresses in the desktop's browser.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Platform.h"
#include "render/Theme.h"

// The host through which Windows reaches the file systems of WSL distributions.
#ifndef LUMEDA_WSL_SHARE_HOST
#define LUMEDA_WSL_SHARE_HOST "wsl.localhost"
#endif

namespace lumeda {

class Links {
 public:
  // Environment variables by name; the process's own or a test's.
  using Env = Platform::Env;
  // Paints the visible text of a link.
  using Styler = std::function<std::string(std::string_view)>;

  static constexpr std::string_view WSL_SHARE_HOST = LUMEDA_WSL_SHARE_HOST;

  // `server` is the client's normalised address (scheme and host, no trailing "/").
  Links(bool osc8, std::optional<std::string> server);

  bool osc8() const { return osc8_; }
  const std::optional<std::string>& server() const { return server_; }

  // A URL starting with a single "/" gets the server address in front;
  // everything else is returned unchanged.
  std::string absolute(std::string_view url) const;
  // Whether `absolute` puts the server address in front of this URL.
  bool joinsServer(std::string_view url) const {
    return server_ && url.starts_with('/') && !url.starts_with("//");
  }
  // One link for the terminal; `styled` paints the visible text (unchanged
  // when empty). An address holding control characters is never put inside a
  // hyperlink: it is shown, made safe, after the text.
  std::string link(std::string_view text, std::string_view url, const Styler& styled = {}) const;
  // The same link appended to `out`, its visible text painted by wrapping it
  // in `before` and `after`: a renderer writing many links makes no string,
  // nor a call through a Styler, for each.
  void linkTo(std::string& out, std::string_view text, std::string_view url,
              std::string_view before = {}, std::string_view after = {}) const;

  // ESC ]8;; url ESC \ text ESC ]8;; ESC \ . A URL holding control characters
  // would let its bytes end the sequence early, so such a URL is not linked:
  // the text is followed by the address made safe, in parentheses.
  static std::string hyperlink(std::string_view url, std::string_view text);

  // Whether to write OSC 8 for the configured setting ("osc8", "plain",
  // anything else meaning "auto").
  static bool osc8For(std::string_view setting, ColourDepth depth, const Env& env,
                      std::string_view os);
  static bool osc8For(std::string_view setting, ColourDepth depth);

  // The file: URL of an absolute path an agent wrote ("C:\x", "/etc/hosts",
  // "~/notes.md"), or nothing for anything else.
  static std::optional<std::string> fileTarget(std::string_view text, const Env& env,
                                               std::string_view home);
  static std::optional<std::string> fileTarget(std::string_view text);

  // A file URL as a Windows path (drive or UNC), for Windows' own file
  // handler under WSL; anything it cannot convert comes back unchanged.
  static std::string windowsTarget(std::string_view url);

  // The file URL of a path on this machine, made absolute and normalised;
  // a directory's URL ends with "/".
  static std::string fileUrl(const std::filesystem::path& path);

  // Starts the desktop's opener for an http, https or file URL and does not
  // wait for it. Any other address is refused with a LumedaException naming
  // it; an opener that cannot be started also raises a LumedaException.
  static void open(std::string_view url, std::string_view os, const Env& env);
  static void open(std::string_view url);

  // The user's home directory.
  static std::string home();

 private:
  // The link appended to `out`; `paint(out, text)` appends the visible text.
  template <typename Paint>
  void appendLink(std::string& out, std::string_view text, std::string_view url, Paint paint) const;

  bool osc8_;
  std::optional<std::string> server_;
};

}  // namespace lumeda
