#include "turns/SessionOutput.h"

namespace lumeda {

void SessionOutput::line(const std::string& text) { session_.say(text, View::BOTH, ""); }

void SessionOutput::lines(const std::vector<std::string>& folded,
                          const std::vector<std::string>& full) {
  session_.sayEither(folded, full);
}

void SessionOutput::thought(const std::vector<std::string>& folded,
                            const std::shared_ptr<const ExpandedThought>& full) {
  session_.sayThought(folded, full);
}

void SessionOutput::phase(const std::string& key, const std::string& text) {
  if (auto region = session_.region()) region->phase(key, text);
}

void SessionOutput::thinking(std::optional<std::string_view> text) {
  thinkingKept(text ? std::make_shared<const LiveText>(*text) : nullptr);
}

void SessionOutput::thinkingKept(const std::shared_ptr<const LiveText>& text) {
  session_.liveThinking.store(text);
  auto region = session_.region();
  if (!region) return;
  if (hint_) region->setThinkingHint(hint_());
  // The preview shows only in the full details view; the text is kept so
  // that switching details on shows it at once.
  if (text && session_.unfolded.load())
    region->thinkingLive(text);
  else
    region->thinking(std::nullopt);
}

int32_t SessionOutput::width() { return session_.width(); }

}  // namespace lumeda
