#pragma once
// What the slash commands of this folder need of the interactive session,
// and nothing more: printing, the footer, the theme and links, the main
// conversation, the configuration, the last turn, asking the person (a
// chooser, a line, one key) and the few screen changes a setting brings.
// The live session implements it over `Interactive`; tests implement it
// with a fake that records what is said and scripts the answers.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/Api.h"
#include "client/Conversation.h"
#include "client/Subagent.h"
#include "config/Config.h"
#include "config/ConfigStore.h"
#include "render/Links.h"
#include "render/Theme.h"
#include "render/ThinkingBlock.h"
#include "render/TurnRenderer.h"

namespace lumeda {

class CommandSession {
 public:
  virtual ~CommandSession() = default;

  // ---- printing and the screen ----
  // One painted text above the prompt (from any thread).
  virtual void say(const std::string& text) = 0;
  // The status area drawn again (mode, effort, key hints, the accent rule).
  virtual void footer() = 0;
  // The terminal's columns.
  virtual int32_t width() const = 0;
  // The session's theme; commands change its colours.
  virtual Theme& theme() = 0;
  virtual const Links& links() const = 0;
  // Whether the live region draws with escape sequences: choosers and pages
  // are offered only then.
  virtual bool ansi() const = 0;

  // ---- the server and the conversations ----
  // The server's calls, for a command that needs nothing else of the session.
  virtual Api& api() = 0;
  virtual std::shared_ptr<Conversation> conversation() const = 0;
  virtual std::vector<std::shared_ptr<Conversation>> sideChats() const = 0;
  // The session being viewed, none in the main view.
  virtual std::shared_ptr<const Subagent> viewed() const = 0;
  // Saves the main conversation's workspace, agent and mode for next time.
  virtual void remember() = 0;
  // Runs `task` on a thread of its own, outliving the command.
  virtual void inBackground(std::function<void()> task) = 0;

  // ---- configuration ----
  virtual std::shared_ptr<const Config> config() const = 0;
  virtual void setConfig(Config config) = 0;
  virtual ConfigStore& store() = 0;
  // What the local-command policy in force could not use of the rules.
  virtual std::vector<std::string> ruleProblems() const = 0;

  // ---- the last turn ----
  // The renderer of the last turn or followed chat; none before one and after /resume.
  virtual std::shared_ptr<TurnRenderer> lastTurn() const = 0;
  // The last turn's thinking blocks (after /resume, the resumed chat's last one).
  virtual std::vector<ThinkingBlock> lastThinking() const = 0;
  // The lines on a page of their own, read with the keys until it is closed;
  // the terminal's attributes and the footer are restored after it, also
  // when it fails.
  virtual void showPage(const std::vector<std::string>& lines) = 0;

  // ---- asking the person ----
  // The index of the chosen label, none when left without a choice.
  virtual std::optional<int32_t> chooseIndex(const std::string& title,
                                             const std::vector<std::string>& labels,
                                             int32_t start, std::optional<int32_t> closeKey) = 0;
  struct Typed {
    enum class Kind { LINE, KEPT, ENDED };
    Kind kind = Kind::ENDED;
    std::string text;
  };
  // One line read at `prompt` with `prefill` standing in it; a lone Esc or
  // an interrupt gives KEPT, the end of the input ENDED.
  virtual Typed readLine(const std::string& prompt, const std::string& prefill) = 0;
  // One key read in raw mode without a time limit, the terminal's attributes
  // given back right after; the rest of an escape sequence is dropped. None
  // at the end of the input.
  virtual std::optional<int32_t> readKey() = 0;

  // ---- keys ----
  // The label of the key in force for an action ("Ctrl+O").
  virtual std::string keyName(std::string_view action) const = 0;
  // "Alt+V" or "Ctrl+V".
  virtual std::string pasteKey() const = 0;
  // Moves the line reader's shortcut bindings to the keys now configured.
  virtual void rebindShortcuts() = 0;
  // The hint under a running turn set again, so it names the keys in force.
  virtual void refreshDetailsHint() = 0;
  // The line reader's completion colour for the matched beginning of a candidate.
  virtual void setCompletionAccent(const std::string& style) = 0;

  // ---- outside ----
  // Starts the desktop's opener for an address; raises LumedaException when it cannot.
  virtual void openAddress(const std::string& address) = 0;
};

}  // namespace lumeda
