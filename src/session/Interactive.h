#pragma once
// The interactive session: the state that the prompt loop, the turns, the
// slash commands, the local-command hand-over and the background threads
// share, and the session's own drawing: lines printed above the prompt,
// the screen layout, the footer with its status row, and the repaint from
// the transcript.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/Background.h"
#include "base/BlockingQueue.h"
#include "base/Clock.h"
#include "base/LiveText.h"
#include "base/Reach.h"
#include "client/Agent.h"
#include "client/Api.h"
#include "client/Attachment.h"
#include "client/Conversation.h"
#include "client/GoalApi.h"
#include "client/GoalState.h"
#include "client/LumedaClient.h"
#include "client/Model.h"
#include "client/Skill.h"
#include "client/Subagent.h"
#include "client/Workspace.h"
#include "config/Config.h"
#include "config/Slash.h"
#include "config/ConfigStore.h"
#include "localcmd/Approval.h"
#include "localcmd/CommandHandler.h"
#include "localcmd/Decision.h"
#include "localcmd/DeviceLoop.h"
#include "localcmd/DeviceReport.h"
#include "localcmd/RunRequest.h"
#include "render/Links.h"
#include "render/LiveRegion.h"
#include "render/ShownPicture.h"
#include "render/StatusRow.h"
#include "render/Theme.h"
#include "render/ThinkingBlock.h"
#include "render/Transcript.h"
#include "render/TurnRenderer.h"
#include "render/View.h"
#include "session/Cached.h"
#include "session/Completion.h"
#include "session/Completions.h"
#include "session/Pending.h"
#include "session/SlashRows.h"
#include "session/SlashTable.h"
#include "session/Phase.h"
#include "session/PromptReader.h"
#include "session/ShellLineReader.h"
#include "tty/Screen.h"
#include "tty/Terminal.h"
#include "tty/TtyInput.h"

namespace lumeda {

class Picker;

// The person ended the input (Ctrl+D on an empty line) while asked for a line.
struct InputEnded : std::runtime_error {
  InputEnded() : std::runtime_error("The input ended.") {}
};

class Interactive {
 public:
  // Session constants.
  static constexpr int32_t SLASH_ROWS = SlashRows::MOST;
  static constexpr int64_t STARTING_LOOK_MILLIS = 2000;
  static constexpr int64_t CURSOR_ANSWER_MILLIS = 800;
  static constexpr int32_t FOLLOW_LINES = 1000;
  static constexpr int64_t FOLLOW_MILLIS = 1500;
  static constexpr int64_t LIVE_MILLIS = 4000;
  static constexpr int64_t SESSION_COUNT_MILLIS = 5000;
  static constexpr int64_t DEVICE_GRACE_MILLIS = 15000;
  static constexpr int32_t RELEASE_NOTE_LINES = 40;
  static constexpr std::string_view DETAILS = "details";
  static constexpr std::string_view SESSIONS = "sessions";
  static constexpr std::string_view SEND_NOW = "send-now";
  // Rows of the status area at the foot.
  static constexpr int32_t BARS = Screen::STATUS_ROWS;
  // Rows of the framed prompt with a one-row line: the rule and the "› " row.
  static constexpr int32_t PROMPT_ROWS = 2;
  static constexpr int32_t FALLBACK_WIDTH = 100;

  // The workspace and agent asked for on the command line.
  struct Wanted {
    std::optional<std::string> workspace;
    std::optional<std::string> agent;
  };

  // What the chat application above lends the session's own drawing and
  // the parts below it.
  struct Hooks {
    // The pending attachments without a picture chip, for the status row
    // (all of them by default).
    std::function<std::vector<Attachment>()> unnamedAttachments;
  };

  Interactive(std::shared_ptr<Terminal> terminal, std::shared_ptr<ConfigStore> store,
              Config config, std::shared_ptr<LumedaClient> client, Wanted wanted,
              Clock clock = wallMillis);
  Interactive(const Interactive&) = delete;
  Interactive& operator=(const Interactive&) = delete;
  ~Interactive();

