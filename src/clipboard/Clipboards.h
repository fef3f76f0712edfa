#pragma once
// Choosing the clipboard for the system the Shell runs on, telling why there
// is none, and the pieces the clipboards share: the runner that starts the
// tool programs under a time limit, the program path, WSL detection, the
// picture types asked for and the reading of a URI list.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/LumedaException.h"
#include "base/Platform.h"
#include "clipboard/Clipboard.h"

namespace lumeda {

// The clipboard found, or the reason why there is none.
class ClipboardChoice {
 public:
  explicit ClipboardChoice(std::shared_ptr<Clipboard> clipboard)
      : clipboard_(std::move(clipboard)) {}
  explicit ClipboardChoice(LumedaException failure) : failure_(std::move(failure)) {}

  // None when there is no clipboard.
  const std::shared_ptr<Clipboard>& clipboard() const { return clipboard_; }
  const std::optional<LumedaException>& failure() const { return failure_; }
  // The clipboard, or its failure raised.
  Clipboard& get() const;

 private:
  std::shared_ptr<Clipboard> clipboard_;
  std::optional<LumedaException> failure_;
};

struct Clipboards {
  // How the tool programs are run.
  class Runner {
   public:
    struct Ran {
      int exitCode = 0;
      std::string output;
    };
    virtual ~Runner() = default;
    // argv is not empty (program first). `input`, when given, is written to
    // the program's standard input, which is closed after it (at once when
    // none). The output is empty unless `capture`.
    virtual Ran run(const std::vector<std::string>& argv, std::optional<std::string_view> input,
                    bool capture) = 0;
  };

  // The Shell's runner: real processes with the Shell's directory and
  // environment, standard error discarded, at most `limit` each.
  class Processes : public Runner {
   public:
    explicit Processes(std::chrono::milliseconds limit = LIMIT) : limit_(limit) {}
    Ran run(const std::vector<std::string>& argv, std::optional<std::string_view> input,
            bool capture) override;

   private:
    std::chrono::milliseconds limit_;
  };

  static constexpr std::chrono::milliseconds LIMIT{10000};
  // The largest picture the Shell takes from a clipboard.
  static constexpr size_t MAX_PICTURE = size_t{64} << 20;
  // The largest answer taken from a tool: a picture of MAX_PICTURE bytes
  // in Base64 on PowerShell's answer line, with its kind.
  static constexpr size_t MAX_OUTPUT = (MAX_PICTURE + 2) / 3 * 4 + 16;
  static std::shared_ptr<Runner> PROCESSES();

  static const std::vector<std::string>& IMAGE_TYPES();

  using Found = std::function<bool(const std::string& program)>;
  using Fallback = std::function<std::shared_ptr<Clipboard>()>;

  // The clipboard for this system, or why there is none; never raises.
  static ClipboardChoice find(const Platform::Env& env, const std::string& os, const Found& found,
                              std::shared_ptr<Runner> runner, const Fallback& fallback);
  // With the process environment, the platform's name, the program path,
  // PROCESSES and no fallback.
  static ClipboardChoice find();

  static bool isWsl(const Platform::Env& env);
  static bool isWsl();
  static bool onPath(const std::string& program, const Platform::Env& env);
  static bool onPath(const std::string& program, const Platform::Env& env, bool windows);
  static std::string pathOf(const Platform::Env& env);
  // Windows PowerShell in the system folder under SystemRoot, when it is there.
  static std::optional<std::string> windowsPowerShell(const Platform::Env& env);
  // The local file paths of a URI list ("file://" lines only).
  static std::vector<std::string> paths(std::string_view text);
  // The captured output of a run without input, when it exits with 0.
  static std::optional<std::string> output(Runner& runner, const std::vector<std::string>& argv);
  // Raises when a picture read from `tool` is larger than MAX_PICTURE.
  static void checkPictureSize(const std::string& tool, size_t bytes);
  static std::string tooLarge();
};

}  // namespace lumeda
