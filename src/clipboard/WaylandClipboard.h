#pragma once
// The Wayland clipboard through wl-clipboard's wl-paste and wl-copy.

#include <memory>
#include <string>
#include <vector>

#include "clipboard/Clipboard.h"
#include "clipboard/Clipboards.h"

namespace lumeda {

class WaylandClipboard : public Clipboard {
 public:
  // `prefix` goes in front of the writer: ["setsid"] or nothing.
  WaylandClipboard(std::shared_ptr<Clipboards::Runner> runner, std::vector<std::string> prefix);

  const std::string& name() const override { return name_; }
  Clipped read() override;
  void write(const Picture& picture) override;

 private:
  std::shared_ptr<Clipboards::Runner> runner_;
  std::vector<std::string> prefix_;
  std::string name_ = "wl-clipboard";
};

}  // namespace lumeda
