#pragma once
// A turn renderer fed from a test, for the commands that read the last turn.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "render/TurnRenderer.h"

namespace lumeda::test {

class QuietOutput : public TurnOutput {
 public:
  void line(const std::string&) override {}
  void phase(const std::string&, const std::string&) override {}
  void thinking(std::optional<std::string_view>) override {}
  int32_t width() override { return 80; }
};

struct FedTurn {
  QuietOutput output;
  std::shared_ptr<TurnRenderer> renderer;
  FedTurn(const Theme& theme, const Links& links)
      : renderer(std::make_shared<TurnRenderer>(theme, output, "collapsed", links,
                                                [] { return int64_t{0}; })) {}
  FedTurn& chunk(const std::string& text) {
    return event("chunk", nlohmann::json{{"text", text}}.dump());
  }
  // One frame of the answer stream: its event name and data.
  FedTurn& event(std::string_view name, const std::string& data) {
    renderer->handle(ChatEvent::of(name, data));
    return *this;
  }
};

}  // namespace lumeda::test
