#pragma once
// A turn output for tests that keeps what the renderer wrote, as each of the
// two views (folded and full) would show it, with the phases and previews.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/TurnRenderer.h"

namespace lumeda::test {

class TurnCapture : public TurnOutput {
 public:
  using Lines = std::vector<std::string>;

  void line(const std::string& text) override {
    folded.push_back(text);
    full.push_back(text);
  }
  void lines(const Lines& f, const Lines& u) override {
    folded.insert(folded.end(), f.begin(), f.end());
    full.insert(full.end(), u.begin(), u.end());
  }
  void phase(const std::string& key, const std::string& text) override {
    phases.push_back(key + " | " + text);
  }
  void thinking(std::optional<std::string_view> text) override {
    previews.push_back(text ? std::optional<std::string>(std::string(*text)) : std::nullopt);
  }
  int32_t width() override { return columns; }

  Lines folded, full, phases;
  std::vector<std::optional<std::string>> previews;
  int32_t columns = 80;
};

}  // namespace lumeda::test
