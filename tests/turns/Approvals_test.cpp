// The approval hand-over: the choices row's keys, the rule editor, keeping a
// rule, asking one request, draining the queue, close-down, and the wake-up
// of a waiting read.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "base/Json.h"
#include "localcmd/CommandHandler.h"
#include "localcmd/CommandPolicy.h"
#include "session/SessionFixture.h"
#include "session/Trace.h"
#include "turns/Approvals.h"
#include "tty/TtyInput.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;
using Kind = ShellLineReader::Read::Kind;

const std::string ROW_ONCE =
    "  › Approve (a)     Approve for pattern (p)     Decline (d)   ←/→ Enter · Esc declines";
const std::string CLEAR = "\r\x1b[2K";

struct ApprovalsTest : test::SessionFixture {
  std::shared_ptr<Approvals> approvals;
  // Reads the rule editor gets, in order, and the prompts and pre-filled texts it was given.
  std::vector<ShellLineReader::Read> reads;
  std::vector<std::pair<std::string, std::string>> asked;

  void SetUp() override {
    SessionFixture::SetUp();
    approvals = std::make_shared<Approvals>(*session);
    approvals->readLine = [this](const std::string& prompt, const std::optional<std::string>& prefill) {
      asked.emplace_back(prompt, prefill.value_or(""));
      if (reads.empty()) return ShellLineReader::Read{Kind::END, "", false};
      ShellLineReader::Read next = reads.front();
      reads.erase(reads.begin());
      return next;
    };
  }
  static ShellLineReader::Read line(std::string text) { return {Kind::LINE, std::move(text), false}; }

  std::shared_ptr<const Pending> pending(std::string command = "echo hello") {
    return std::make_shared<const Pending>(RunRequest{command, std::nullopt, std::nullopt, false, std::nullopt},
                                           Decision{Verdict::ASK, "Asks before running.", std::nullopt});
  }
  // The lines written with no reader and no region: one per line feed.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::string all = terminal->take();
    size_t at = 0;
    while (true) {
      size_t end = all.find('\n', at);
      if (end == std::string::npos) break;
      out.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  static bool has(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(ApprovalsTest, ChoicesRowKeys) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int64_t>> keys;  // bytes and when they arrive
    ApprovalChoice::Value chosen;
  };
  const Case table[] = {
      {"Enter takes the first choice", {{"\r", 1}}, ApprovalChoice::ONCE},
      {"LF is Enter too", {{"\n", 1}}, ApprovalChoice::ONCE},
      {"Tab moves on", {{"\t\r", 1}}, ApprovalChoice::PATTERN},
      {"Tab twice", {{"\t\t\r", 1}}, ApprovalChoice::DECLINE},
      {"Tab from Decline comes round", {{"\t\t\t\r", 1}}, ApprovalChoice::ONCE},
      {"Shift+Tab from the first is Decline", {{"\x1b[Z", 1}, {"\r", 60}}, ApprovalChoice::DECLINE},
      {"right", {{"\x1b[C", 1}, {"\r", 60}}, ApprovalChoice::PATTERN},
      {"left from the first", {{"\x1b[D", 1}, {"\r", 60}}, ApprovalChoice::DECLINE},
      {"up", {{"\x1b[A", 1}, {"\r", 60}}, ApprovalChoice::DECLINE},
      {"down in application mode", {{"\x1bOB", 1}, {"\r", 60}}, ApprovalChoice::PATTERN},
      {"the rest of a long sequence is dropped", {{"\x1b[1;5C", 1}, {"\r", 60}}, ApprovalChoice::ONCE},
      {"Esc alone declines", {{"\x1b", 1}}, ApprovalChoice::DECLINE},
      {"a", {{"a", 1}}, ApprovalChoice::ONCE},
      {"y", {{"y", 1}}, ApprovalChoice::ONCE},
      {"d", {{"\tn", 1}}, ApprovalChoice::DECLINE},
      {"n", {{"n", 1}}, ApprovalChoice::DECLINE},
      {"p", {{"p", 1}}, ApprovalChoice::PATTERN},
      {"upper case changes nothing", {{"AYPND\r", 1}}, ApprovalChoice::ONCE},
      {"other keys change nothing", {{"\t x\r", 1}}, ApprovalChoice::PATTERN},
      {"Ctrl+C declines", {{"\t\x03", 1}}, ApprovalChoice::DECLINE},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    for (const auto& [bytes, at] : c.keys) terminal->press(bytes, at);
    EXPECT_EQ(approvals->select(), c.chosen);
    const std::string written = terminal->take();
    EXPECT_EQ(written.rfind(CLEAR, 0), 0u) << "the row replaces the current line";
    EXPECT_NE(written.find(ROW_ONCE), std::string::npos);
    EXPECT_TRUE(written.size() >= CLEAR.size() &&
                written.compare(written.size() - CLEAR.size(), CLEAR.size(), CLEAR) == 0)
        << "the row is cleared on the way out";
  }
}

TEST_F(ApprovalsTest, EndOfInputDeclines) {
  terminal->hangUp();
  EXPECT_EQ(approvals->select(), ApprovalChoice::DECLINE);
}

TEST_F(ApprovalsTest, KeysTypedBeforeTheRowDoNotChoose) {
  // Meant for the next prompt: typed, and one put back by an earlier reader.
  terminal->press("y\r");
  terminal->keys().unread("a");
  terminal->press("d", 500);
  const int64_t before = terminal->now();
  EXPECT_EQ(approvals->select(), ApprovalChoice::DECLINE);
  EXPECT_GE(terminal->now() - before, 500) << "it waited for the new key";
  EXPECT_FALSE(terminal->keys().available());
}

// A terminal whose key reads fail.
class BrokenKeys : public FakeTerminal {
 public:
  BrokenKeys() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    read_ = fds[0];
    write_ = fds[1];
    broken_ = std::make_unique<TtyInput>(read_, steadyMillis, [](pollfd*, nfds_t, int) -> int {
      throw std::runtime_error("The keyboard went away.");
    });
  }
  ~BrokenKeys() override {
    broken_.reset();
    ::close(read_);
    ::close(write_);
  }
  TtyInput& keys() override { return *broken_; }

