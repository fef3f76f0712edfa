#pragma once
// The Windows clipboard through PowerShell, on Windows and from inside WSL:
// each read or write runs a short script given on the command line; a read
// gets back one typed line, a write hands over a picture in a file.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/Clipboard.h"
#include "clipboard/Clipboards.h"

namespace lumeda {

class WindowsClipboard : public Clipboard {
 public:
  static const std::string& READ_SCRIPT();
  // The write script for a picture file, `path` already quoted.
  static std::string writeScript(std::string_view quotedPath);

  WindowsClipboard(std::shared_ptr<Clipboards::Runner> runner, std::string ps, bool wsl);

  // The six words that run `script`: the script in UTF-16LE and Base64.
  static std::vector<std::string> command(const std::string& shell, std::string_view script);
  // The text inside PowerShell's single quotes: every single quote doubled,
  // the typographic ones (U+2018 to U+201B) too, as PowerShell reads them.
  static std::string quoted(std::string_view path);

  const std::string& name() const override { return name_; }
  Clipped read() override;
  void write(const Picture& picture) override;
  // The path as wslpath converts it with "-u" or "-w"; unchanged when that fails.
  std::string converted(const std::string& path, const std::string& flag);

 private:
  std::shared_ptr<Clipboards::Runner> runner_;
  std::string ps_;
  bool wsl_;
  std::string name_;
};

}  // namespace lumeda
