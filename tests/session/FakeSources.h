#pragma once
// Completion sources with lists set by hand, counting the calls that would
// reach the server or git.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/CompletionSources.h"

namespace lumeda::test {

struct FakeSources : CompletionSources {
  std::vector<std::string> agentNames, chatTitles, effortLevels, modelNames, branchNames,
      skillKeys, workspaceNames;
  std::function<std::vector<std::string>(std::string_view)> fileLister;
  std::optional<std::string> commandMarker;
  int32_t linkCount = 0, subagentCount = 0, attachedCount = 0;
  bool modelsFail = false;
  int32_t modelCalls = 0, chatCalls = 0, refCalls = 0;
  std::vector<std::string> filePrefixes;

  std::vector<std::string> agents() override { return agentNames; }
  std::vector<std::string> chats() override {
    ++chatCalls;
    return chatTitles;
  }
  std::vector<std::string> efforts() override { return effortLevels; }
  std::vector<std::string> files(std::string_view prefix) override {
    filePrefixes.emplace_back(prefix);
    return fileLister ? fileLister(prefix) : std::vector<std::string>{};
  }
  int32_t links() override { return linkCount; }
  std::optional<std::string> marker() override { return commandMarker; }
  std::vector<std::string> models() override {
    ++modelCalls;
    if (modelsFail) throw std::runtime_error("models failed");
    return modelNames;
  }
  std::vector<std::string> refs() override {
    ++refCalls;
    return branchNames;
  }
  std::shared_ptr<const std::vector<std::string>> skills() override {
    return std::make_shared<const std::vector<std::string>>(skillKeys);
  }
  int32_t subagents() override { return subagentCount; }
  std::vector<std::string> workspaces() override { return workspaceNames; }
  int32_t attached() override { return attachedCount; }
};

}  // namespace lumeda::test
