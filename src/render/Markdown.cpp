#include "render/Markdown.h"

#include <algorithm>
#include <array>

#include "base/Ascii.h"
#include "base/Regex.h"
#include "base/Text.h"
#include "render/MarkdownLines.h"

namespace lumeda {

namespace {

using namespace markdown;

// ^([-*_])(\s*\1){2,}\s*$: three or more of one of "-", "*", "_" with white
// space between.
bool isRule(std::string_view t) {
  if (t.empty() || (t[0] != '-' && t[0] != '*' && t[0] != '_')) return false;
  size_t marks = 0;
  for (char c : t) {
    if (c == t[0])
      ++marks;
    else if (!isSpaceChar(c))
      return false;
  }
  return marks >= 3;
}

// The character before `i` is a letter or a digit (any script).
bool letterOrDigitBefore(std::string_view s, size_t i) {
  if (i == 0) return false;
  auto last = static_cast<unsigned char>(s[i - 1]);
  if (last < 0x80) return isAsciiAlnum(last);
  size_t start = i - 1;
  while (start > 0 && i - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    --start;
  static const Regex letter(R"(^[\p{L}\p{Nd}\p{Nl}\p{No}]$)");
  return letter.search(s.substr(start, i - start)).has_value();
}

// The bare URL starting at `start`: up to white space or one of < > " ' `,
// (Kept inline, as this and maybeConstruct were before the rules for a cut
// made their one caller larger.)
// less trailing punctuation and unbalanced closing parentheses. `scanned`,
// when given, is where that search stopped.
[[gnu::always_inline]] inline std::string_view bareUrl(std::string_view s, size_t start,
                                                     size_t* scanned = nullptr) {
  size_t end = start;
  while (end < s.size()) {
    char c = s[end];
    if (isSpaceChar(c) || c == '<' || c == '>' || c == '"' || c == '\'' || c == '`')
      break;
    if (static_cast<unsigned char>(c) >= 0x80) {
      size_t next = end;
      // An ideographic space ends a URL in CJK prose just as a blank does in
      // English (the C1 space has already become a stand-in).
      if (Text::isWideSpace(Text::decode(s, next))) break;
      end = next;
      continue;
    }
    ++end;
  }
  if (scanned) *scanned = end;
  std::string_view url = s.substr(start, end - start);
  // Counted once and kept up to date, so a run of ")" is trimmed in one pass.
  long open = std::count(url.begin(), url.end(), '(');
  long close = std::count(url.begin(), url.end(), ')');
  while (!url.empty()) {
    char last = url.back();
    if (std::string_view(".,;:!?]").find(last) != std::string_view::npos) {
      url.remove_suffix(1);
    } else if (last == ')' && close > open) {
      url.remove_suffix(1);
      --close;
    } else {
      break;
    }
  }
  return url;
}

// The first position from `from` on that may begin an inline construct:
// "`", "*", "[", a "_" before another, an "h" before a "t". Every position
// the inline rules take for more than plain text is among them; the few
// others (an "ht" that does not begin "http") the caller passes over. Words
// with an "h" or a "_" in them thus go by in one run.
[[gnu::always_inline]] inline size_t maybeConstruct(std::string_view s, size_t from) {
  size_t i = from;
#if LUMEDA_ASCII_SSE2
  using namespace Ascii::detail;
  // Sixteen positions at `at`, each with the byte after it.
  auto marks = [&s](size_t at) {
    const Block v = load(s.data() + at), next = load(s.data() + at + 1);
    Block m = _mm_or_si128(_mm_or_si128(equal(v, '`'), equal(v, '*')), equal(v, '['));
    m = _mm_or_si128(m, _mm_and_si128(equal(v, '_'), equal(next, '_')));
    m = _mm_or_si128(m, _mm_and_si128(equal(v, 'h'), equal(next, 't')));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  };
  while (i + 17 <= s.size()) {
    if (unsigned m = marks(i)) return i + static_cast<size_t>(__builtin_ctz(m));
    i += 16;
  }
  // The rest but the last byte: one block ending there, overlapping what was
  // passed over (masked off).
  if (i + 1 < s.size() && s.size() >= 17) {
    const size_t start = s.size() - 17;
    if (unsigned m = marks(start) & (~0u << (i - start)))
      return start + static_cast<size_t>(__builtin_ctz(m));
    i = s.size() - 1;
  }
#endif
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '`' || c == '*' || c == '[') return i;
    if (i + 1 < s.size() && ((c == '_' && s[i + 1] == '_') || (c == 'h' && s[i + 1] == 't')))
      return i;
  }
  return s.size();
}

// Finds a two-character marker from a position on, remembering where a
// search already failed so a run of unmatched markers costs one scan.
class MarkerFinder {
 public:
  MarkerFinder(std::string_view s, std::string_view marker) : s_(s), marker_(marker) {}
  size_t find(size_t from) {
    if (from >= failedFrom_) return std::string_view::npos;
    size_t at = s_.find(marker_, from);
    if (at == std::string_view::npos) failedFrom_ = from;
    return at;
  }

