// What the clipboard tools answer (xclip, wl-paste, PowerShell, wslpath),
// any exit codes and any bytes, read by each clipboard:
// - a read gives a value or fails with the Shell's own exception, nothing
//   else;
// - a picture is never empty and has the type its bytes show; a text is
//   valid UTF-8; from xclip and wl-paste a file is an absolute local path
//   other than "/", with no NUL in it, and from PowerShell none is blank;
// - the types a clipboard lists are never handed to a tool: only the picture
//   types, the URI list and the text types the Shell knows are asked for.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "client/Pictures.h"
#include "clipboard/Clipboards.h"
#include "clipboard/WaylandClipboard.h"
#include "clipboard/WindowsClipboard.h"
#include "clipboard/XClipboard.h"

using lumeda::Clipboard;
using lumeda::Clipboards;
using lumeda::Clipped;

namespace {

void fail(const char* what, int line) {
  std::fprintf(stderr, "fuzz_clipboard: %s does not hold (line %d)\n", what, line);
  std::abort();
}
#define check(ok) ((ok) ? (void)0 : fail(#ok, __LINE__))

bool asked(const std::string& type) {
  static const std::vector<std::string> known = {
      "TARGETS",    "image/png",  "image/jpeg",    "image/gif",    "image/webp",
      "image/bmp",  "text/uri-list", "UTF8_STRING", "text/plain;charset=utf-8",
      "STRING",     "text/plain"};
  return std::find(known.begin(), known.end(), type) != known.end();
}

// Answers every run from the input: mostly a success, each with its bytes.
// The type named is checked against those the Shell asks for.
class Answers : public Clipboards::Runner {
 public:
  explicit Answers(FuzzedDataProvider& in) : in_(in) {}
  Ran run(const std::vector<std::string>& argv, std::optional<std::string_view>, bool) override {
    check(!argv.empty());
    if (argv[0] == "xclip") {
      check(argv.size() == 6 && asked(argv[4]));
    } else if (argv[0] == "wl-paste") {
      if (argv.size() == 4) check(asked(argv[3]));
    }
    Ran ran;
    ran.exitCode = in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? 1 : 0;
    ran.output = in_.ConsumeRandomLengthString(4096);
    return ran;
  }

 private:
  FuzzedDataProvider& in_;
};

void read(Clipboard& clipboard, bool localFiles) {
  Clipped got;
  try {
    got = clipboard.read();
  } catch (const lumeda::LumedaException&) {
    return;
  }
  if (const auto* image = got.as<Clipped::Image>()) {
    check(!image->picture.bytes().empty());
    check(lumeda::Pictures::sniff(image->picture.bytes()) == image->picture.type());
  } else if (const auto* text = got.as<Clipped::Text>()) {
    check(lumeda::Text::isValidUtf8(text->text));
  } else if (const auto* files = got.as<Clipped::Files>()) {
    for (const std::string& p : files->paths) check(!lumeda::Text::isBlank(p));
    if (!localFiles) return;
    check(!files->paths.empty());
    for (const std::string& p : files->paths) {
      check(p.size() > 1 && p.front() == '/');
      check(p.find('\0') == std::string::npos);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto answers = std::make_shared<Answers>(in);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
      lumeda::XClipboard x(answers, {});
      read(x, true);
      break;
    }
    case 1: {
      lumeda::WaylandClipboard wayland(answers, {});
      read(wayland, true);
      break;
    }
    default: {
      lumeda::WindowsClipboard windows(answers, "powershell.exe", in.ConsumeBool());
      read(windows, false);
      break;
    }
  }
  return 0;
}
