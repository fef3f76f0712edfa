#include "cli/Cli.h"
#include "tty/Terminfo.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "support/TestSupport.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(CliParse, WordsAndOptions) {
  struct Row {
    Args args;
    std::function<void(Cli::Options&)> expected;  // applied to the defaults
  };
  const std::vector<Row> rows = {
      {{}, nullptr},
      {{"chat"}, [](auto& o) { o.positional = "chat"; }},
      {{"https://lumeda.example"}, [](auto& o) { o.positional = "https://lumeda.example"; }},
      {{"LOGIN"}, [](auto& o) { o.positional = "LOGIN"; }},
      {{"login"}, [](auto& o) { o.command = "login"; }},
      {{"logout"}, [](auto& o) { o.command = "logout"; }},
      {{"update"}, [](auto& o) { o.command = "update"; }},
      {{"login", "logout"}, [](auto& o) { o.command = "logout"; }},
      {{"version"}, [](auto& o) { o.command = "version"; }},
      {{"--version"}, [](auto& o) { o.command = "version"; }},
      {{"-v"}, [](auto& o) { o.command = "version"; }},
      {{"-V"}, [](auto& o) { o.command = "version"; }},
      {{"help"}, [](auto& o) { o.command = "help"; }},
      {{"-h"}, [](auto& o) { o.command = "help"; }},
      {{"--help"}, [](auto& o) { o.command = "help"; }},
      {{"help", "-p", "hi"}, [](auto& o) { o.command = "help", o.print = "hi"; }},
      {{"-p", "hello there"}, [](auto& o) { o.print = "hello there"; }},
      {{"--print", "-x"}, [](auto& o) { o.print = "-x"; }},
      {{"--agent", "--mode"}, [](auto& o) { o.agent = "--mode"; }},
      {{"--token", ""}, [](auto& o) { o.token = ""; }},
      {{"--mode", "PLAN"}, [](auto& o) { o.mode = "plan"; }},
      {{"--mode", "Ask"}, [](auto& o) { o.mode = "ask"; }},
      {{"--mode", "auto"}, [](auto& o) { o.mode = "auto"; }},
      {{"--workspace", "a", "--workspace", "b"}, [](auto& o) { o.workspace = "b"; }},
      {{"--config", "/tmp/c.json"}, [](auto& o) { o.config = "/tmp/c.json"; }},
      {{"login", "https://s", "--token", "lmd_x", "--username", "ann", "--password-stdin"},
       [](auto& o) {
         o.command = "login", o.positional = "https://s", o.token = "lmd_x";
         o.username = "ann", o.passwordStdin = true;
       }},
      {{"--workspace", "Home", "--agent", "2", "--mode", "ask", "srv"},
       [](auto& o) { o.workspace = "Home", o.agent = "2", o.mode = "ask", o.positional = "srv"; }},
  };
  for (const auto& row : rows) {
    std::string trace;
    for (const auto& a : row.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    Cli::Options expected;
    if (row.expected) row.expected(expected);
    EXPECT_EQ(Cli::parse(row.args), expected);
  }
}

TEST(CliParse, BadCommandLines) {
  struct Row {
    Args args;
    std::string message;
  };
  const std::vector<Row> rows = {
      {{"-p"}, "-p needs a value."},
      {{"--print"}, "--print needs a value."},
      {{"--agent"}, "--agent needs a value."},
      {{"help", "--mode"}, "--mode needs a value."},
      {{"--token"}, "--token needs a value."},
      {{"--mode", "fast"}, "--mode is one of auto, ask, plan"},
      {{"--mode", " ask"}, "--mode is one of auto, ask, plan"},
      {{"--mode", ""}, "--mode is one of auto, ask, plan"},
      {{"-x"}, "Unknown option -x. See lumeda --help."},
      {{"-"}, "Unknown option -. See lumeda --help."},
      {{"--Token", "t"}, "Unknown option --Token. See lumeda --help."},
      {{"one", "two"}, "Unexpected two. See lumeda --help."},
      {{"one", "-x", "two"}, "Unknown option -x. See lumeda --help."},
      {{"one", "two", "-x"}, "Unexpected two. See lumeda --help."},
  };
  for (const auto& row : rows) {
    std::string trace;
    for (const auto& a : row.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    try {
      Cli::parse(row.args);
      ADD_FAILURE() << "expected a failure";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), row.message);
    }
  }
}

