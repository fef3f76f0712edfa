#pragma once
// The command-line front end: parses the arguments, opens the configuration
// store, tidies what an earlier update left behind, and runs one command.
// Exit codes: 0 normal end, 1 a failure meant for the person, 2 a bad
// command line.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeda {

class ConfigStore;
class Updater;
class SystemTerminal;

struct Cli {
  // The parsed command line.
  struct Options {
    std::string command = "chat";
    std::optional<std::string> positional;  // a server address or a pairing link
    std::optional<std::string> token;
    std::optional<std::string> username;
    bool passwordStdin = false;
    std::optional<std::string> print;
    std::optional<std::string> workspace;
    std::optional<std::string> agent;
    std::optional<std::string> mode;  // lower-cased, one of the modes
    std::optional<std::string> config;

    bool operator==(const Options&) const = default;
  };

  // How the server's access tokens begin (shown in the usage text and in
  // the sign-in's advice).
  static constexpr std::string_view TOKEN_PREFIX = "lmd_";

  // The whole program: ends the process with run's exit code at once,
  // whatever threads are still running.
  [[noreturn]] static int main(int argc, char** argv);
  static int run(const std::vector<std::string>& args);
  // The same with the two standard streams given (for tests).
  static int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

  // A bad command line fails with std::invalid_argument whose message is the
  // sentence for the person.
  static Options parse(const std::vector<std::string>& args);

  // The usage text with the version and default configuration path of the
  // first call, ending in a line feed.
  static const std::string& usage();
  static std::string usageText(std::string_view version, const std::string& configPath);

  // The file the run's store is opened on: --config, else the default.
  static std::filesystem::path configPath(const Options& options);

  // Standard input for the person's answers (logout, --password-stdin, -p).
  static std::istream& stdin();
  // The stream to write the person's text to, flushed after every write.
  static std::ostream& utf8(std::ostream& stream, int descriptor);

  // The process's console as a terminal named "Lumeda Shell", UTF-8
  // throughout, of the type terminalType() forces; the caller closes it.
  static std::unique_ptr<SystemTerminal> terminal();
  // The terminal type to force, or nothing to keep TERM: "xterm-256color"
  // where TERM names a type `known` does not know, except on Windows.
  static std::optional<std::string> terminalType(const std::optional<std::string>& term,
                                                 const std::function<bool(const std::string&)>& known,
                                                 std::string_view os);
  // The same for TERM of the process and the capability database.
  static std::optional<std::string> terminalType();

  // The commands. Each returns the exit code that run returns; failures meant
  // for the person leave them as LumedaExceptions.
  // The chat and the print mode share the store with threads that may
  // outlive the call.
  static int chat(const std::shared_ptr<ConfigStore>& store, const Options& options);
  static int login(ConfigStore& store, const Options& options);
  static int printMode(const std::shared_ptr<ConfigStore>& store, const Options& options);
  static int update(ConfigStore& store);
  // The same with the release client and the output given.
  static int update(ConfigStore& store, const Updater& updater, std::ostream& out);
  // Signs out over the store, asking on standard input and output; true when
  // a sign-in was removed.
  static bool logout(ConfigStore& store);

 private:
  static int dispatch(const std::shared_ptr<ConfigStore>& store, const Options& options,
                      std::ostream& out);
};

}  // namespace lumeda
