#pragma once
// One chat of a workspace, with its totals. `mode` is the server's name
// ("DEFAULT" or "PLAN"); `lastMessageAt` is kept as the server writes it, and
// chats are ordered by comparing these texts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "client/RecordFormat.h"

namespace lumeda {

class Chat {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const {
    return std::tie(id_, workspaceId_, title_, agentId_, agentName_, lastMessageAt_, inputTokens_,
                    outputTokens_, cachedInputTokens_, mode_, llmSessionId_, reasoningEffort_);
  }

 public:
  Chat(std::string id, std::string workspaceId, std::string title,
       std::optional<std::string> agentId, std::optional<std::string> agentName,
       std::optional<std::string> lastMessageAt, int64_t inputTokens, int64_t outputTokens,
       int64_t cachedInputTokens, std::string mode, std::optional<std::string> llmSessionId,
       std::optional<std::string> reasoningEffort)
      : id_(std::move(id)),
        workspaceId_(std::move(workspaceId)),
        title_(std::move(title)),
        agentId_(std::move(agentId)),
        agentName_(std::move(agentName)),
        lastMessageAt_(std::move(lastMessageAt)),
        inputTokens_(inputTokens),
        outputTokens_(outputTokens),
        cachedInputTokens_(cachedInputTokens),
        mode_(std::move(mode)),
        llmSessionId_(std::move(llmSessionId)),
        reasoningEffort_(std::move(reasoningEffort)) {}

  const std::string& id() const { return id_; }
  const std::string& workspaceId() const { return workspaceId_; }
  const std::string& title() const { return title_; }
  const std::optional<std::string>& agentId() const { return agentId_; }
  const std::optional<std::string>& agentName() const { return agentName_; }
  const std::optional<std::string>& lastMessageAt() const { return lastMessageAt_; }
  int64_t inputTokens() const { return inputTokens_; }
  int64_t outputTokens() const { return outputTokens_; }
  int64_t cachedInputTokens() const { return cachedInputTokens_; }
  const std::string& mode() const { return mode_; }
  const std::optional<std::string>& llmSessionId() const { return llmSessionId_; }
  const std::optional<std::string>& reasoningEffort() const { return reasoningEffort_; }

  // A changed copy: only the fields given in `c` differ. An optional field is
  // set to absent by giving it an empty optional (`.agentId = std::nullopt`
  // inside the outer optional).
  struct Changes {
    std::optional<std::string> id{};
    std::optional<std::string> workspaceId{};
    std::optional<std::string> title{};
    std::optional<std::optional<std::string>> agentId{};
    std::optional<std::optional<std::string>> agentName{};
    std::optional<std::optional<std::string>> lastMessageAt{};
    std::optional<int64_t> inputTokens{};
    std::optional<int64_t> outputTokens{};
    std::optional<int64_t> cachedInputTokens{};
    std::optional<std::string> mode{};
    std::optional<std::optional<std::string>> llmSessionId{};
    std::optional<std::optional<std::string>> reasoningEffort{};
  };
  Chat copy(const Changes& c) const {
    return Chat(c.id.value_or(id_), c.workspaceId.value_or(workspaceId_), c.title.value_or(title_),
                c.agentId.value_or(agentId_), c.agentName.value_or(agentName_),
                c.lastMessageAt.value_or(lastMessageAt_), c.inputTokens.value_or(inputTokens_),
                c.outputTokens.value_or(outputTokens_),
                c.cachedInputTokens.value_or(cachedInputTokens_), c.mode.value_or(mode_),
                c.llmSessionId.value_or(llmSessionId_),
                c.reasoningEffort.value_or(reasoningEffort_));
  }

  bool operator==(const Chat& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"id",          "workspaceId",  "title",
                                                 "agentId",     "agentName",    "lastMessageAt",
                                                 "inputTokens", "outputTokens", "cachedInputTokens",
                                                 "mode",        "llmSessionId", "reasoningEffort"};
    return RecordFormat::text("Chat", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const Chat& r) { return os << r.toString(); }

 private:
  std::string id_;
  std::string workspaceId_;
  std::string title_;
  std::optional<std::string> agentId_;
  std::optional<std::string> agentName_;
  std::optional<std::string> lastMessageAt_;
  int64_t inputTokens_;
  int64_t outputTokens_;
  int64_t cachedInputTokens_;
  std::string mode_;
  std::optional<std::string> llmSessionId_;
  std::optional<std::string> reasoningEffort_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::Chat> {
  size_t operator()(const lumeda::Chat& r) const { return r.hash(); }
};
