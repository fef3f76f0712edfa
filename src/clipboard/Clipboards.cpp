#include "clipboard/Clipboards.h"

#include <sys/stat.h>

#include <cstring>

#include "base/FileUri.h"
#include "base/Text.h"
#include "clipboard/WaylandClipboard.h"
#include "clipboard/WindowsClipboard.h"
#include "clipboard/XClipboard.h"
#include "proc/Exchange.h"
#include "proc/ProgramPath.h"

namespace lumeda {

namespace {

std::optional<std::string> variable(const Platform::Env& env, std::string_view name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

bool setAndNotBlank(const Platform::Env& env, std::string_view name) {
  auto v = variable(env, name);
  return v && !Text::isBlank(*v);
}

std::optional<std::string> ignoringCase(const Platform::Env& env, std::string_view name) {
  std::string wanted = Text::lower(name);
  for (const auto& [key, value] : env)
    if (Text::lower(key) == wanted) return value;
  return std::nullopt;
}

}  // namespace

Clipboard& ClipboardChoice::get() const {
  if (!clipboard_) throw failure_.value_or(LumedaException("No clipboard."));
  return *clipboard_;
}

Clipboards::Runner::Ran Clipboards::Processes::run(const std::vector<std::string>& argv,
                                                   std::optional<std::string_view> input,
                                                   bool capture) {
  if (argv.empty()) throw LumedaException("There is no program to start.");
  Platform::Env env = Platform::environment();
  bool windows = Platform::isWindows();
  ChildProcess::Options options;
  options.argv = argv;
  // The file the search found is the one started, and behind setsid too:
  // never one that happens to lie in the current directory.
  auto resolved = [&](const std::string& name) {
    auto path = ProgramPath::resolve(name, env, windows);
    if (!path)
      throw LumedaException("Cannot run program \"" + name + "\": " + std::strerror(ENOENT) + ".");
    return *path;
  };
  options.program = resolved(argv[0]);
  if (argv[0] == "setsid" && argv.size() > 1) options.argv[1] = resolved(argv[1]).string();
  options.out = capture ? ChildProcess::Stream::PIPE : ChildProcess::Stream::DISCARD;
  // Tools that keep the clipboard (xclip -i, wl-copy) leave a process
  // behind; setsid in front of them must not be a group leader, or it forks
  // and answers before the tool has taken anything.
  options.err = ChildProcess::Stream::DISCARD;
  options.ownGroup = false;
  auto r = Exchange::run(options, input, {limit_, MAX_OUTPUT, tooLarge()}, argv[0]);
  return Ran{r.exitCode, std::move(r.output)};
}

std::shared_ptr<Clipboards::Runner> Clipboards::PROCESSES() {
  static const auto runner = std::make_shared<Processes>();
  return runner;
}

const std::vector<std::string>& Clipboards::IMAGE_TYPES() {
  static const std::vector<std::string> types{"image/png", "image/jpeg", "image/gif",
                                              "image/webp", "image/bmp"};
  return types;
}

ClipboardChoice Clipboards::find(const Platform::Env& env, const std::string& os,
                                 const Found& found, std::shared_ptr<Runner> runner,
                                 const Fallback& fallback) {
  auto fromFallback = [&]() -> std::shared_ptr<Clipboard> {
    return fallback ? fallback() : nullptr;
  };
  if (Platform::isWindows(os)) {
    std::optional<std::string> ps;
    for (const char* program : {"powershell", "pwsh"})
      if (!ps && found(program)) ps = program;
    if (!ps) ps = windowsPowerShell(env);
    if (ps) return ClipboardChoice(std::make_shared<WindowsClipboard>(runner, *ps, false));
    if (auto c = fromFallback()) return ClipboardChoice(c);
    return ClipboardChoice(LumedaException("No clipboard: PowerShell was not found on the PATH."));
  }
  if (isWsl(env) && found("powershell.exe"))
    return ClipboardChoice(std::make_shared<WindowsClipboard>(runner, "powershell.exe", true));
  std::vector<std::string> prefix;
  if (found("setsid")) prefix.push_back("setsid");
  bool wayland = setAndNotBlank(env, "WAYLAND_DISPLAY");
  bool x11 = setAndNotBlank(env, "DISPLAY");
  if (wayland && found("wl-paste") && found("wl-copy"))
    return ClipboardChoice(std::make_shared<WaylandClipboard>(runner, prefix));
  if (x11 && found("xclip"))
    return ClipboardChoice(std::make_shared<XClipboard>(runner, prefix));
  if (auto c = fromFallback()) return ClipboardChoice(c);
  std::string reason;
  if (wayland)
    reason = "this is a Wayland session and wl-paste/wl-copy are not installed (the wl-clipboard package)";
  else if (x11)
    reason = "xclip is not installed (xsel moves only text)";
  else if (Text::lower(os).find("mac") != std::string::npos)
    reason = "the Shell does not reach the macOS clipboard yet";
  else
    reason = "there is no display here (no WAYLAND_DISPLAY or DISPLAY) - over ssh the clipboard is the other computer's";
  return ClipboardChoice(LumedaException("No clipboard: " + reason + "."));
}

ClipboardChoice Clipboards::find() {
  Platform::Env env = Platform::environment();
  return find(
      env, Platform::osName(), [env](const std::string& p) { return onPath(p, env); },
      PROCESSES(), nullptr);
}

bool Clipboards::isWsl(const Platform::Env& env) {
  return setAndNotBlank(env, "WSL_DISTRO_NAME") || setAndNotBlank(env, "WSL_INTEROP");
}

bool Clipboards::isWsl() { return isWsl(Platform::environment()); }

bool Clipboards::onPath(const std::string& program, const Platform::Env& env) {
  return onPath(program, env, Platform::isWindows());
}

bool Clipboards::onPath(const std::string& program, const Platform::Env& env, bool windows) {
  try {
    return ProgramPath::find(program, env, windows).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

std::string Clipboards::pathOf(const Platform::Env& env) { return ProgramPath::pathOf(env); }

std::optional<std::string> Clipboards::windowsPowerShell(const Platform::Env& env) {
  std::string root = ignoringCase(env, "SystemRoot").value_or("C:\\Windows");
  std::filesystem::path p =
      std::filesystem::path(root) / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return p.string();
}

std::vector<std::string> Clipboards::paths(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    std::string line = Text::trim(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (line.starts_with("file://"))
      if (auto path = FileUri::localPath(line)) out.push_back(*path);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::optional<std::string> Clipboards::output(Runner& runner, const std::vector<std::string>& argv) {
  auto ran = runner.run(argv, std::nullopt, true);
  if (ran.exitCode != 0) return std::nullopt;
  return std::move(ran.output);
}

std::string Clipboards::tooLarge() { return "gave more than 64 MiB, which the Shell does not take."; }

void Clipboards::checkPictureSize(const std::string& tool, size_t bytes) {
  if (bytes > MAX_PICTURE) throw LumedaException(tool + " " + tooLarge());
}

}  // namespace lumeda