TEST(CliUsage, TextWithDescriptionsFromColumn40) {
  const std::string expected =
      "Lumeda Shell 9.8.7 - Lumeda in the terminal.\n"
      "\n"
      "Usage:\n"
      "  lumeda                               Chat with an agent (asks for a server and signs in "
      "the first time)\n"
      "  lumeda login [server]                Sign in: asks for the server, username and "
      "password\n"
      "  lumeda login <pairing link>          Connect with a link from Lumeda (Preferences › "
      "Connected clients); lumeda <link> too\n"
      "      --token lmd_...                  Sign in with an access token instead\n"
      "      --username NAME                  Do not ask for the username\n"
      "      --password-stdin                 Read the password from standard input\n"
      "  lumeda logout                        Sign out, and forget the session\n"
      "  lumeda -p \"message\"                  Say one thing, print the answer, and leave\n"
      "  lumeda update                        Install the newest version, checked against "
      "Lumeda's release key\n"
      "  lumeda version                       The version (--version too)\n"
      "\n"
      "Options for a chat:\n"
      "  --workspace NAME   --agent NAME   --mode auto|ask|plan   --config FILE\n"
      "\n"
      "The configuration is /home/ann/.config/lumeda/lumeda-shell.json\n";
  std::string got = Cli::usageText("9.8.7", "/home/ann/.config/lumeda/lumeda-shell.json");
  EXPECT_EQ(got, expected);
  // Lines 4 to 13: the description starts at column 40 after at least two blanks.
  std::istringstream lines(got);
  std::string line;
  for (int n = 1; std::getline(lines, line) && n <= 13; ++n) {
    if (n < 4) continue;
    SCOPED_TRACE(line);
    EXPECT_EQ(line.substr(37, 2), "  ");
    EXPECT_NE(line[39], ' ');
  }
}

class CliRun : public ::testing::Test {
 protected:
  test::TempDir dir_;
  fs::path file_ = dir_ / "cfg" / "lumeda-shell.json";
  test::EnvGuard config_{"LUMEDA_SHELL_CONFIG", file_.string()};
  std::ostringstream out_, err_;

  int run(const Args& args) {
    out_.str("");
    err_.str("");
    return Cli::run(args, out_, err_);
  }
};

