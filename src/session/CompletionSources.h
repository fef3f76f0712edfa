#pragma once
// What completion reads of the session: the lists and counts behind the
// proposals. Sources that reach the server, git or the file system catch
// their own failures and give nothing; only the model listing may throw.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeda {

class CompletionSources {
 public:
  virtual ~CompletionSources() = default;

  // The workspace's agents, by name.
  virtual std::vector<std::string> agents() = 0;
  // The titles of the workspace's chats.
  virtual std::vector<std::string> chats() = 0;
  // The reasoning-effort levels of the chat's model.
  virtual std::vector<std::string> efforts() = 0;
  // The entries of the directory a typed path names, each with the path's
  // directory part as typed in front ("/" after a directory).
  virtual std::vector<std::string> files(std::string_view prefix) = 0;
  // How many links the last answer listed.
  virtual int32_t links() = 0;
  // The prefix that calls a skill inside a message; none without one.
  virtual std::optional<std::string> marker() = 0;
  // The names of the workspace's models; may throw when the server fails.
  virtual std::vector<std::string> models() = 0;
  // The local git branches.
  virtual std::vector<std::string> refs() = 0;
  // The keys of the skills within the agent's reach. Shared, not copied:
  // the slash list reads them at every key press, thousands of them.
  virtual std::shared_ptr<const std::vector<std::string>> skills() = 0;
  // How many rows /subagents lists.
  virtual int32_t subagents() = 0;
  // The person's workspaces, by name.
  virtual std::vector<std::string> workspaces() = 0;
  // How many attachments wait for the next message.
  virtual int32_t attached() = 0;
};

}  // namespace lumeda
