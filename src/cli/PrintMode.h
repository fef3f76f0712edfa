#pragma once
// The one-shot print mode (`lumeda -p "message"`): says one thing to an agent
// and prints the answer on standard output, while everything else (rule
// warnings, local-command reports, approval questions, failures and the
// closing usage line) goes to standard error, so that a script can take the
// answer alone. Agents may run commands on this computer meanwhile: the
// terminal-door poller runs while the answer streams.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/Config.h"
#include "client/Usage.h"
#include "localcmd/CommandHandler.h"
#include "localcmd/DeviceLoop.h"
#include "render/Theme.h"
#include "render/TurnOutput.h"

namespace lumeda {

class ConfigStore;
class LumedaClient;
class PrintReport;

// The answer as print mode writes it: every line on standard output, one
// view only, no live phase or thinking preview, always 100 columns.
class PrintOutput : public TurnOutput {
 public:
  static constexpr int32_t WIDTH = 100;
  explicit PrintOutput(std::ostream& out) : out_(out) {}
  void line(const std::string& text) override;
  // Standard output is a stream of bytes: a line may be written in parts.
  bool takesPieces() const override { return true; }
  void piece(std::string_view text) override;
  // The lines of a piece of the answer go out together, ends and all.
  void text(std::string_view lines) override { piece(lines); }
  void phase(const std::string&, const std::string&) override {}
  void thinking(std::optional<std::string_view>) override {}
  int32_t width() override { return WIDTH; }

 private:
  std::ostream& out_;
};

class PrintMode {
 public:
  static constexpr int32_t WAIT_SECONDS = 25;
  static constexpr int64_t RETRY_MILLIS = 5000;

  // The client is shared with the command threads, which may still post an
  // answer after the run; the print mode makes its API over it.
  PrintMode(std::shared_ptr<ConfigStore> store, Config config, std::shared_ptr<LumedaClient> client,
            std::istream& input, std::ostream& out, std::ostream& err,
            std::shared_ptr<const Theme> theme);
  ~PrintMode();
  PrintMode(const PrintMode&) = delete;
  PrintMode& operator=(const PrintMode&) = delete;

  // 0 when an answer came without an error, else 1. `workspaceName`,
  // `agentName` and `mode` are what --workspace, --agent and --mode gave.
  int run(const std::string& message, const std::optional<std::string>& workspaceName,
          const std::optional<std::string>& agentName, const std::optional<std::string>& mode);

  // Keeps `pattern` at the end of the allow rules in the file and puts a
  // policy built from the saved rules in place; gives the file's path.
  std::string keepRule(const std::string& pattern);

  // "Home · Scout · auto · ↑12k ↓1.5k (10k cached) · $0.03": the names that
  // are known, the usage and the cost when known.
  static std::string usageLine(const std::vector<std::optional<std::string>>& names,
                               const Usage& usage);

 private:
  // Before leaving: waits for the door's commands still running, saying which.
  void waitForCommands();

  std::shared_ptr<ConfigStore> store_;
  Config config_;
  std::shared_ptr<LumedaClient> client_;
  std::istream& input_;
  std::ostream& out_;
  std::ostream& err_;
  std::shared_ptr<const Theme> theme_;
  std::shared_ptr<PrintReport> report_;
  std::shared_ptr<CommandHandler> handler_;
  // A command thread may be answered after the run has ended and this object
  // is gone; it reaches `keepRule` only through this, which the destructor
  // empties under the lock.
  struct Keeper {
    std::mutex lock;
    PrintMode* owner = nullptr;
  };
  std::shared_ptr<Keeper> keeper_;
};

}  // namespace lumeda
