#include "render/Links.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/Ascii.h"
#include "base/Children.h"
#include "base/LumedaException.h"
#include "base/Platform.h"
#include "base/Regex.h"
#include "base/Text.h"
#include "tty/Escapes.h"


namespace lumeda {

namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Characters a URI path may hold as they are (RFC 3986 pchar and "/").
bool isPathChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr && c != '\0';
}

void escapeByte(std::string& out, unsigned char c) {
  static const char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 0xF];
}

std::string escapePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (isPathChar(c))
      out += ch;
    else
      escapeByte(out, c);
  }
  return out;
}

// file://host/path with the path escaped; no host gives file:///path.
std::string uri(std::string_view host, std::string_view path) {
  std::string out = "file://";
  out += host;
  if (!path.starts_with('/')) out += '/';
  out += escapePath(path);
  return out;
}

// Whether a URL can sit inside an OSC 8 sequence: no control character
// (C0, DEL, C1; TAB and LF included) and valid UTF-8.
bool isCleanUrl(std::string_view url) {
  // Printable ASCII, the usual URL, is clean as it is.
  if (Ascii::nonPrintable(url) == url.size()) return true;
  if (url.find_first_of("\t\n") != std::string_view::npos) return false;
  return Text::safe(url) == url;
}

// Percent-decodes a URI component; nothing when an escape is malformed.
std::optional<std::string> decodePercent(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return std::nullopt;
    out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
    i += 2;
  }
  return out;
}

// Characters a URI may hold outside escapes. Bytes beyond ASCII are let
// through, as lenient URI parsers do for "other" characters.
bool isUriChar(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
}

const Regex& drivePattern() {
  static const Regex r(R"(^([A-Za-z]):[\\/](.*)$)", Regex::DOTALL);
  return r;
}

const Regex& mntPattern() {
  static const Regex r(R"(^/mnt/([a-z])(/.*)?$)", Regex::DOTALL);
  return r;
}

std::optional<std::string> lookup(const Links::Env& env, const std::string& name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

}  // namespace

Links::Links(bool osc8, std::optional<std::string> server)
    : osc8_(osc8), server_(std::move(server)) {}

std::string Links::absolute(std::string_view url) const {
  if (!joinsServer(url)) return std::string(url);
  std::string base = *server_;
  while (base.ends_with('/')) base.pop_back();
  return base + std::string(url);
}

template <typename Paint>
void Links::appendLink(std::string& out, std::string_view text, std::string_view url,
                       Paint paint) const {
  // Most links are absolute already: only one made from the server's
  // address takes a string of its own.
  std::string joined;
  std::string_view abs = url;
  if (joinsServer(url)) abs = joined = absolute(url);
  bool clean = isCleanUrl(abs);
  if (osc8_ && clean) {
    Esc::appendLinkStart(out, abs);
    paint(out, text);
    out += Esc::LINK_END;
    return;
  }
  std::string made;
  std::string_view shown = abs;
  if (!clean) shown = made = Text::safe(abs);
  if (text == url || text == abs) {
    paint(out, shown);
    return;
  }
  paint(out, text);
  out += " (";
  out += shown;
  out += ')';
}

std::string Links::link(std::string_view text, std::string_view url, const Styler& styled) const {
  std::string out;
  appendLink(out, text, url, [&](std::string& to, std::string_view s) {
    if (styled)
      to += styled(s);
    else
      to += s;
  });
  return out;
}

void Links::linkTo(std::string& out, std::string_view text, std::string_view url,
                   std::string_view before, std::string_view after) const {
  appendLink(out, text, url, [&](std::string& to, std::string_view s) {
    to += before;
    to += s;
    to += after;
  });
}

std::string Links::hyperlink(std::string_view url, std::string_view text) {
  if (!isCleanUrl(url)) return std::string(text) + " (" + Text::safe(url) + ")";
  std::string out;
  out.reserve(url.size() + text.size() + 14);
  out += Esc::linkStart(url);
  out += text;
  out += Esc::LINK_END;
  return out;
}

bool Links::osc8For(std::string_view setting, ColourDepth depth, const Env& env,
                    std::string_view os) {
  if (setting == "osc8") return true;
  if (setting == "plain") return false;
  if (depth == ColourDepth::NONE) return false;
  auto term = lookup(env, "TERM");
  if (term && (*term == "dumb" || *term == "linux")) return false;
  auto program = lookup(env, "TERM_PROGRAM");
  if (program && *program == "Apple_Terminal") return false;
  if (Platform::isWindows(os)) return env.contains("WT_SESSION");
  return true;
}

bool Links::osc8For(std::string_view setting, ColourDepth depth) {
  return osc8For(setting, depth, Platform::environment(), Platform::osName());
}

