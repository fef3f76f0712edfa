#pragma once
// The interactive session as a turn renderer's output, for a turn and for a
// followed chat alike: every line of an answer belongs to the main chat's
// view, whatever view is on screen; the phase and the thinking preview go to
// the live region.

#include <functional>
#include <memory>
#include <string>

#include "render/TurnOutput.h"
#include "session/Interactive.h"

namespace lumeda {

class SessionOutput : public TurnOutput {
 public:
  // `hint` gives the details key's hint shown with the preview; without one
  // the region's hint is left as it is.
  explicit SessionOutput(Interactive& session, std::function<std::string()> hint = {})
      : session_(session), hint_(std::move(hint)) {}

  void line(const std::string& text) override;
  void lines(const std::vector<std::string>& folded, const std::vector<std::string>& full) override;
  void thought(const std::vector<std::string>& folded,
               const std::shared_ptr<const ExpandedThought>& full) override;
  void phase(const std::string& key, const std::string& text) override;
  void thinking(std::optional<std::string_view> text) override;
  void thinkingKept(const std::shared_ptr<const LiveText>& text) override;
  int32_t width() override;

 private:
  Interactive& session_;
  const std::function<std::string()> hint_;
};

}  // namespace lumeda