 private:
  std::string_view s_;
  std::string_view marker_;
  size_t failedFrom_ = std::string_view::npos;
};

}  // namespace

Markdown::Markdown(const Theme& theme, std::function<int()> width, Links links)
    : theme_(theme),
      width_(std::move(width)),
      links_(std::move(links)),
      env_(Platform::environment()),
      home_(Links::home()),
      table_(theme, width_,
             [this](std::string& out, std::string_view text) { inlineRulesTo(out, text); }) {}

int Markdown::widthNow() const { return width_ ? width_() : 0; }

std::string Markdown::feed(std::string_view piece) {
  std::string out;
  feedTo(out, piece);
  return out;
}

void Markdown::feedTo(std::string& out, std::string_view piece) {
  partial_.append(piece);
  size_t start = 0;
  size_t lf;
  std::string made;
  while ((lf = partial_.view().find('\n', std::max(start, scanned_))) != std::string_view::npos) {
    std::string_view raw(partial_.data() + start, lf - start);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    // Most lines are safe as they came: no copy is made of those.
    std::string_view safe = raw;
    if (!alreadySafe(raw)) {
      made = Text::safe(raw);
      safe = made;
    }
    start = lf + 1;
    if (continuing_) {
      restOfLineTo(out, safe);
      continue;
    }
    if (!inFence_ && leftTrim(safe).starts_with('|')) {
      table_.addRow(safe);
      continue;
    }
    table_.flushTo(out);
    gather(out, line(safe));
    out += '\n';
  }
  if (start > 0) {
    nextTry_ = piecesFrom_;
    safeEnd_ = 0;
  }
  // One erase per piece: the unfinished line moves once, not once per line.
  partial_.erasePrefix(start);
  scanned_ = partial_.size();
  if (piecesFrom_ > 0 && partial_.size() >= nextTry_ && !inFence_) linePieceTo(out);
}

std::string Markdown::finish() {
  std::string_view rest = partial_.view();
  if (rest.ends_with('\r')) rest.remove_suffix(1);
  // The last line may be the whole answer: it is neither copied to be made
  // safe when it already is, nor copied again behind an empty output.
  std::string made;
  std::string_view safe = rest;
  if (!alreadySafe(rest)) {
    made = Text::safe(rest);
    safe = made;
  }
  bool hasRest = !partial_.empty();
  std::string out;
  if (continuing_) {
    // Even with nothing after the last piece, the line is ended.
    restOfLineTo(out, safe);
    hasRest = false;
  } else if (!inFence_ && leftTrim(safe).starts_with('|')) {
    table_.addRow(safe);
    hasRest = false;
  }
  table_.flushTo(out);
  if (hasRest) {
    gather(out, line(safe));
    out += '\n';
  }
  partial_.clear();
  scanned_ = 0;
  nextTry_ = piecesFrom_;
  safeEnd_ = 0;
  inFence_ = false;
  return out;
}

std::string Markdown::render(std::string_view text) {
  std::string out = feed(text);
  out += finish();
  return out;
}

std::string Markdown::renderInline(std::string_view line) { return inlineRules(Text::safe(line)); }

