#pragma once
// The X11 clipboard through xclip.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/Clipboard.h"
#include "clipboard/Clipboards.h"

namespace lumeda {

class XClipboard : public Clipboard {
 public:
  // `prefix` goes in front of the writer: ["setsid"] or nothing.
  XClipboard(std::shared_ptr<Clipboards::Runner> runner, std::vector<std::string> prefix);

  const std::string& name() const override { return name_; }
  Clipped read() override;
  void write(const Picture& picture) override;
  // The clipboard's bytes in one target, or nothing.
  std::optional<std::string> get(const std::string& target);

 private:
  std::shared_ptr<Clipboards::Runner> runner_;
  std::vector<std::string> prefix_;
  std::string name_ = "xclip";
};

}  // namespace lumeda
