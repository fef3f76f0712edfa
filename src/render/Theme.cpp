#include "render/Theme.h"

#include <cstdlib>
#include <stdexcept>

#include "base/Text.h"
#include "tty/Escapes.h"

namespace lumeda {

namespace {

constexpr std::string_view kNames[] = {"accent",  "text",   "muted",    "success", "warning",
                                       "danger",  "thinking", "code",   "message"};

uint32_t pack(const Theme::Rgb& c) {
  return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 |
         static_cast<uint32_t>(c.b);
}

Theme::Rgb channels(uint32_t v) {
  return Theme::Rgb{static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF),
                    static_cast<int>(v & 0xFF)};
}

std::string unpack(uint32_t v) {
  static const char* digits = "0123456789abcdef";
  std::string out = "#";
  for (int shift = 20; shift >= 0; shift -= 4) out += digits[(v >> shift) & 15];
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string sgr(std::string_view lead, const Theme::Rgb& c, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::TRUE:
      return Esc::trueColour(lead, c.r, c.g, c.b);
    case ColourDepth::INDEXED:
      return Esc::paletteColour(lead, Theme::to256(c.r, c.g, c.b));
    case ColourDepth::NONE:
      break;
  }
  return "";
}

// Hand-edited configuration files carry stray blanks, tabs and line ends.
std::string_view stripBlanks(std::string_view s) {
  auto isSpace = [](char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f);
  };
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

ColourDepth ColourDepth::detect(const Platform::Env& env) {
  if (env.contains("NO_COLOR")) return NONE;
  if (auto term = env.find("TERM"); term != env.end() && term->second == "dumb") return NONE;
  if (auto ct = env.find("COLORTERM"); ct != env.end()) {
    std::string v = Text::lower(ct->second);
    if (v == "truecolor" || v == "24bit") return TRUE;
  }
  if (env.contains("WT_SESSION")) return TRUE;
  return INDEXED;
}

ColourDepth ColourDepth::detect() { return detect(Platform::environment()); }

std::string_view ColourDepth::name() const {
  switch (value_) {
    case TRUE: return "true";
    case INDEXED: return "indexed";
    case NONE: return "none";
  }
  return "none";
}

const Theme::ColourMap& Theme::DEFAULTS() {
  static const ColourMap defaults = {
      {"accent", "#4f7fc4"},  {"text", "#e4e4e7"},   {"muted", "#71717a"},
      {"success", "#10b981"}, {"warning", "#f59e0b"}, {"danger", "#f87171"},
      {"thinking", "#c4453d"}, {"code", "#c084fc"},  {"message", "#26262b"},
  };
  return defaults;
}

Theme::Theme(const Overrides& overrides, ColourDepth depth) : depth_(depth) {
  for (size_t i = 0; i < kColours; ++i) colours_[i] = pack(*parseHex(DEFAULTS()[i].second));
  for (const auto& [key, value] : overrides) {
    size_t index = indexOf(key);
    std::optional<Rgb> rgb = value ? parseHex(*value) : std::nullopt;
    if (index < kColours && rgb) {
      colours_[index] = pack(*rgb);
    } else {
      unknown_.push_back(key + "=" + (value ? *value : "null"));
    }
  }
}

Theme::Theme(const Overrides& overrides) : Theme(overrides, ColourDepth::detect()) {}

size_t Theme::indexOf(std::string_view name) const {
  for (size_t i = 0; i < kColours; ++i)
    if (kNames[i] == name) return i;
  return kColours;
}

size_t Theme::knownIndex(std::string_view name) const {
  size_t index = indexOf(name);
  if (index == kColours) throw std::invalid_argument("no theme colour named " + std::string(name));
  return index;
}

uint32_t Theme::packedAt(size_t index) const {
  return colours_[index].load(std::memory_order_acquire);
}

std::string Theme::valueAt(size_t index) const { return unpack(packedAt(index)); }

Theme::ColourMap Theme::colours() const {
  ColourMap out;
  for (size_t i = 0; i < kColours; ++i) out.emplace_back(kNames[i], valueAt(i));
  return out;
}

std::string Theme::hex(std::string_view name) const { return valueAt(knownIndex(name)); }

// Painting is on every line's path: the packed colour goes straight into the
// sequence, without a round trip through its "#rrggbb" text.
std::string Theme::fg(std::string_view name) const {
  return sgr("38", channels(packedAt(knownIndex(name))), depth_);
}

std::string Theme::paint(std::string_view name, std::string_view text) const {
  std::string on = fg(name);  // checks the name at every depth
  if (depth_ == ColourDepth::NONE) return std::string(text);
  return wrap(on, text, RESET);
}

std::string Theme::wrap(std::string_view on, std::string_view text, std::string_view off) const {
  if (depth_ == ColourDepth::NONE) return std::string(text);
  std::string out;
  out.reserve(on.size() + text.size() + off.size());
  out.append(on).append(text).append(off);
  return out;
}

std::string Theme::bold(std::string_view text) const { return wrap(BOLD, text, NOT_BOLD); }
std::string Theme::dim(std::string_view text) const { return wrap(DIM, text, NOT_BOLD); }
std::string Theme::italic(std::string_view text) const { return wrap(ITALIC, text, NOT_ITALIC); }
std::string Theme::underline(std::string_view text) const {
  return wrap(UNDERLINE, text, NOT_UNDERLINE);
}

std::string Theme::message(std::string_view text) const {
  if (depth_ == ColourDepth::NONE) return std::string(text);
  std::string back = sgr("48", channels(packedAt(knownIndex("message"))), depth_);
  std::string out = back;
  out += Text::replaceAll(text, RESET, std::string(RESET) + back);
  out += ERASE_TO_EDGE;
  out += RESET;
  return out;
}

bool Theme::set(std::string_view name, std::optional<std::string_view> value) {
  size_t index = indexOf(name);
  if (index == kColours) return false;
  std::optional<Rgb> rgb = parseHex(value ? *value : DEFAULTS()[index].second);
  if (!rgb) return false;
  colours_[index].store(pack(*rgb), std::memory_order_release);
  return true;
}

Theme::ColourMap Theme::overrides() const {
  ColourMap out;
  for (size_t i = 0; i < kColours; ++i) {
    std::string value = valueAt(i);
    if (value != DEFAULTS()[i].second) out.emplace_back(kNames[i], value);
  }
  return out;
}

std::optional<Theme::Rgb> Theme::parseHex(std::string_view value) {
  std::string_view v = stripBlanks(value);
  if (v.starts_with('#')) v.remove_prefix(1);
  if (v.size() != 6) return std::nullopt;
  int channels[3];
  for (int i = 0; i < 3; ++i) {
    int hi = hexDigit(v[2 * i]), lo = hexDigit(v[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    channels[i] = hi * 16 + lo;
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

std::optional<std::string> Theme::normalise(std::string_view value) {
  std::optional<Rgb> rgb = parseHex(value);
  if (!rgb) return std::nullopt;
  return unpack(pack(*rgb));
}

std::string Theme::foreground(std::string_view value, ColourDepth depth) {
  std::optional<Rgb> rgb = parseHex(value);
  return rgb ? sgr("38", *rgb, depth) : "";
}

std::string Theme::background(std::string_view value, ColourDepth depth) {
  std::optional<Rgb> rgb = parseHex(value);
  return rgb ? sgr("48", *rgb, depth) : "";
}

int Theme::to256(int r, int g, int b) {
  static constexpr int levels[] = {0, 95, 135, 175, 215, 255};
  auto nearest = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(levels[i] - v) < std::abs(levels[best] - v)) best = i;
    return best;
  };
  int ri = nearest(r), gi = nearest(g), bi = nearest(b);
  int average = (r + g + b) / 3;
  int step = average < 8 ? 0 : average >= 239 ? 230 : average - 8;
  int k = step / 10;
  int grey = 8 + 10 * k;
  auto sq = [](int d) { return d * d; };
  int cubeDistance = sq(levels[ri] - r) + sq(levels[gi] - g) + sq(levels[bi] - b);
  int greyDistance = sq(grey - r) + sq(grey - g) + sq(grey - b);
  if (cubeDistance > greyDistance) return 232 + k;
  return 16 + 36 * ri + 6 * gi + bi;
}

}  // namespace lumeda
