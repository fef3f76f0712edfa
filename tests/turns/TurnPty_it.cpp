// On a real pseudo-terminal: the attributes in force after a turn are those
// before it, whether the turn ended normally or by a failure.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "TurnFixture.h"
#include "commands/CommandTable.h"

namespace lumeda::test {
namespace {

class PtyTerminal : public Terminal {
 public:
  PtyTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) throw std::runtime_error("no pseudo-terminal");
    input_ = std::make_unique<TtyInput>(slave_);
  }
  ~PtyTerminal() override {
    input_.reset();
    ::close(slave_);
    ::close(master_);
  }
  void write(std::string_view text) override {
    std::lock_guard guard(lock_);
    written_ += text;
  }
  void flush() override {}
  Size size() override { return {30, 100}; }
  const std::string& type() const override { return type_; }
  std::optional<std::string> charset() const override { return std::string("UTF-8"); }
  std::optional<termios> raw() override {
    termios saved{};
    if (::tcgetattr(slave_, &saved) != 0) return std::nullopt;
    termios raw = rawFrom(saved);
    ::tcsetattr(slave_, TCSANOW, &raw);
    return saved;
  }
  void restore(const termios& saved) override { ::tcsetattr(slave_, TCSANOW, &saved); }
  TtyInput& keys() override { return *input_; }

  termios attributes() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<TtyInput> input_;
  std::mutex lock_;
  std::string written_;
  const std::string type_ = "xterm-256color";
};

bool same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct TurnPty : ::testing::Test {
  EnvGuard noColour{"NO_COLOR", std::string("1")};
  TempDir dir;
  fake::FakeServer server;
  fake::TurnsScenario scenario{server, fake::TurnsScenario::Flow::Paced};
  std::shared_ptr<PtyTerminal> terminal = std::make_shared<PtyTerminal>();
  std::unique_ptr<Interactive> session;
  std::unique_ptr<Turns> turns;

  void SetUp() override {
    scenario.pace(20ms, 100ms);
    auto store = std::make_shared<ConfigStore>(dir / "lumeda-shell.json");
    auto client = std::make_shared<LumedaClient>(server.url());
    session = std::make_unique<Interactive>(terminal, store, Config{}, client, Interactive::Wanted{});
    session->setSlashTable(CommandTable::slash());
    const Workspace home("w1", "Home", std::nullopt);
    const Agent coder("a1", "Coder", std::nullopt, true, {}, {});
    session->setConversation(std::make_shared<Conversation>(session->api(), home, coder, "auto"));
    turns = std::make_unique<Turns>(*session);
  }
  void TearDown() override {
    turns.reset();
    session.reset();
  }
};

TEST_F(TurnPty, AttributesAreRestoredAfterATurn) {
  const termios before = terminal->attributes();
  ASSERT_TRUE(before.c_lflag & ISIG);
  turns->turn("hello");
  EXPECT_TRUE(same(before, terminal->attributes()));
}

TEST_F(TurnPty, AttributesAreRestoredAfterAFailureThatTravelsOn) {
  // A chat start without the chat's fields is no sentence for the person.
  scenario.demo().api().answer("StartChat", fake::Answer::data(fake::Json{{"startChat", fake::Json::object()}}));
  const termios before = terminal->attributes();
  bool raised = false;
  try {
    turns->turn("hello");
  } catch (const LumedaException&) {
    ADD_FAILURE() << "a sentence for the person";
  } catch (const std::exception&) {
    raised = true;
  }
  EXPECT_TRUE(raised);
  EXPECT_TRUE(same(before, terminal->attributes()));
  EXPECT_EQ(session->phase.load(), Phase::OTHER);
  EXPECT_FALSE(session->turnConversation.load());
}

}  // namespace
}  // namespace lumeda::test
