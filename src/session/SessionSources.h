#pragma once
// The session's own completion sources. While the slash list is computed
// (at every redisplay, on the thread that owns the terminal) nothing here
// waits: skills come from a look at their cache, and an empty cache starts
// one background fill whose arrival redraws the list. Tab's proposals may
// wait: chats ask the server, branches ask git, caches fill on first use.

#include <atomic>
#include <filesystem>
#include <memory>

#include "client/Skill.h"

#include "session/CompletionSources.h"

namespace lumeda {

class Interactive;

class SessionSources : public CompletionSources {
 public:
  // The session outlives its sources: it owns them through its completions.
  explicit SessionSources(Interactive& session) : session_(session) {}

  std::vector<std::string> agents() override;
  std::vector<std::string> chats() override;
  std::vector<std::string> efforts() override;
  std::vector<std::string> files(std::string_view prefix) override;
  int32_t links() override;
  std::optional<std::string> marker() override;
  std::vector<std::string> models() override;
  std::vector<std::string> refs() override;
  std::shared_ptr<const std::vector<std::string>> skills() override;
  int32_t subagents() override;
  std::vector<std::string> workspaces() override;
  int32_t attached() override;

 private:
  using Keys = std::shared_ptr<const std::vector<std::string>>;
  // The keys of one list of skills, made once for it.
  Keys keysOf(const std::shared_ptr<const std::vector<Skill>>& skills);

  Interactive& session_;
  struct KeysOf {
    std::shared_ptr<const std::vector<Skill>> skills;
    Keys keys;
  };
  std::atomic<std::shared_ptr<const KeysOf>> keys_;
};

}  // namespace lumeda