  // ---- state ----
  const std::shared_ptr<Terminal>& terminal() const { return terminal_; }
  ConfigStore& store() const { return *store_; }
  const std::shared_ptr<ConfigStore>& sharedStore() const { return store_; }
  std::shared_ptr<const Config> config() const { return config_.load(); }
  void setConfig(Config config) { config_.store(std::make_shared<const Config>(std::move(config))); }
  Api& api() const { return *api_; }
  const std::shared_ptr<LumedaClient>& client() const { return client_; }
  const Wanted& wanted() const { return wanted_; }
  const Theme& theme() const { return *theme_; }
  const std::shared_ptr<const Theme>& sharedTheme() const { return theme_; }
  const Links& links() const { return links_; }
  // The screen's lock, re-entrant: printing above the prompt, the footer, a
  // repaint, pickers and selections hold it; the region's lock comes after it.
  Screen::Lock& lock() const { return screen_->lock(); }
  const std::shared_ptr<Screen::Lock>& sharedLock() const { return screen_->sharedLock(); }
  // The screen's writer, lock, status area and free rows, shared with the
  // line reader and the live region.
  const std::shared_ptr<Screen>& screen() const { return screen_; }
  const std::filesystem::path& cwd() const { return cwd_; }
  Hooks& hooks() { return hooks_; }
  // The slash commands, handed down by the command table before run() and
  // before any other thread reads them; until then no line is a command.
  const SlashTable& slashTable() const { return *slashTable_; }
  void setSlashTable(const SlashTable& table) { slashTable_ = &table; }

  // Set once by start-up, before other threads run.
  std::shared_ptr<PromptReader> reader() const { return reader_; }
  void setReader(std::shared_ptr<PromptReader> reader) { reader_ = std::move(reader); }
  std::shared_ptr<LiveRegion> region() const { return region_; }
  void setRegion(std::shared_ptr<LiveRegion> region) { region_ = std::move(region); }
  std::shared_ptr<CommandHandler> handler() const { return handler_; }
  void setHandler(std::shared_ptr<CommandHandler> handler) { handler_ = std::move(handler); }
  std::shared_ptr<DeviceLoop> device() const { return device_; }
  void setDevice(std::shared_ptr<DeviceLoop> device) { device_ = std::move(device); }
  std::shared_ptr<Conversation> conversation() const { return conversation_.load(); }
  void setConversation(std::shared_ptr<Conversation> c) { conversation_.store(std::move(c)); }

  // Side conversations and pending attachments are read by other threads
  // (the status row, the session count) while the main thread changes them:
  // one small lock guards both lists.
  using SideChats = std::vector<std::pair<std::string, std::shared_ptr<Conversation>>>;
  SideChats sideChats() const;
  std::shared_ptr<Conversation> sideChat(const std::string& agentId) const;
  void addSideChat(std::string agentId, std::shared_ptr<Conversation> conversation);
  // Every side conversation forgotten (another workspace was chosen).
  void dropSideChats();
  std::vector<Attachment> attachments() const;
  void setAttachments(std::vector<Attachment> attachments);
  void addAttachment(Attachment attachment);
  // Removes the first record equal to `attachment`; false when none is.
  bool removeAttachment(const Attachment& attachment);
  // Removes the attachment at `index` (from 0) and returns it; nothing when
  // the list is shorter.
  std::optional<Attachment> removeAttachmentAt(size_t index);

  std::atomic<std::shared_ptr<Conversation>> turnConversation;
  // Filled while empty; a failure leaves it empty.
  Cached<Workspace> cachedWorkspaces;
  std::vector<Agent> cachedAgents;
  // Filled once for the agent and workspace; a failure keeps an empty list.
  Cached<Skill> cachedSkills;
  std::atomic<Phase> phase{Phase::OTHER};
  GoalApi goals;
  std::atomic<std::shared_ptr<const GoalState>> goalState;
  // Filled once per workspace; an empty answer (the listing's failure) is
  // asked again next time. Read through `modelsCached`.
  Cached<Model> cachedModels;
  // The open thinking block of the turn being followed, as its renderer keeps it.
  std::atomic<std::shared_ptr<const LiveText>> liveThinking;
  std::shared_ptr<TurnRenderer> lastTurn;
  std::vector<ThinkingBlock> lastThinking;
  BlockingQueue<std::shared_ptr<const Pending>> approvals;
  std::optional<std::string> prefill;
  std::atomic<std::shared_ptr<const std::string>> slashDismissed;
  std::atomic<std::shared_ptr<const std::string>> listingTyped;
  BlockingQueue<std::string> heardQueue;
  std::atomic<int32_t> transcribing{0};
  std::string ahead;
  std::optional<std::string> aheadDismissed;
  Transcript transcript{Transcript::CAP};
  std::atomic<std::shared_ptr<const std::string>> titled;
  std::atomic<std::shared_ptr<const std::string>> viewing;
  std::atomic<std::shared_ptr<const Subagent>> viewed;
  std::atomic<std::shared_ptr<const std::string>> reading;
  std::optional<std::string> readingRoot;
  // Held while the view changes (a session followed, back to the main
  // view) and while a follower stores a fresh record of the viewed session,
  // so no record outlives the view it belongs to.
  std::mutex viewLock;
  std::atomic<std::shared_ptr<const std::string>> updateWaiting;
  const int64_t startedAt;
  std::atomic<int64_t> sessionCountAt{0};
  std::atomic<int32_t> slashAt{0};
  std::atomic<int32_t> aheadAt{0};
  int32_t welcomeLines = 0;
  std::atomic<int32_t> sessionCount{0};
  std::atomic<bool> wakeForApproval{false};
  std::atomic<bool> sessionsAsked{false};
  std::atomic<bool> promptFollow{false};
  std::atomic<bool> lastBlank{true};
  std::atomic<bool> unfolded;

