#pragma once
// The one place where a role (a hint, a failure, a name) becomes terminal
// colour: nine named colours with their defaults and the person's
// overrides, at the terminal's colour depth.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Ansi.h"
#include "base/Platform.h"
#include "tty/Escapes.h"

// curses.h defines TRUE as a macro; keep it away from the depth's values.
#pragma push_macro("TRUE")
#undef TRUE

namespace lumeda {

class ColourDepth {
 public:
  enum Value : uint8_t { TRUE, INDEXED, NONE };

  constexpr ColourDepth(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // First rule that matches: NO_COLOR present; TERM exactly "dumb";
  // COLORTERM "truecolor" or "24bit" in any case; WT_SESSION present;
  // otherwise the 256-colour palette.
  static ColourDepth detect(const Platform::Env& env);
  // The same, reading the process environment.
  static ColourDepth detect();

  // "true", "indexed" or "none", as the colour listing shows it.
  std::string_view name() const;

 private:
  Value value_;
};

class Theme {
 public:
  using ColourMap = std::vector<std::pair<std::string, std::string>>;
  // Entries as the configuration holds them; a value may be missing (null).
  using Overrides = std::vector<std::pair<std::string, std::optional<std::string>>>;

  struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
  };

  static constexpr std::string_view RESET = Esc::RESET;
  static constexpr std::string_view ERASE_TO_EDGE = Esc::ERASE_TO_EDGE;
  static constexpr std::string_view BOLD = Esc::BOLD;
  static constexpr std::string_view NOT_BOLD = Esc::NOT_BOLD;
  static constexpr std::string_view DIM = Esc::DIM;
  static constexpr std::string_view ITALIC = Esc::ITALIC;
  static constexpr std::string_view NOT_ITALIC = Esc::NOT_ITALIC;
  static constexpr std::string_view UNDERLINE = Esc::UNDERLINE;
  static constexpr std::string_view NOT_UNDERLINE = Esc::NOT_UNDERLINE;
  static constexpr std::string_view ANSI = Ansi::PATTERN;

  // The nine colours with their defaults, in the order every map keeps.
  static const ColourMap& DEFAULTS();

  Theme(const Overrides& overrides, ColourDepth depth);
  explicit Theme(const Overrides& overrides);
  Theme(const Theme&) = delete;
  Theme& operator=(const Theme&) = delete;

  ColourDepth depth() const { return depth_; }
  // A snapshot of the nine colours, in DEFAULTS order.
  ColourMap colours() const;
  // Each override entry that was not accepted, as key=value (value "null" when missing).
  const std::vector<std::string>& unknown() const { return unknown_; }

  // Only the nine names are accepted; any other name is a programming error
  // and throws std::invalid_argument. Callers check a person's input first.
  std::string fg(std::string_view name) const;
  std::string paint(std::string_view name, std::string_view text) const;
  std::string accent(std::string_view text) const { return paint("accent", text); }
  std::string text(std::string_view text) const { return paint("text", text); }
  std::string muted(std::string_view text) const { return paint("muted", text); }
  std::string success(std::string_view text) const { return paint("success", text); }
  std::string warning(std::string_view text) const { return paint("warning", text); }
  std::string danger(std::string_view text) const { return paint("danger", text); }
  std::string thinking(std::string_view text) const { return paint("thinking", text); }
  std::string code(std::string_view text) const { return paint("code", text); }
  std::string bold(std::string_view text) const;
  std::string dim(std::string_view text) const;
  std::string italic(std::string_view text) const;
  std::string underline(std::string_view text) const;
  // The text on the message background, filling the rest of the row; resets
  // inside the text re-open the background.
  std::string message(std::string_view text) const;
  std::string hex(std::string_view name) const;

  // Changes one colour; no value resets it to its default. False when the
  // name or the value is refused, and then nothing changes. Safe while other
  // threads paint: each colour is replaced whole.
  bool set(std::string_view name, std::optional<std::string_view> value);
  // The colours whose value differs from the default, in DEFAULTS order.
  ColourMap overrides() const;

  // Three channels from "#rrggbb" or "rrggbb" (either case, blanks around), or nothing.
  static std::optional<Rgb> parseHex(std::string_view value);
  // "#" and six lower-case digits; nothing when the value does not parse.
  static std::optional<std::string> normalise(std::string_view value);
  static std::string foreground(std::string_view value, ColourDepth depth);
  static std::string background(std::string_view value, ColourDepth depth);
  // The nearest entry of the xterm 256-colour palette (cube or grey ramp).
  static int to256(int r, int g, int b);

 private:
  static constexpr size_t kColours = 9;
  size_t indexOf(std::string_view name) const;
  // indexOf, throwing std::invalid_argument for an unknown name.
  size_t knownIndex(std::string_view name) const;
  uint32_t packedAt(size_t index) const;
  std::string valueAt(size_t index) const;
  std::string wrap(std::string_view on, std::string_view text, std::string_view off) const;

  ColourDepth depth_;
  // Each colour packed as 0xRRGGBB: a paint racing a change sees the old or
  // the new value, never a mixture.
  std::array<std::atomic<uint32_t>, kColours> colours_;
  std::vector<std::string> unknown_;
};

// The text without colour, cursor and OSC 8 hyperlink sequences.
inline std::string stripAnsi(std::string_view text) { return Ansi::strip(text); }
// Code points of stripAnsi(text).
inline size_t visibleLength(std::string_view text) { return Ansi::visibleLength(text); }

}  // namespace lumeda

#pragma pop_macro("TRUE")
