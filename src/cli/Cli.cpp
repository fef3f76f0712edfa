#include "cli/Cli.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "base/Version.h"
#include "config/Config.h"
#include "config/ConfigPaths.h"
#include "config/ConfigStore.h"
#include "update/Updater.h"

namespace lumeda {

namespace {

// Descriptions in the usage text begin at this column (counted from 1).
constexpr size_t kDescriptionColumn = 40;

std::string usageLine(std::string_view left, std::string_view description) {
  std::string line(left);
  if (line.size() < kDescriptionColumn - 1) line.resize(kDescriptionColumn - 1, ' ');
  return line + std::string(description);
}

std::string joinedModes() {
  std::string out;
  for (const auto& m : Config::MODES()) out += (out.empty() ? "" : ", ") + m;
  return out;
}

[[noreturn]] void badLine(const std::string& message) { throw std::invalid_argument(message); }

// A failure is shown as one line: a server's refusal or a path may hold line
// breaks, which would otherwise start lines that look like the Shell's own.
std::string oneLine(std::string_view message) {
  std::string line(message);
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return Text::safe(line);
}

}  // namespace

Cli::Options Cli::parse(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option's value is the next argument, whatever it looks like.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) badLine(arg + " needs a value.");
      return args[++i];
    };
    if (arg == "login" || arg == "logout" || arg == "update") {
      o.command = arg;
    } else if (arg == "version" || arg == "--version" || arg == "-v" || arg == "-V") {
      o.command = "version";
    } else if (arg == "help" || arg == "--help" || arg == "-h") {
      o.command = "help";
    } else if (arg == "--token") {
      o.token = value();
    } else if (arg == "--username") {
      o.username = value();
    } else if (arg == "--password-stdin") {
      o.passwordStdin = true;
    } else if (arg == "-p" || arg == "--print") {
      o.print = value();
    } else if (arg == "--workspace") {
      o.workspace = value();
    } else if (arg == "--agent") {
      o.agent = value();
    } else if (arg == "--mode") {
      std::string mode = Text::lower(value());
      const auto& modes = Config::MODES();
      if (std::find(modes.begin(), modes.end(), mode) == modes.end())
        badLine("--mode is one of " + joinedModes());
      o.mode = mode;
    } else if (arg == "--config") {
      o.config = value();
    } else if (arg.starts_with("-")) {
      badLine("Unknown option " + arg + ". See lumeda --help.");
    } else if (!o.positional) {
      o.positional = arg;
    } else {
      badLine("Unexpected " + arg + ". See lumeda --help.");
    }
  }
  return o;
}

std::string Cli::usageText(std::string_view version, const std::string& configPath) {
  const std::string tokenLeft = "      --token " + std::string(TOKEN_PREFIX) + "...";
  const std::vector<std::string> lines = {
      "Lumeda Shell " + std::string(version) + " - Lumeda in the terminal.",
      "",
      "Usage:",
      usageLine("  lumeda",
                "Chat with an agent (asks for a server and signs in the first time)"),
      usageLine("  lumeda login [server]", "Sign in: asks for the server, username and password"),
      usageLine("  lumeda login <pairing link>",
                "Connect with a link from Lumeda (Preferences › Connected clients); lumeda <link> too"),
      usageLine(tokenLeft, "Sign in with an access token instead"),
      usageLine("      --username NAME", "Do not ask for the username"),
      usageLine("      --password-stdin", "Read the password from standard input"),
      usageLine("  lumeda logout", "Sign out, and forget the session"),
      usageLine("  lumeda -p \"message\"", "Say one thing, print the answer, and leave"),
      usageLine("  lumeda update",
                "Install the newest version, checked against Lumeda's release key"),
      usageLine("  lumeda version", "The version (--version too)"),
      "",
      "Options for a chat:",
      "  --workspace NAME   --agent NAME   --mode auto|ask|plan   --config FILE",
      "",
      "The configuration is " + configPath,
  };
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

const std::string& Cli::usage() {
  static const std::string text =
      usageText(Version::VERSION(), ConfigPaths::configFile().string());
  return text;
}

std::filesystem::path Cli::configPath(const Options& options) {
  return options.config ? std::filesystem::path(*options.config) : ConfigPaths::configFile();
}

std::istream& Cli::stdin() { return std::cin; }

std::ostream& Cli::utf8(std::ostream& stream, [[maybe_unused]] int descriptor) {
  // Strings are UTF-8 throughout, so only the flushing is left to arrange.
  stream << std::unitbuf;
  return stream;
}

int Cli::main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + std::max(argc, 0));
  int code = run(args);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Background threads may still hold the server or the terminal; they must
  // not keep the process, nor run into destructors of statics at exit.
  std::_Exit(code);
}

int Cli::run(const std::vector<std::string>& args) { return run(args, std::cout, std::cerr); }

int Cli::run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Settled before the arguments are read, so it names the default file
  // even when --config is given.
  usage();
  Options options;
  try {
    options = parse(args);
  } catch (const std::invalid_argument& e) {
    err << oneLine(e.what()) << "\n" << std::flush;
    return 2;
  }
  try {
    auto store = std::make_shared<ConfigStore>(configPath(options));
    Updater::tidy(Updater::installed());
    return dispatch(store, options, out);
  } catch (const LumedaException& e) {
    err << oneLine(e.message()) << "\n" << std::flush;
  } catch (const std::exception& e) {
    err << oneLine(e.what()) << "\n" << std::flush;
  }
  return 1;
}

int Cli::dispatch(const std::shared_ptr<ConfigStore>& store, const Options& options,
                  std::ostream& out) {
  const std::string& command = options.command;
  if (command == "login") return login(*store, options);
  if (command == "version") {
    out << "Lumeda Shell " << Version::VERSION() << "\n" << std::flush;
    return 0;
  }
  if (command == "logout") {
    out << (logout(*store) ? "Signed out." : "Not signed in.") << "\n" << std::flush;
    return 0;
  }
  if (command == "update") return update(*store, Updater(), out);
  if (command == "help") {
    out << usage() << std::flush;
    return 0;
  }
  return options.print ? printMode(store, options) : chat(store, options);
}

}  // namespace lumeda