 private:
  int read_ = -1;
  int write_ = -1;
  std::unique_ptr<TtyInput> broken_;
};

TEST_F(ApprovalsTest, RowClearedWhenAReadFails) {
  auto broken = std::make_shared<BrokenKeys>();
  // As wide as the fixture's window, so the row takes one row.
  broken->setSize(30, 100);
  terminal = broken;
  make(Config{});
  Approvals failing(*session);
  EXPECT_THROW(failing.select(), std::runtime_error);
  const std::string written = broken->take();
  EXPECT_NE(written.find(ROW_ONCE), std::string::npos);
  EXPECT_EQ(written.substr(written.size() - CLEAR.size()), CLEAR);
}

TEST_F(ApprovalsTest, ChoicesInsideTheLiveRegionDuringATurn) {
  auto live = region();
  live->start(true);
  terminal->take();
  terminal->press("\t", 1);
  terminal->press("\r", 150);
  std::vector<std::string> seen;
  std::atomic<bool> stop{false};
  EXPECT_EQ(approvals->select(), ApprovalChoice::PATTERN);
  const std::string written = terminal->take();
  EXPECT_NE(written.find("Waiting for your approval"), std::string::npos);
  EXPECT_NE(written.find("› Approve for pattern (p)"), std::string::npos);
  EXPECT_EQ(written.find(CLEAR + "  › Approve"), std::string::npos) << "not written at the prompt";
  for (const std::string& row : live->lines())
    EXPECT_EQ(row.find("Approve (a)"), std::string::npos) << "the row is gone: " << row;
  bool phase = false;
  for (const std::string& row : live->lines())
    phase = phase || row.find("Waiting for your approval") != std::string::npos;
  EXPECT_TRUE(phase) << "the phase stays until the next one";
  live->stop();
}

TEST_F(ApprovalsTest, SelectTraces) {
  test::TempDir traces;
  Trace::Redirect redirect((traces / "trace").string());
  terminal->press("\t", 1);
  terminal->press("d", 2);
  approvals->select();
  const std::string trace = test::readFile(traces / "trace");
  EXPECT_NE(trace.find("select: region false, terminal fake xterm-256color"), std::string::npos);
  EXPECT_NE(trace.find("approval key 9"), std::string::npos);
  EXPECT_NE(trace.find("approval key 100"), std::string::npos);
}

TEST_F(ApprovalsTest, RuleEditor) {
  // Enter on the proposal keeps it.
  reads = {line("^echo\\s+hello\\b")};
  EXPECT_EQ(approvals->editPattern("echo hello"), "^echo\\s+hello\\b");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(std::string("  allow › "), std::string("^echo\\s+hello\\b")));
  auto said = lines();
  EXPECT_TRUE(has(said, "  Allow rule: a regular expression found in the command line; ^ and $ "
                        "anchor it. Empty to skip."));

  // Cleared: no rule.
  asked.clear();
  reads = {line("   ")};
  EXPECT_EQ(approvals->editPattern("echo hello"), std::nullopt);

  // A rule that does not match is kept after the note.
  reads = {line(" ^ls ")};
  EXPECT_EQ(approvals->editPattern("echo hello"), "^ls");
  EXPECT_TRUE(has(lines(), "  Note: that rule does not match this command."));

  // Not a regular expression: the sentence, then the typed text again.
  asked.clear();
  reads = {line("("), line("(echo)")};
  EXPECT_EQ(approvals->editPattern("echo hello"), "(echo)");
  said = lines();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].second, "(");
  bool shown = false;
  for (const auto& l : said) {
    if (l.rfind("  Not a regular expression: ", 0) != 0) continue;
    shown = true;
    EXPECT_EQ(l.find("Bad pattern"), std::string::npos) << l;
    EXPECT_GT(l.size(), std::string("  Not a regular expression: ").size()) << l;
  }
  EXPECT_TRUE(shown);
}