std::string Markdown::line(std::string_view raw) {
  std::string_view t = leftTrim(raw);
  size_t indent = raw.size() - t.size();

  if (t.starts_with("```") || t.starts_with("~~~")) {
    inFence_ = !inFence_;
    std::string language = Text::trim(t.substr(3));
    if (inFence_ && !language.empty()) return "  " + theme_.muted(language);
    return "";
  }
  if (inFence_) return "  " + theme_.code(raw);
  if (t.empty()) return "";
  // Each pattern is anchored at the first character, which it names.
  const char first = t.front();
  if (auto h = first == '#' ? heading(t) : std::nullopt) {
    std::string text = inlineRules(h->text);
    if (h->level <= 2) return theme_.bold(theme_.accent(text));
    return theme_.bold(text);
  }
  if (isRule(t)) {
    std::string out;
    appendDashes(out, static_cast<size_t>(std::clamp(widthNow(), 10, 80)));
    return theme_.muted(out);
  }
  if (t.starts_with('>')) return theme_.muted("│ ") + theme_.muted(inlineRules(leftTrim(t.substr(1))));
  if (auto b = bullet(t)) {
    std::string mark;
    if (!b->box)
      mark = theme_.accent("•");
    else if (b->box == ' ')
      mark = theme_.accent("☐");
    else
      mark = theme_.success("☑");
    return std::string(indent + 2, ' ') + mark + " " + inlineRules(b->text);
  }
  if (auto n = numbered(t)) {
    return std::string(indent + 2, ' ') + theme_.accent(std::string(n->number) + ".") + " " +
           inlineRules(n->text);
  }
  return inlineRules(raw);
}

void Markdown::remember(std::string_view label, std::string_view url) {
  if (!remembers_) return;
  // Most URLs are absolute already and are looked up where they lie.
  std::string joined;
  std::string_view absolute = url;
  if (links_.joinsServer(url)) absolute = joined = links_.absolute(url);
  auto hash = [](std::string_view s) { return std::hash<std::string_view>{}(s); };
  // Kept at most half full, so a search soon reaches a free slot.
  if ((found_.size() + 1) * 2 > foundSlots_.size()) {
    std::vector<uint32_t> slots(std::max<size_t>(64, foundSlots_.size() * 2), 0);
    const size_t mask = slots.size() - 1;
    for (size_t i = 0; i < found_.size(); ++i) {
      size_t at = hash(foundUrl(found_[i])) & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = static_cast<uint32_t>(i + 1);
    }
    foundSlots_ = std::move(slots);
  }
  const size_t mask = foundSlots_.size() - 1;
  size_t at = hash(absolute) & mask;
  for (; foundSlots_[at] != 0; at = (at + 1) & mask)
    if (foundUrl(found_[foundSlots_[at] - 1]) == absolute) return;
  foundSlots_[at] = static_cast<uint32_t>(found_.size() + 1);
  std::lock_guard lock(foundLock_);
  found_.push_back({foundText_.size(), label.size(), absolute.size()});
  foundText_.append(label);
  foundText_.append(absolute);
}

Markdown::Found Markdown::found() const {
  std::lock_guard lock(foundLock_);
  Found out;
  out.reserve(found_.size());
  for (const FoundLink& link : found_)
    out.emplace_back(foundText_.view().substr(link.at, link.labelSize), foundUrl(link));
  return out;
}

void Markdown::codeSpanTo(std::string& out, std::string_view code) {
  std::string on;
  if (theme_.depth() != ColourDepth::NONE) on = theme_.fg("code");
  const std::string_view off = on.empty() ? std::string_view() : Theme::RESET;
  if (auto target = Links::fileTarget(code, env_, home_)) {
    remember(code, *target);
    links_.linkTo(out, code, *target, on, off);
    return;
  }
  out += on;
  out += code;
  out += off;
}

void Markdown::linkTo(std::string& out, std::string_view label, std::string_view url) {
  remember(label, url);
  if (theme_.depth() == ColourDepth::NONE) {
    links_.linkTo(out, label, url);
    return;
  }
  std::string on(Theme::UNDERLINE);
  on += theme_.fg("accent");
  std::string off(Theme::RESET);
  off += Theme::NOT_UNDERLINE;
  links_.linkTo(out, label, url, on, off);
}

std::string Markdown::inlineRules(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  inlineRulesTo(out, s);
  return out;
}

