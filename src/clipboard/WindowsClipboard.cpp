#include "clipboard/WindowsClipboard.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/Base64.h"
#include "base/LumedaException.h"
#include "base/Text.h"
#include "client/Pictures.h"

namespace lumeda {

namespace {

std::string utf16le(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  auto unit = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8 & 0xFF);
  };
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = Text::decode(text, pos);
    if (cp >= 0x10000) {
      uint32_t v = static_cast<uint32_t>(cp) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<uint32_t>(cp));
    }
  }
  return out;
}

// Lines as a text splits into them at line feeds, carriage returns or both.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      break;
    }
    out.emplace_back(text.substr(start, end - start));
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return out;
}

// An exclusive, owner-only temporary file with a random name.
struct TempFile {
  std::string path;
  int fd = -1;
  TempFile(const std::string& prefix, const std::string& suffix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX" + suffix)).string();
    fd = ::mkstemps(tmpl.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
      throw LumedaException(std::string("Could not make a temporary file: ") + std::strerror(errno) + ".");
    path = tmpl;
  }
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
  }
  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw LumedaException(std::string("Could not write a temporary file: ") + std::strerror(errno) + ".");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
    fd = -1;
  }
};

}  // namespace

const std::string& WindowsClipboard::READ_SCRIPT() {
  static const std::string script =
      "Add-Type -AssemblyName System.Windows.Forms, System.Drawing\n"
      "$c = [System.Windows.Forms.Clipboard]\n"
      "if ($c::ContainsImage()) { $m = New-Object IO.MemoryStream; $c::GetImage().Save($m, "
      "[System.Drawing.Imaging.ImageFormat]::Png); 'IMAGE:' + [Convert]::ToBase64String($m.ToArray()) }\n"
      "elseif ($c::ContainsFileDropList()) { 'FILES:' + "
      "[Convert]::ToBase64String([Text.Encoding]::UTF8.GetBytes(($c::GetFileDropList() -join \"`n\"))) }\n"
      "elseif ($c::ContainsText()) { 'TEXT:' + "
      "[Convert]::ToBase64String([Text.Encoding]::UTF8.GetBytes($c::GetText())) }\n"
      "else { 'EMPTY:' }";
  return script;
}

std::string WindowsClipboard::writeScript(std::string_view quotedPath) {
  return "Add-Type -AssemblyName System.Windows.Forms, System.Drawing\n"
         "$i = [System.Drawing.Image]::FromFile('" +
         std::string(quotedPath) +
         "')\n"
         "[System.Windows.Forms.Clipboard]::SetDataObject((New-Object System.Drawing.Bitmap $i), "
         "$true)\n"
         "$i.Dispose()";
}

WindowsClipboard::WindowsClipboard(std::shared_ptr<Clipboards::Runner> runner, std::string ps,
                                   bool wsl)
    : runner_(std::move(runner)),
      ps_(std::move(ps)),
      wsl_(wsl),
      name_(wsl ? "Windows' clipboard, through powershell.exe" : "PowerShell") {}

std::vector<std::string> WindowsClipboard::command(const std::string& shell,
                                                   std::string_view script) {
  return {shell, "-NoProfile", "-NonInteractive", "-STA", "-EncodedCommand",
          Base64::encode(utf16le(script))};
}

std::string WindowsClipboard::quoted(std::string_view path) {
  std::string out;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t start = pos;
    char32_t cp = Text::decode(path, pos);
    std::string_view one = path.substr(start, pos - start);
    out += one;
    if (cp == '\'' || (cp >= 0x2018 && cp <= 0x201B)) out += one;
  }
  return out;
}

Clipped WindowsClipboard::read() {
  auto ran = runner_->run(command(ps_, READ_SCRIPT()), std::nullopt, true);
  if (ran.exitCode != 0)
    throw LumedaException("PowerShell could not read the clipboard (it exited with " +
                          std::to_string(ran.exitCode) + ").");
  std::string answer = Text::trim(ran.output);
  size_t colon = answer.find(':');
  std::string kind = answer.substr(0, colon);
  std::string payload = colon == std::string::npos ? "" : answer.substr(colon + 1);
  auto bytes = Base64::decode(payload);
  if (!bytes) return Clipped::Empty{};
  if (kind == "TEXT") return Clipped::Text{Text::repairUtf8(*bytes)};
  if (kind == "IMAGE") {
    Clipboards::checkPictureSize(ps_, bytes->size());
    // The script re-encodes every picture as PNG; bytes that are none are
    // not taken for one.
    auto type = Pictures::sniff(*bytes);
    if (!type) return Clipped::Empty{};
    return Clipped::Image{Picture(std::move(*bytes), *type)};
  }
  if (kind == "FILES") {
    std::vector<std::string> paths;
    for (std::string& line : linesOf(Text::repairUtf8(*bytes))) {
      if (Text::isBlank(line)) continue;
      paths.push_back(wsl_ ? converted(Text::trim(line), "-u") : line);
    }
    return Clipped::Files{std::move(paths)};
  }
  return Clipped::Empty{};
}

std::string WindowsClipboard::converted(const std::string& path, const std::string& flag) {
  // No Windows path begins with "-": wslpath would take such a name for
  // one of its options.
  if (path.starts_with("-")) return path;
  std::optional<std::string> out;
  try {
    out = Clipboards::output(*runner_, {"wslpath", flag, path});
  } catch (const LumedaException&) {
    // Without a working wslpath the path goes as it is.
  }
  if (!out) return path;
  std::string result = Text::trim(Text::repairUtf8(*out));
  return result.empty() ? path : result;
}

void WindowsClipboard::write(const Picture& picture) {
  TempFile file("lumeda-copy-", "." + picture.extension());
  file.write(picture.bytes());
  std::string path = wsl_ ? converted(file.path, "-w") : file.path;
  auto ran = runner_->run(command(ps_, writeScript(quoted(path))), std::nullopt, true);
  if (ran.exitCode != 0) throw LumedaException("Windows did not take the picture onto the clipboard.");
}

}  // namespace lumeda