  // The key of the view on screen: "" for the main chat.
  std::string viewingKey() const;
  // The messages queued for after the turn. The key reader, voice mode,
  // send-now and the loop change them from their threads: every change is
  // one step under the list's lock, so none is lost to another's.
  std::vector<std::string> queuedMessages() const;
  void setQueued(std::vector<std::string> messages);
  void queue(std::string message);
  // The first queued message, taken off the list; none when it is empty.
  std::optional<std::string> takeQueued();
  // Every queued message, taken off the list.
  std::vector<std::string> takeAllQueued();
  // Changes the list in place under its lock; `change` must not use it.
  void changeQueued(const std::function<void(std::vector<std::string>&)>& change);

  // ---- printing above the prompt ----
  void say(const std::string& text, View view = View::BOTH);
  void say(const std::string& text, View view, const std::string& key);
  void sayEither(const std::vector<std::string>& folded, const std::vector<std::string>& full);
  // The same for a closed thought, whose full view is laid out only when
  // it is on the screen (now or at a repaint).
  void sayThought(const std::vector<std::string>& folded,
                  const std::shared_ptr<const ExpandedThought>& full);

  // ---- screen layout ----
  int32_t width() const;
  void takeScreen();
  void toFoot();
  std::optional<int32_t> cursorRow();
  void pullDown(int32_t rows);
  void alignToFoot();
  void giveBack(const Picker& picker, std::optional<int32_t> start);
  void giveBack(int32_t drawn, std::optional<int32_t> start);
  // Before a list or box is drawn under the conversation: the cursor goes up
  // over the free rows, so the rows drawn start right under the last line.
  void closeUp();
  // Erases the rows the last accepted line left on screen (the prompt with
  // the line); the cursor ends on the first of them.
  void takeBackPrompt(int32_t rows);
  std::vector<std::string> underPrompt();
  // The row of choices under a question asked outside the live region (the
  // approval box at the prompt), drawn right under the conversation; none
  // clears it. A repaint draws the row again under the replayed lines, so
  // what a key chooses is always on the screen.
  void showChoices(std::optional<std::string> row);
  // Set while an in-place list holds the screen lock on the picking thread:
  // a change of the window's size is then handed to that thread (a repaint
  // from elsewhere would wait for the list to close, with the list drawn
  // over whatever the new size moved under it).
  std::atomic<bool> picking{false};
  // The key reader of an in-place list: a change of the window's size while
  // it waits repaints the screen and has `picker` draw its next frame afresh
  // right under the conversation, above the status area.
  int32_t pickerKey(Picker& picker, int64_t ms);

  // ---- footer and status bar ----
  void footer();
  std::string framedPrompt() const;
  std::string statusText() const;
  std::pair<std::string, std::string> statusParts() const;
  // What the status row shows, read from the session's state.
  StatusFacts statusFacts() const;
  std::string oneRow(const std::string& left, const std::string& right) const;
  void countSessions(bool force);

  // ---- key shortcuts ----
  // The label of the key in force for an action ("Ctrl+O").
  std::string keyName(std::string_view action) const;
  // The control code of the key in force for an action.
  int32_t keyOf(std::string_view action) const;
  // The muted row of key hints at the foot.
  std::string shortcuts() const;
  std::string pasteKey() const;
  // The label of the paste key on this system, set once before run().
  void setPasteKey(std::string key) { pasteKey_ = std::move(key); }
  // Binds the details and sessions keys in the line reader, giving the keys
  // they leave the binding they had before.
  void bindShortcuts(ShellLineReader& reader);
  // Action name to the control code bound by the last bindShortcuts.
  std::map<std::string, int32_t> bound;
  // The line reader's one-key bindings once it was built; none before.
  std::optional<std::map<int32_t, ShellLineReader::Binding>> defaultMain;

