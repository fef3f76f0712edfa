#include "session/SessionSources.h"

#include <limits>

#include "config/ConfigPaths.h"
#include "session/FileNames.h"
#include "session/Interactive.h"

namespace lumeda {

namespace {

template <class T>
std::vector<std::string> namesOf(const std::vector<T>& records) {
  std::vector<std::string> out;
  out.reserve(records.size());
  for (const T& r : records) out.push_back(r.name());
  return out;
}

int32_t count(size_t n) {
  return static_cast<int32_t>(std::min<size_t>(n, std::numeric_limits<int32_t>::max()));
}

}  // namespace

std::vector<std::string> SessionSources::agents() { return namesOf(session_.cachedAgents); }

std::vector<std::string> SessionSources::chats() {
  auto conversation = session_.conversation();
  if (!conversation) return {};
  try {
    std::vector<std::string> titles;
    Api api(*session_.client());
    for (const Chat& chat : api.chats(conversation->workspace().id()))
      titles.push_back(chat.title());
    return titles;
  } catch (const std::exception&) {
    return {};  // nothing to propose; the person is told nothing
  }
}

std::vector<std::string> SessionSources::efforts() {
  if (session_.sourceHooks.efforts) return session_.sourceHooks.efforts();
  return {"high", "medium", "low", "minimal"};
}

std::vector<std::string> SessionSources::files(std::string_view prefix) {
  return FileNames::list(prefix, session_.cwd(), ConfigPaths::home());
}

int32_t SessionSources::links() {
  auto last = session_.lastTurn;
  return last ? count(last->links().size()) : 0;
}

std::optional<std::string> SessionSources::marker() {
  auto conversation = session_.conversation();
  if (!conversation) return std::nullopt;
  return conversation->workspace().commandMarker();
}

std::vector<std::string> SessionSources::models() { return namesOf(session_.modelsCached()); }

std::vector<std::string> SessionSources::refs() {
  if (!session_.sourceHooks.branches) return {};
  return session_.sourceHooks.branches();
}

SessionSources::Keys SessionSources::keysOf(
    const std::shared_ptr<const std::vector<Skill>>& skills) {
  static const Keys none = std::make_shared<const std::vector<std::string>>();
  if (!skills) return none;
  if (auto made = keys_.load(); made && made->skills == skills) return made->keys;
  auto keys = std::make_shared<std::vector<std::string>>();
  keys->reserve(skills->size());
  for (const Skill& s : *skills) keys->push_back(s.key());
  keys_.store(std::make_shared<const KeysOf>(KeysOf{skills, keys}));
  return keys;
}

SessionSources::Keys SessionSources::skills() {
  std::shared_ptr<const std::string> listing = session_.listingTyped.load();
  if (!listing) {
    // Tab may wait: the cache fills now when it is empty.
    session_.skillsCached();
    return keysOf(session_.cachedSkills.peek());
  }
  // The slash list for "/" alone shows the commands only.
  if (*listing == "/") return keysOf(nullptr);
  if (auto cached = session_.cachedSkills.peek()) return keysOf(cached);
  std::weak_ptr<PromptReader> weak = session_.reader();
  session_.cachedSkills.prefetch([weak] {
    if (auto reader = weak.lock()) reader->post([weak] {
        if (auto r = weak.lock()) r->refresh();
      });
  });
  return keysOf(nullptr);
}

int32_t SessionSources::subagents() {
  if (!session_.sourceHooks.subagentRows) return 0;
  try {
    return count(session_.sourceHooks.subagentRows());
  } catch (const std::exception&) {
    return 0;
  }
}

std::vector<std::string> SessionSources::workspaces() {
  return namesOf(session_.workspacesCached());
}

int32_t SessionSources::attached() { return count(session_.attachments().size()); }

}  // namespace lumeda
