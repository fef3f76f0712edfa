// The session's completion, its caches and the slash list under the prompt.

#include <algorithm>

#include "base/Text.h"
#include "client/Api.h"
#include "client/GoalApi.h"
#include "session/Interactive.h"
#include "session/SessionSources.h"
#include "session/SlashRows.h"

namespace lumeda {

namespace {

bool asciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "/[^\s/]*" over the whole text, with ASCII white space.
bool namesACommand(std::string_view typed) {
  if (!typed.starts_with('/')) return false;
  for (char c : typed.substr(1))
    if (c == '/' || asciiSpace(c)) return false;
  return true;
}

// Sets the text whose choices are computed, and takes it back on every way out.
class Listing {
 public:
  Listing(std::atomic<std::shared_ptr<const std::string>>& field, const std::string& typed)
      : field_(field) {
    field_.store(std::make_shared<const std::string>(typed), std::memory_order_release);
  }
  ~Listing() { field_.store(nullptr, std::memory_order_release); }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

 private:
  std::atomic<std::shared_ptr<const std::string>>& field_;
};

}  // namespace

void Interactive::plugCompletion() {
  // The fills run on whatever thread asks first, a background one included,
  // so they reach the session only through its weak reference and take what
  // they need.
  auto current = [reach = weak()]() -> std::shared_ptr<Conversation> {
    std::shared_ptr<Interactive> session = reach.lock();
    return session ? session->conversation() : nullptr;
  };
  cachedSkills = Cached<Skill>([client = client_, current]() -> std::vector<Skill> {
    auto conversation = current();
    if (!conversation) throw std::logic_error("The skills were asked for before the chat.");
    try {
      return Api(*client).skills(conversation->workspace().id(), conversation->agent());
    } catch (const std::exception&) {
      return {};  // kept: the skills are not asked for again
    }
  });
  cachedWorkspaces = Cached<Workspace>(
      [client = client_]() -> std::vector<Workspace> {
        try {
          return Api(*client).workspaces();
        } catch (const std::exception&) {
          return {};
        }
      },
      false);
  cachedModels = Cached<Model>([client = client_, current]() -> std::vector<Model> {
    auto conversation = current();
    if (!conversation) throw std::logic_error("The models were asked for before the chat.");
    // The listing gives nothing when the server fails: asked again next time.
    return GoalApi(*client).models(conversation->workspace().id());
  }, false);
}

const Completions& Interactive::completions() {
  std::call_once(completionsMade_, [this] {
    completions_ =
        std::make_unique<Completions>(std::make_shared<SessionSources>(*this), slashTable());
  });
  return *completions_;
}

std::vector<Skill> Interactive::skillsCached() {
  try {
    return cachedSkills.get();
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<Workspace> Interactive::workspacesCached() { return cachedWorkspaces.get(); }

std::vector<Model> Interactive::modelsCached() {
  // Models belong to a workspace: after a switch a reviewer must not be
  // picked from the old list and its id sent.
  std::shared_ptr<Conversation> current = conversation();
  std::string workspace = current ? current->workspace().id() : "";
  {
    std::lock_guard guard(modelsLock_);
    if (workspace != modelsWorkspace_) {
      cachedModels.reset();
      modelsWorkspace_ = workspace;
    }
  }
  // Nothing to choose from is the quiet answer, as the listing's own.
  try {
    return cachedModels.get();
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<Completion> Interactive::slashChoices(const std::string& typed) {
  if (!namesACommand(typed)) return {};
  Listing listing(listingTyped, typed);
  return completions().complete(typed);
}

std::vector<Completion> Interactive::slashChoices(const PromptReader& reader) {
  std::optional<PromptReader::Edited> line = reader.edited();
  if (!line || line->cursor != line->text.size()) return {};
  if (auto dismissed = slashDismissed.load(std::memory_order_acquire)) {
    if (*dismissed == line->text) return {};
    // The text changed, however (a word or the line deleted): the list
    // closed for the old text opens again, also should that text come back.
    slashDismissed.compare_exchange_strong(dismissed, nullptr, std::memory_order_acq_rel);
  }
  return slashChoices(line->text);
}

std::vector<std::string> Interactive::slashRows() {
  std::shared_ptr<PromptReader> reader = reader_;
  if (!reader) return {};
  std::vector<Completion> choices = slashChoices(*reader);
  if (choices.empty()) return {};
  const int32_t last = static_cast<int32_t>(std::min<size_t>(choices.size(), INT32_MAX) - 1);
  const int32_t at = std::clamp(slashAt.load(std::memory_order_acquire), 0, last);
  slashAt.store(at, std::memory_order_release);
  return slashRows(choices, at, "Enter runs");
}

std::vector<std::string> Interactive::slashRows(const std::vector<Completion>& choices,
                                                int32_t selected, std::string_view enter) const {
  return SlashRows::rows(*theme_, choices, selected, enter);
}

std::optional<int32_t> Interactive::listStart() {
  if (!ansi()) return std::nullopt;
  return cursorRow();
}

void Interactive::drainSequence(TtyInput& keys) {
  while (keys.peek(DRAIN_MILLIS) >= 0) keys.read(0);
}

}  // namespace lumeda