  // ---- the line reader ----
  std::shared_ptr<ShellLineReader> lineReader() const { return lineReader_; }
  // One line read at `prompt` by the line reader: none when the read was
  // interrupted; the end of the input is InputEnded. Fails with
  // std::logic_error while there is no line reader.
  std::optional<std::string> readLine(const std::string& prompt);
  // Keeps `reader` as the session's reader, once every widget and key is
  // bound: moving a shortcut away then gives a key back what the set-up
  // left on it (the paste key included), and keys a shortcut holds get the
  // binding they had before it.
  void setLineReader(std::shared_ptr<ShellLineReader> reader);
  // The line reader's completer: the session's completion, reached only
  // while the session lives (the reader asks on a thread of its own and
  // lets it run on when it is slow).
  std::function<std::vector<Completion>(const std::string& before)> completer();

  // ---- repaint ----
  void repaint();
  static int32_t rowsOf(int32_t width, const std::vector<std::string>& lines);

  // ---- window title and rule ----
  void header();
  std::string rule() const;

  // ---- completion and the slash list ----
  // What completion asks of parts of the session built later; plain defaults.
  struct SourceHooks {
    // The reasoning-effort levels of the chat's model.
    std::function<std::vector<std::string>()> efforts;
    // How many rows /subagents lists; may throw.
    std::function<size_t()> subagentRows;
    // The local git branches of the working directory; never throws.
    std::function<std::vector<std::string>()> branches;
  };
  SourceHooks sourceHooks;
  // Made on first use, from any thread, over the session's own sources.
  const Completions& completions();
  // The skills within the agent's reach, the person's workspaces, the
  // workspace's models: from their caches, filled on first use.
  std::vector<Skill> skillsCached();
  std::vector<Workspace> workspacesCached();
  // Never fails (empty instead); asked again while empty and when the main
  // conversation's workspace is another than the one they were asked for.
  std::vector<Model> modelsCached();
  // The slash list's choices for a text: a "/" then anything but white
  // space and "/"; nothing for any other text.
  std::vector<Completion> slashChoices(const std::string& typed);
  // The choices for the line the reader edits: nothing while the cursor is
  // not at its end or while the list is closed for exactly that text.
  std::vector<Completion> slashChoices(const PromptReader& reader);
  // The rows under the prompt for the line being read.
  std::vector<std::string> slashRows();
  // Up to SLASH_ROWS choices around the selected one and a footer row of keys.
  std::vector<std::string> slashRows(const std::vector<Completion>& choices, int32_t selected,
                                     std::string_view enter) const;
  // The cursor's row before an in-place list is drawn; none without escape sequences.
  std::optional<int32_t> listStart();
  // Drops the rest of an escape sequence: every key that follows within 5 ms.
  static void drainSequence(TtyInput& keys);
  static constexpr int64_t DRAIN_MILLIS = 5;

  // ---- the prompt and signals ----
  // Echoes a sent line above the prompt; `line` as read (to measure what the
  // prompt took), `text` what to show.
  void showSent(const std::string& line, const std::string& text);
  // The rows in which the person's own message is shown.
  std::vector<std::string> userLines(const std::string& text) const;
  // The window-size and stop signals once the chat has taken the signals
  // over (on the signal thread); false before, when the caller's default
  // applies.
  bool handlesSignals() const { return signalsTaken_.load(std::memory_order_acquire); }
  void takeSignals();
  // The window-size and stop signals; the interrupt is the chat's.
  void signalled(int signo);
  bool unicode() const;
  const Clock& clock() const { return clock_; }
  // From here on no background thread reaches the session: completions in
  // flight are stopped and waited for, and later ones find it gone.
  void letGo();
  // For an end by a signal (on the signal thread): takes the rows under the
  // conversation and the status area off the screen, gives the whole screen
  // back to scrolling and leaves the cursor right under the conversation.
  // The screen lock stays held by the result, so nothing is drawn again
  // before the process ends; it is not held (and nothing is cleared) when
  // a chooser keeps the lock past a short wait.
  std::unique_lock<Screen::Lock> leaveScreen();
  // A stop from outside (SIGTSTP): the terminal is put back while the
  // process is stopped, taken again and the screen drawn anew once it goes on.
  void stopped();

  // ---- start-up ----
  // Title line, compatibility check, workspace, agents, agent, the main
  // conversation, the saved defaults, workspace line, key hints. A
  // LumedaException when the session cannot start.
  void setUp();
  // Saves the main conversation's workspace, agent and mode as the defaults
  // of the next start (not for the person's own Personal Coder).
  void remember();
  // Back to the main chat's view.
  void showMain();
  // The mode as the status row and the workspace line show it.
  std::string modeLabel() const;
  static std::string modeLabel(const Theme& theme, const std::string& mode);