std::optional<std::string> Links::fileTarget(std::string_view text, const Env& env,
                                             std::string_view home) {
  std::string t = Text::trim(text);
  if (t.empty() || t.find('\n') != std::string::npos || t.find("://") != std::string::npos)
    return std::nullopt;
  // A drive letter, a colon and a slash begin what the pattern matches: other
  // code (most code spans) does not go through the pattern engine.
  const char letter = t[0];
  const bool drive = t.size() >= 3 &&
                     ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) &&
                     t[1] == ':' && (t[2] == '\\' || t[2] == '/');
  if (auto m = drive ? drivePattern().search(t) : std::nullopt) {
    std::string path = Text::upper(m->group(1)) + ":/" + Text::replaceAll(m->group(2), "\\", "/");
    return uri("", path);
  }
  std::string path;
  if (t.starts_with("~/")) {
    std::string h(home);
    while (h.ends_with('/')) h.pop_back();
    path = h + t.substr(1);
  } else if (t.starts_with('/')) {
    path = t;
  } else {
    return std::nullopt;
  }
  std::string_view rest = path;
  while (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.find_first_of("/.") == std::string_view::npos) return std::nullopt;

  auto distro = lookup(env, "WSL_DISTRO_NAME");
  if (!distro) return uri("", path);
  if (auto m = mntPattern().search(path)) {
    std::string drive = Text::upper(m->group(1)) + ":" + (m->has(2) && !m->group(2).empty()
                                                               ? m->str(2)
                                                               : std::string("/"));
    return uri("", drive);
  }
  return uri(WSL_SHARE_HOST, "/" + *distro + path);
}

std::optional<std::string> Links::fileTarget(std::string_view text) {
  return fileTarget(text, Platform::environment(), home());
}

std::string Links::windowsTarget(std::string_view url) {
  std::string original(url);
  if (!url.starts_with("file:")) return original;
  for (char c : url)
    if (!isUriChar(static_cast<unsigned char>(c))) return original;
  std::string_view rest = url.substr(5);
  // Query and fragment are not part of a file's path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string_view host;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    host = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  if (rest.empty()) return original;
  auto path = decodePercent(rest);
  if (!path) return original;
  if (!host.empty()) {
    auto decodedHost = decodePercent(host);
    if (!decodedHost) return original;
    return "\\\\" + *decodedHost + Text::replaceAll(*path, "/", "\\");
  }
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (path->size() >= 3 && (*path)[0] == '/' && isLetter((*path)[1]) && (*path)[2] == ':')
    return Text::replaceAll(path->substr(1), "/", "\\");
  return original;
}

std::string Links::fileUrl(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  if (ec) full = path;
  std::string p = full.lexically_normal().generic_string();
  while (p.size() > 1 && p.ends_with('/')) p.pop_back();
  if (!p.ends_with('/') && fs::is_directory(full, ec)) p += '/';

  std::string out = "file://";
  if (!p.starts_with('/')) out += '/';
  size_t pos = 0;
  while (pos < p.size()) {
    auto c = static_cast<unsigned char>(p[pos]);
    if (c < 0x80) {
      if (isPathChar(c))
        out += static_cast<char>(c);
      else
        escapeByte(out, c);
      ++pos;
      continue;
    }
    size_t before = pos;
    char32_t cp = Text::decode(p, pos);
    bool invalid = cp == 0xFFFD && pos - before != 3;
    if (invalid || (cp >= 0x80 && cp <= 0x9F) || Text::isWideSpace(cp)) {
      for (size_t i = before; i < pos; ++i) escapeByte(out, static_cast<unsigned char>(p[i]));
    } else {
      out.append(p, before, pos - before);
    }
  }
  return out;
}

namespace {

// Child processes start with no blocked signal and default actions for the
// ones the Shell handles itself.
void prepareSignals(posix_spawnattr_t& attr) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGWINCH, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A session of its own: the browser an opener starts may outlive it, and
  // must not get the Ctrl+C meant for the Shell's turn or the terminal's
  // hang-up when the Shell's window closes.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
}

std::vector<std::string> openerFor(std::string_view url, std::string_view os,
                                   const Links::Env& env) {
  std::string u(url);
  if (env.contains("WSL_DISTRO_NAME")) return {"explorer.exe", Links::windowsTarget(u)};
  if (Platform::isWindows(os)) return {"rundll32", "url.dll,FileProtocolHandler", u};
  if (Text::lower(os).find("mac") != std::string::npos) return {"open", u};
  return {"xdg-open", u};
}

bool isOpenable(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = Text::lower(url.substr(0, colon));
  return scheme == "http" || scheme == "https" || scheme == "file";
}

}  // namespace

void Links::open(std::string_view url, std::string_view os, const Env& env) {
  // Openers hand any address to whatever program claims its scheme; only web
  // pages and files are what the Shell means to show.
  if (!isOpenable(url))
    throw LumedaException("Only http, https and file addresses can be opened, not " +
                          Text::safe(url) + ".");
  std::vector<std::string> args = openerFor(url, os, env);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  prepareSignals(attr);
  pid_t pid = 0;
  // Recorded before the reaper can see it, so only its hand-over below lets
  // the reaper collect it.
  std::unique_lock<std::mutex> record = Children::hold();
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  if (rc == 0) Children::own(pid);
  record.unlock();
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    throw LumedaException("Could not start " + args[0] + ": " + std::strerror(rc) + ".");
  // Nobody waits for the opener, but its exit must still be collected.
  Children::abandon(pid);
}

void Links::open(std::string_view url) { open(url, Platform::osName(), Platform::environment()); }

std::string Links::home() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

}  // namespace lumeda