void Markdown::inlineRulesTo(std::string& out, std::string_view s, Cut* cut) {
  const bool PARTIAL = cut != nullptr;
  constexpr size_t npos = std::string_view::npos;
  MarkerFinder stars(s, "**"), unders(s, "__");
  // Every "[" up to the same "]" shares the tail after it, and tails share
  // the run of URL characters they start in: each is scanned once, so a long
  // run of "[" or of unclosed "](" is not rescanned for each.
  size_t closeBracket = 0;
  bool closeKnown = false;
  size_t runFrom = npos, runStop = npos;
  auto urlStop = [&](size_t from) {
    if (runFrom != npos && from >= runFrom && from <= runStop) return runStop;
    // ")" or the white space of isSpaceChar.
    const size_t u = Ascii::anyOf<')', ' ', '\t', '\n', '\r', '\f', '\v'>(s, from);
    runFrom = from;
    runStop = u;
    return u;
  };

  // The characters that can begin a construct; any other is copied as it is.
  // An "h" that does not start "http", or a lone "_", begins nothing either:
  // words go by in one run instead of stopping at each such letter.
  static constexpr std::array<bool, 256> starters = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'`', '*', '_', '[', 'h'}) t[c] = true;
    return t;
  }();
  auto plain = [&](size_t at) {
    const char c = s[at];
    if (!starters[static_cast<unsigned char>(c)]) return true;
    if (c == 'h') return s.substr(at, 4) != "http";
    if (c == '_') return at + 1 >= s.size() || s[at + 1] != '_';
    return false;
  };

  // For a cut: the short looks ahead (a construct's first bytes, up to
  // "https://") are answered by the text only this far from its end; a
  // search that fails may succeed in more text, so the rules stop there.
  constexpr size_t PEEK = 8;
  // A blank before a place keeps the look back for a letter the same on
  // both sides of a cut there.
  auto mayCutAt = [&](size_t at) { return at > 0 && isBlankChar(s[at - 1]); };

  size_t i = 0;
  while (i < s.size()) {
    if (PARTIAL) {
      if (i + PEEK > s.size()) return;
      if (mayCutAt(i)) *cut = {i, out.size()};
    }
    char c = s[i];
    if (plain(i)) {
      size_t run = i + 1;
      while ((run = maybeConstruct(s, run)) < s.size() && plain(run)) ++run;
      if (PARTIAL && run + PEEK > s.size()) {
        // The run is plain as far as its bytes are seen whole; the last
        // blank there is a place the rules would pass just the same.
        const size_t seen = std::min(run, s.size() - PEEK);
        const size_t blank = s.substr(i, seen - i).find_last_of(" \t");
        if (blank != npos) {
          out.append(s, i, blank + 1);
          *cut = {i + blank + 1, out.size()};
        }
        return;
      }
      out.append(s, i, run - i);
      i = run;
      continue;
    }
    if (c == '`') {
      size_t close = s.find('`', i + 1);
      if (close != npos) {
        codeSpanTo(out, s.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
      if (PARTIAL) return;
    }
    if ((c == '*' || c == '_') && i + 1 < s.size() && s[i + 1] == c) {
      size_t close = (c == '*' ? stars : unders).find(i + 3);
      if (close != npos) {
        // Written in place: a cell or line of many bold words makes no string
        // for each.
        const bool styled = theme_.depth() != ColourDepth::NONE;
        if (styled) out += Theme::BOLD;
        inlineRulesTo(out, s.substr(i + 2, close - i - 2));
        if (styled) out += Theme::NOT_BOLD;
        i = close + 2;
        continue;
      }
      if (PARTIAL) return;
    }
    if (c == '*' && i + 1 < s.size() && s[i + 1] != ' ') {
      size_t close = s.find('*', i + 2);
      if (close != npos && s[close - 1] != ' ') {
        if (theme_.depth() == ColourDepth::NONE) {
          out += s.substr(i + 1, close - i - 1);
        } else {
          out += Theme::ITALIC;
          out += s.substr(i + 1, close - i - 1);
          out += Theme::NOT_ITALIC;
        }
        i = close + 1;
        continue;
      }
      if (PARTIAL && close == npos) return;
    }
    if (c == '[') {
      if (!closeKnown || (closeBracket != npos && closeBracket <= i)) {
        closeBracket = s.find(']', i + 1);
        closeKnown = true;
      }
      if (PARTIAL && closeBracket == npos) return;
      if (closeBracket != npos && closeBracket > i + 1) {
        // "[label](url)": a label without "]", a URL without ")" or white space.
        size_t q = closeBracket;
        if (PARTIAL && q + 1 >= s.size()) return;
        if (q + 1 < s.size() && s[q + 1] == '(') {
          size_t stop = urlStop(q + 2);
          if (PARTIAL && stop >= s.size()) return;
          if (stop > q + 2 && stop < s.size() && s[stop] == ')') {
            std::string_view label = s.substr(i + 1, q - i - 1);
            std::string_view url = s.substr(q + 2, stop - q - 2);
            linkTo(out, label, url);
            i = stop + 1;
            continue;
          }
        }
      }
    }
    if (c == 'h' && (s.substr(i).starts_with("http://") || s.substr(i).starts_with("https://")) &&
        !letterOrDigitBefore(s, i)) {
      size_t scanned = 0;
      std::string_view url = bareUrl(s, i, &scanned);
      // More text could lengthen a URL that runs to the end.
      if (PARTIAL && scanned == s.size()) return;
      // Nine characters as the person counts them, not bytes.
      if (Text::utf16Length(url) >= 9) {
        linkTo(out, url, url);
        i += url.size();
        continue;
      }
    }
    out += c;
    ++i;
  }
}

// ---- a long paragraph line rendered in pieces as it arrives ----

namespace {

// What a line starting with `p` is for the line rules, when `p` tells.
enum class LineStart { PARAGRAPH, OTHER, UNDECIDED };
LineStart lineStart(std::string_view p) {
  std::string_view t = leftTrim(p);
  // Enough for a fence, a heading's marks and blank, a bullet's mark and
  // blank to be seen whole.
  if (t.size() < 8) return LineStart::UNDECIDED;
  const char first = t.front();
  if (first == '|' || first == '>' || t.starts_with("```") || t.starts_with("~~~"))
    return LineStart::OTHER;
  if (first == '#' && heading(t)) return LineStart::OTHER;
  // Marks and blanks alone may still become a rule.
  if ((first == '-' || first == '*' || first == '_') &&
      std::all_of(t.begin(), t.end(), [first](char c) { return c == first || isSpaceChar(c); }))
    return LineStart::UNDECIDED;
  if (bullet(t)) return LineStart::OTHER;
  size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  if (digits > 0 && digits + 1 >= t.size()) return LineStart::UNDECIDED;
  if (numbered(t)) return LineStart::OTHER;
  return LineStart::PARAGRAPH;
}

}  // namespace

void Markdown::linePieceTo(std::string& out) {
  const std::string_view held = partial_.view();
  // Only text that Text::safe leaves as it is is cut from: the whole line
  // made safe then starts with it, and the rest is made safe at the end.
  safeEnd_ = safeUpTo(held, safeEnd_);
  const std::string_view known = held.substr(0, safeEnd_);
  // Unless a piece is cut below, looked at again once the line has doubled.
  nextTry_ = std::max(piecesFrom_, 2 * held.size());
  if (!continuing_) {
    const LineStart kind = lineStart(known);
    if (kind == LineStart::OTHER) nextTry_ = std::string_view::npos;
    if (kind != LineStart::PARAGRAPH) return;
  }
  // A table waiting before the line ends ahead of its first piece, as it
  // would once the line were whole; otherwise the piece is written in place.
  const bool tableFirst = !continuing_ && !table_.empty();
  std::string own;
  std::string& to = tableFirst ? own : out;
  const size_t from = to.size();
  to.reserve(from + known.size() + known.size() / 4);
  Cut cut;
  inlineRulesTo(to, known, &cut);
  if (cut.at == 0) {
    to.resize(from);
    return;
  }
  to.resize(cut.outSize);
  if (tableFirst) {
    table_.flushTo(out);
    gather(out, std::move(own));
  }
  partial_.erasePrefix(cut.at);
  scanned_ = partial_.size();
  safeEnd_ -= cut.at;
  continuing_ = true;
  nextTry_ = std::max(piecesFrom_, 2 * partial_.size());
}

void Markdown::restOfLineTo(std::string& out, std::string_view rest) {
  continuing_ = false;
  out.reserve(out.size() + rest.size() + rest.size() / 4 + 1);
  inlineRulesTo(out, rest);
  out += '\n';
}

}  // namespace lumeda