  // ---- number chooser ----
  // One item of `items` chosen by the person, or none (also for no items):
  // an in-place list worked with the arrow keys where the terminal draws
  // escape sequences, else a numbered list answered with a number or a name.
  // `label` gives an item's text (it may carry colours); `closeKey` also
  // leaves the in-place list.
  template <class T, class Label>
  std::optional<T> chooseFrom(const std::string& title, const std::vector<T>& items,
                              int32_t start, std::optional<int32_t> closeKey, Label label) {
    std::vector<std::string> labels;
    labels.reserve(items.size());
    for (const T& item : items) labels.push_back(label(item));
    std::optional<int32_t> index = chooseIndex(title, labels, start, closeKey);
    if (!index) return std::nullopt;
    return items[static_cast<size_t>(*index)];
  }
  // The index of the chosen label, as chooseFrom chooses.
  std::optional<int32_t> chooseIndex(const std::string& title,
                                     const std::vector<std::string>& labels, int32_t start,
                                     std::optional<int32_t> closeKey);
  // One line typed at `prompt`, trimmed; the empty text when the read was
  // interrupted (Ctrl+C). The end of the input reaches the caller as InputEnded.
  std::string ask(const std::string& prompt);

  // A byte count as a short text: "512 B", "2 KB", "1.5 MB".
  static std::string size(int64_t bytes);

 private:
  // The caches' fills.
  void plugCompletion();
  bool ansi() const;
  void sayOne(const std::string& text, View view, const std::string& key);
  // Prints a recorded line when its view and owner are on the screen.
  void show(const std::string& text, View view, const std::string& key);
  void write(std::string_view bytes);

  mutable std::mutex queuedLock_;
  std::vector<std::string> queued_;
  const std::shared_ptr<Terminal> terminal_;
  const std::shared_ptr<ConfigStore> store_;
  std::atomic<std::shared_ptr<const Config>> config_;
  const std::shared_ptr<LumedaClient> client_;
  const std::unique_ptr<Api> api_;
  const Wanted wanted_;
  const Clock clock_;
  const std::shared_ptr<const Theme> theme_;
  const Links links_;
  // Under the screen's lock: the choices row on the screen and the rows it took.
  std::optional<std::string> choices_;
  const std::shared_ptr<Screen> screen_;
  const std::filesystem::path cwd_;
  Hooks hooks_;
  const SlashTable* slashTable_ = &SlashTable::NONE();

  std::shared_ptr<PromptReader> reader_;
  std::shared_ptr<ShellLineReader> lineReader_;
  // The bindings keys had before a shortcut first took them.
  std::map<int32_t, ShellLineReader::Binding> shortcutsEarlier_;
  std::shared_ptr<LiveRegion> region_;
  std::shared_ptr<CommandHandler> handler_;
  std::shared_ptr<DeviceLoop> device_;
  std::atomic<std::shared_ptr<Conversation>> conversation_;

  mutable std::mutex listsLock_;
  // Key labels of the configuration `keyNamesOf_`: the details hint names
  // its key with every piece of thinking.
  mutable std::mutex keyNamesLock_;
  mutable std::shared_ptr<const Config> keyNamesOf_;
  mutable std::map<std::string, std::string, std::less<>> keyNames_;
  // The workspace whose models `cachedModels` holds or is filling.
  std::mutex modelsLock_;
  std::string modelsWorkspace_;
  SideChats sideChats_;
  std::vector<Attachment> attachments_;

  std::once_flag completionsMade_;
  std::unique_ptr<Completions> completions_;

  std::mutex countLock_;
  std::optional<std::string> sessionCountFor_;
  // Threads that may outlive a call, and what the layers above plug in, reach
  // the session only through this.
  std::weak_ptr<Interactive> weak() const { return reach_.weak(); }
  Reach<Interactive> reach_{*this};
  // Stops completions asked for on the reader's own thread at the close-down.
  std::stop_source letGoing_;
  // The session's own background work (the session count): it may run on
  // past the close-down, but not past the session.
  Threads background_;
  std::atomic<bool> signalsTaken_{false};
  std::string pasteKey_ = "Ctrl+V";
  // The terminal's column count as last read: read on first use and again
  // at each change of the window's size, not on every call.
  static constexpr int32_t UNREAD = INT32_MIN;
  mutable std::atomic<int32_t> columns_{UNREAD};
};

}  // namespace lumeda