TEST_F(CliRun, BadCommandLineGoesToStandardErrorWithCode2AndTouchesNoFile) {
  struct Row {
    Args args;
    std::string err;
  };
  const std::vector<Row> rows = {
      {{"--mode", "fast"}, "--mode is one of auto, ask, plan\n"},
      {{"one", "two"}, "Unexpected two. See lumeda --help.\n"},
      {{"-p"}, "-p needs a value.\n"},
      {{"--config", (dir_ / "other.json").string(), "-x"},
       "Unknown option -x. See lumeda --help.\n"},
  };
  for (const auto& [args, message] : rows) {
    SCOPED_TRACE(args.front());
    EXPECT_EQ(run(args), 2);
    EXPECT_EQ(err_.str(), message);
    EXPECT_EQ(out_.str(), "");
  }
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(CliRun, VersionWordsAllPrintTheSame) {
  ASSERT_EQ(run({"version"}), 0);
  const std::string version = out_.str();
  EXPECT_TRUE(version.starts_with("Lumeda Shell ")) << version;
  EXPECT_EQ(std::count(version.begin(), version.end(), '\n'), 1);
  for (const char* word : {"-v", "-V", "--version"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(run({word}), 0);
    EXPECT_EQ(out_.str(), version);
    EXPECT_EQ(err_.str(), "");
  }
}

TEST_F(CliRun, HelpWordsPrintTheUsageNamingTheDefaultFile) {
  for (const Args& args : {Args{"help"}, Args{"-h"}, Args{"--help"}, Args{"help", "-p", "hi"},
                           Args{"--config", "/elsewhere.json", "--help"}}) {
    SCOPED_TRACE(args.front());
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(out_.str(), Cli::usage());
    EXPECT_TRUE(out_.str().ends_with("\nThe configuration is " + file_.string() + "\n"))
        << out_.str();
    EXPECT_EQ(err_.str(), "");
  }
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(CliRun, CommandsNotYetBuiltEndWithCode1AndOneSentence) {
  for (const Args& args : {Args{"update"}}) {
    SCOPED_TRACE(args.empty() ? "(none)" : args.front());
    EXPECT_EQ(run(args), 1);
    EXPECT_EQ(out_.str(), "");
    const std::string err = err_.str();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.ends_with(".\n")) << err;
  }
}

TEST_F(CliRun, LogoutWhenNobodyIsSignedInSavesAndSaysSo) {
  EXPECT_EQ(run({"logout"}), 0);
  EXPECT_EQ(out_.str(), "Not signed in.\n");
  EXPECT_EQ(err_.str(), "");
  EXPECT_TRUE(fs::exists(file_));
}

TEST_F(CliRun, ConfigFileThatIsNotJsonEndsWithASentenceAndStaysAsItWas) {
  fs::create_directories(file_.parent_path());
  test::writeFile(file_, "{\"server\": ");
  EXPECT_EQ(run({"logout"}), 1);
  EXPECT_EQ(out_.str(), "");
  const std::string err = err_.str();
  EXPECT_TRUE(err.starts_with("The configuration file " + file_.string() + " is not valid JSON"))
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(test::readFile(file_), "{\"server\": ");
}

TEST_F(CliRun, EveryFailureIsOneLineOnStandardError) {
  // A line break in an argument, and in the path a failure names.
  EXPECT_EQ(run({"-a\nb"}), 2);
  EXPECT_EQ(err_.str(), "Unknown option -a b. See lumeda --help.\n");

  const fs::path odd = dir_ / "two\nlines" / "lumeda-shell.json";
  fs::create_directories(odd.parent_path());
  test::writeFile(odd, "{\"server\": ");
  EXPECT_EQ(run({"--config", odd.string(), "logout"}), 1);
  const std::string err = err_.str();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\r'), 0) << err;
  EXPECT_TRUE(err.starts_with("The configuration file " + (dir_ / "two lines").string()))
      << err;
  EXPECT_TRUE(err.ends_with("; correct it or remove it.\n")) << err;
}

TEST_F(CliRun, ConfigOptionWinsOverTheEnvironment) {
  EXPECT_EQ(Cli::configPath(Cli::parse({})), file_);
  EXPECT_EQ(Cli::configPath(Cli::parse({"--config", "my.json"})), fs::path("my.json"));
}

}  // namespace
}  // namespace lumeda

namespace lumeda {
namespace {

TEST(CliTerminalType, UnknownTypesAreDrivenAsXterm256Color) {
  auto known = [](const std::string& t) { return t == "xterm" || t == "screen-256color"; };
  struct Row {
    std::optional<std::string> term;
    std::string os;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {std::nullopt, "Linux", std::nullopt},
      {"", "Linux", std::nullopt},
      {"   ", "Linux", std::nullopt},
      {"xterm", "Linux", std::nullopt},
      {"screen-256color", "Linux", std::nullopt},
      {"weird-term", "Linux", "xterm-256color"},
      {"weird-term", "Windows 11", std::nullopt},
      {"weird-term", "Mac OS X", "xterm-256color"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.term.value_or("(unset)") + " on " + row.os);
    EXPECT_EQ(Cli::terminalType(row.term, known, row.os), row.expected);
  }
  // A look-up that fails counts as unknown.
  auto failing = [](const std::string&) -> bool { throw std::runtime_error("no database"); };
  EXPECT_EQ(Cli::terminalType("xterm", failing, "Linux"), "xterm-256color");
}

TEST(CliTerminalType, TheCapabilityDatabaseKnowsCommonTypes) {
  EXPECT_EQ(Cli::terminalType("xterm-256color", &Terminfo::knows, "Linux"), std::nullopt);
  EXPECT_EQ(Cli::terminalType("dumb", &Terminfo::knows, "Linux"), std::nullopt);
  EXPECT_EQ(Cli::terminalType("no-such-terminal-type", &Terminfo::knows, "Linux"),
            "xterm-256color");
}

}  // namespace
}  // namespace lumeda