TEST_F(ApprovalsTest, RuleEditorStopsAndRestartsTheRegion) {
  auto live = region();
  live->start(true);
  approvals->below = [] { return std::vector<std::string>{"under"}; };
  std::vector<bool> activeWhileReading;
  approvals->readLine = [&](const std::string&, const std::optional<std::string>&) {
    activeWhileReading.push_back(live->active());
    return line("");
  };
  EXPECT_EQ(approvals->editPattern("echo hello"), std::nullopt);
  EXPECT_EQ(activeWhileReading, std::vector<bool>{false});
  EXPECT_TRUE(live->active());
  bool under = false;
  for (const auto& row : live->lines()) under = under || row == "under";
  EXPECT_TRUE(under);

  // Also when the read fails.
  approvals->readLine = [&](const std::string&, const std::optional<std::string>&) -> ShellLineReader::Read {
    throw std::runtime_error("gone");
  };
  EXPECT_THROW(approvals->editPattern("echo hello"), std::runtime_error);
  EXPECT_TRUE(live->active());
  live->stop();
}

TEST_F(ApprovalsTest, AskOutcomes) {
  struct Case {
    const char* name;
    std::string keys;
    std::vector<ShellLineReader::Read> reads;
    Approval approval;
    std::string said;
  };
  const Case table[] = {
      {"approved once", "a", {}, Approval::once(), "  Approved"},
      {"declined", "d", {}, Approval::declined(), "  Declined"},
      {"a rule", "p", {line("^echo\\s+hello\\b")}, Approval::pattern("^echo\\s+hello\\b"),
       "  Approved, and allowed from now on: ^echo\\s+hello\\b"},
      {"no rule still runs once", "p", {line("")}, Approval::once(), "  Approved"},
      {"Ctrl+C at the rule declines", "p", {ShellLineReader::Read{Kind::INTERRUPTED, "x", false}},
       Approval::declined(), "  Declined"},
      {"end of input at the rule declines", "p", {}, Approval::declined(), "  Declined"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    reads = c.reads;
    auto request = pending();
    terminal->press(c.keys, 1);
    approvals->ask(request);
    EXPECT_EQ(request->wait(), c.approval);
    const auto said = lines();
    EXPECT_TRUE(has(said, "echo hello")) << "the box shows the command";
    EXPECT_TRUE(has(said, c.said));
  }
}

// A reader whose printing fails on the outcome line.
struct FailingReader : test::FakeReader {
  using FakeReader::FakeReader;
  void printAbove(std::string_view line) override {
    if (line.find("Approved") != std::string_view::npos) throw std::runtime_error("no screen");
    FakeReader::printAbove(line);
  }
};

TEST_F(ApprovalsTest, AFailingOutcomeLineStillReleasesTheCommand) {
  session->setReader(std::make_shared<FailingReader>(terminal));
  auto request = pending();
  terminal->press("a", 1);
  EXPECT_THROW(approvals->ask(request), std::runtime_error);
  EXPECT_EQ(request->wait(), Approval::declined());
}

TEST_F(ApprovalsTest, ApproveWaitsForTheDrainAndWakesAReadingPrompt) {
  std::atomic<int> wakes{0};
  approvals->wakeReader = [&] { wakes.fetch_add(1); };
  session->phase = Phase::READING;
  std::optional<Approval> answer;
  std::thread command([&] {
    answer = approvals->approve(RunRequest{"echo hello", std::nullopt, std::nullopt, false, std::nullopt},
                                Decision{Verdict::ASK, "Asks.", std::nullopt});
  });
  for (int i = 0; i < 2000 && session->approvals.empty(); ++i) std::this_thread::sleep_for(5ms);
  for (int i = 0; i < 2000 && wakes.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_TRUE(session->wakeForApproval.load());
  session->phase = Phase::OTHER;
  terminal->press("y", 1);
  approvals->drainApprovals();
  command.join();
  EXPECT_EQ(answer, Approval::once());
  EXPECT_FALSE(terminal->isRaw()) << "the attributes are given back";

  // In any other phase nothing is raised.
  session->wakeForApproval = false;
  std::thread other([&] {
    answer = approvals->approve(RunRequest{"ls", std::nullopt, std::nullopt, false, std::nullopt},
                                Decision{Verdict::ASK, "Asks.", std::nullopt});
  });
  for (int i = 0; i < 2000 && session->approvals.empty(); ++i) std::this_thread::sleep_for(5ms);
  terminal->press("n", 1);
  approvals->drainApprovals();
  other.join();
  EXPECT_EQ(answer, Approval::declined());
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_FALSE(session->wakeForApproval.load());
}

TEST_F(ApprovalsTest, CloseDownDeclinesWhatWaitsAndWhatComesLater) {
  std::optional<Approval> early;
  std::thread command([&] {
    early = approvals->approve(RunRequest{"echo hello", std::nullopt, std::nullopt, false, std::nullopt},
                               Decision{Verdict::ASK, "Asks.", std::nullopt});
  });
  for (int i = 0; i < 2000 && session->approvals.empty(); ++i) std::this_thread::sleep_for(5ms);
  approvals->closeApprovals();
  command.join();
  EXPECT_EQ(early, Approval::declined());
  EXPECT_TRUE(approvals->closed());
  EXPECT_EQ(approvals->approve(RunRequest{"ls", std::nullopt, std::nullopt, false, std::nullopt},
                               Decision{Verdict::ASK, "Asks.", std::nullopt}),
            Approval::declined());
  EXPECT_TRUE(session->approvals.empty());
  approvals->closeApprovals();  // twice is harmless
}

// The prompt loop's side of the hand-over, as the session's loop runs it:
// requests queued at any moment around the start of a read are answered, and
// the read, which nobody types into, ends for each of them.
TEST_F(ApprovalsTest, RequestsAroundTheStartOfReadsAreAllAnswered) {
  // The person's choices come from a terminal that has ended (each declines
  // at once); the prompt waits on a keyboard of its own.
  terminal->hangUp();
  auto keyboard = std::make_shared<FakeTerminal>();
  approvals->wakeReader = [keyboard] { keyboard->keys().wake(TtyInput::INTERRUPT); };
  constexpr int REQUESTS = 200;
  std::atomic<int> answered{0};
  std::atomic<bool> done{false};
  std::thread loop([&] {
    while (!done.load()) {
      approvals->drainApprovals();
      session->phase = Phase::READING;
      if (!session->approvals.empty()) {
        session->phase = Phase::OTHER;
        continue;
      }
      // The read: ends only when woken (nobody types); a bounded wait so the loop can end.
      const int32_t key = keyboard->keys().read(-1, true);
      EXPECT_EQ(key, TtyInput::WOKEN);
      keyboard->keys().takeReasons(TtyInput::INTERRUPT);
      if (session->wakeForApproval.exchange(false)) session->phase = Phase::OTHER;
      session->phase = Phase::OTHER;
    }
  });
  std::mt19937 random(7);
  std::vector<std::thread> commands;
  for (int i = 0; i < REQUESTS; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
    commands.emplace_back([&] {
      approvals->approve(RunRequest{"ls", std::nullopt, std::nullopt, false, std::nullopt},
                         Decision{Verdict::ASK, "Asks.", std::nullopt});
      answered.fetch_add(1);
    });
    if (commands.size() >= 8) {
      for (auto& t : commands) t.join();
      commands.clear();
    }
  }
  for (auto& t : commands) t.join();
  EXPECT_EQ(answered.load(), REQUESTS);
  done = true;
  keyboard->keys().wake(TtyInput::INTERRUPT);
  loop.join();
}

TEST_F(ApprovalsTest, KeepRuleAppendsAndReplacesThePolicy) {
  auto handler = std::make_shared<CommandHandler>(
      std::make_shared<const CommandPolicy>(session->config()->commands), CommandRunner(std::nullopt),
      approvals, nullptr, [] { return std::string("ask"); },
      [this](const std::string& p) { return approvals->keepRule(p); });
  session->setHandler(handler);
  const auto before = handler->policy();
  EXPECT_EQ(approvals->keepRule("^echo\\s+hello\\b"), (dir / "lumeda-shell.json").string());
  EXPECT_EQ(approvals->keepRule("^echo\\s+hello\\b"), (dir / "lumeda-shell.json").string());
  EXPECT_NE(handler->policy(), before);
  const JsonNode file = Json::parse(test::readFile(dir / "lumeda-shell.json"));
  const JsonNode& allow = file["commands"]["allow"];
  ASSERT_GE(allow.size(), 2u);
  EXPECT_EQ(allow[allow.size() - 1].get<std::string>(), "^echo\\s+hello\\b");
  EXPECT_EQ(allow[allow.size() - 2].get<std::string>(), "^echo\\s+hello\\b");
  EXPECT_EQ(session->config()->commands.allow().back(), "^echo\\s+hello\\b");
  EXPECT_EQ(handler->policy()->decide("echo hello", false, "auto").rule, "^echo\\s+hello\\b");
}

}  // namespace
}  // namespace lumeda
