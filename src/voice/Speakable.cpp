#include "voice/Speakable.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/Regex.h"
#include "base/Text.h"

namespace lumeda {

namespace {

struct Rule {
  Regex pattern;
  std::string_view replacement;
};

// The passes, in this order: fences before inline code so code blocks vanish
// whole, links before bare addresses so a link's target goes with it.
enum Pass : size_t {
  FENCE, LINK, INLINE_CODE, EMPHASIS, HEADING, BULLET, QUOTE, TABLE_RULE, BARE_URL, BAR
};

// The passes done by a pattern; emphasis and the table bars have their own.
const Rule* rule(size_t pass) {
  static const std::array<Rule, 8> all = {{
      // \z, the very end: "$" would also match before a final line feed,
      // which would then stay behind.
      {Regex("```[^\\n]*\\n[\\s\\S]*?(```|\\z)"), "\n"},
      {Regex("!?\\[([^\\]]*)]\\([^)]*\\)"), "$1"},
      {Regex("`([^`]*)`"), "$1"},
      {Regex("(?m)^\\s{0,3}#{1,6}\\s+"), ""},
      {Regex("(?m)^\\s*([-*+]|\\d+[.)])\\s+"), ""},
      {Regex("(?m)^\\s*>\\s?"), ""},
      {Regex("(?m)^\\s*\\|?\\s*:?-{3,}.*$"), ""},
      {Regex("https?://\\S+"), "a link"},
  }};
  switch (pass) {
    case EMPHASIS:
    case BAR:
      return nullptr;
    default:
      return &all[pass < EMPHASIS ? pass : pass - 1];
  }
}

// Replaces every match, left to right, without overlaps. "$n" names a group;
// everything else in the replacement is literal.
std::string replaceEvery(const Rule& rule, std::string_view text) {
  std::string out;
  size_t from = 0, copied = 0;
  while (from <= text.size()) {
    auto m = rule.pattern.search(text, from);
    if (!m) break;
    out.append(text.substr(copied, m->start() - copied));
    std::string_view r = rule.replacement;
    if (r.size() == 2 && r[0] == '$') {
      out.append(m->group(static_cast<size_t>(r[1] - '0')));
    } else {
      out.append(r);
    }
    copied = m->end();
    from = m->end() > m->start() ? m->end() : m->end() + 1;
  }
  out.append(text.substr(copied));
  return out;
}

// A pass that runs into the match limit leaves the text as it was.
std::string replaceAll(const Rule& rule, std::string_view text) {
  try {
    return replaceEvery(rule, text);
  } catch (const RegexError&) {
    return std::string(text);
  }
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Emphasis: the marker "**", "__", "*", "_" or "~~" (tried in that order),
// then the shortest run of text on one line that starts and ends with a
// character other than white space, then the same marker; replaced by the
// text between the markers. As the pattern
// (\*\*|__|\*|_|~~)(?=\S)(.+?)(?<=\S)\1 would, but in linear time: tried
// from every start, that pattern scans to the end of the line each time, and
// an answer with one long line of lone markers would hold the turn for minutes.
std::string emphasis(std::string_view text) {
  static constexpr std::string_view markers[] = {"**", "__", "*", "_", "~~"};
  const size_t n = text.size();
  // For each marker, the nearest closing at or after each offset: the marker
  // there with something other than white space right before it.
  std::array<std::vector<size_t>, 5> closing;
  for (size_t m = 0; m < 5; ++m) {
    std::vector<size_t>& next = closing[m];
    next.assign(n + 1, std::string_view::npos);
    for (size_t p = n; p-- > 0;) {
      bool closes = p > 0 && !isSpace(text[p - 1]) && text.substr(p).starts_with(markers[m]);
      next[p] = closes ? p : next[p + 1];
    }
  }
  std::vector<size_t> lineEnd(n + 1, n);
  for (size_t p = n; p-- > 0;) lineEnd[p] = text[p] == '\n' ? p : lineEnd[p + 1];

  std::string out;
  out.reserve(n);
  size_t at = 0;
  while (at < n) {
    bool replaced = false;
    for (size_t m = 0; m < 5 && !replaced; ++m) {
      const std::string_view marker = markers[m];
      if (!text.substr(at).starts_with(marker)) continue;
      const size_t from = at + marker.size();
      if (from >= n || isSpace(text[from])) continue;
      // At least one character of text, all of it on this line.
      size_t close = closing[m][from + 1 <= n ? from + 1 : n];
      if (close == std::string_view::npos || close > lineEnd[from]) continue;
      out.append(text.substr(from, close - from));
      at = close + marker.size();
      replaced = true;
    }
    if (!replaced) out.push_back(text[at++]);
  }
  return out;
}

std::string runPass(size_t pass, std::string_view text) {
  if (const Rule* r = rule(pass)) return replaceAll(*r, text);
  if (pass == EMPHASIS) return emphasis(text);
  std::string out(text);
  for (char& c : out) {
    if (c == '|') c = ' ';
  }
  return out;
}

// Whether a line holds nothing but a heading or list mark: that mark takes
// the white space after it along, line breaks included, so what follows the
// line can still change it.
bool onlyAMark(size_t pass, std::string_view line) {
  size_t i = 0;
  while (i < line.size() && isSpace(line[i])) ++i;
  const std::string_view mark = line.substr(i);
  if (mark.empty()) return false;
  if (pass == HEADING) return mark.find_first_not_of('#') == std::string_view::npos;
  // A table rule's "|" and the white space after it can run over lines to
  // the dashes.
  if (pass == TABLE_RULE) return mark == "|";
  if (pass != BULLET) return false;
  if (mark.size() == 1 && (mark[0] == '-' || mark[0] == '*' || mark[0] == '+')) return true;
  size_t digits = 0;
  while (digits < mark.size() && mark[digits] >= '0' && mark[digits] <= '9') ++digits;
  return digits > 0 && digits + 1 == mark.size() && (mark.back() == '.' || mark.back() == ')');
}

using Spans = std::vector<std::pair<size_t, size_t>>;

// The first "[" that could still begin a link once more text comes: its
// closing "]" has not come yet, or it has with "(" after it and no ")".
size_t openLink(std::string_view text, const Spans& links) {
  const size_t none = std::string_view::npos;
  const size_t lastParen = text.rfind(')');
  size_t first = text.size(), nextClose = none, k = links.size();
  for (size_t p = text.size(); p-- > 0;) {
    if (text[p] == ']') {
      nextClose = p;
      continue;
    }
    if (text[p] != '[') continue;
    while (k > 0 && links[k - 1].first > p) --k;
    if (k > 0 && links[k - 1].second > p) continue;  // inside a link already made
    const size_t q = nextClose;
    if (q == none || q + 1 == text.size() ||
        (text[q + 1] == '(' && (lastParen == none || lastParen < q + 2))) {
      first = p;
    }
  }
  return first;
}

// How much of `text` (given whole, no more of it to come) a pass can take
// now: the longest start after which nothing that follows can change what the
// pass makes of it, so that the pass over the whole is the pass over that
// start followed by the pass over the rest. 0 when there is none yet.
//
// It ends with a line break after a line that ends in something other than
// white space, so no line-start mark can reach across it, the line-start
// patterns' white space cannot run over it, and what comes after begins a
// line just as it would at the very start. Beside that it lies outside every
// match, before a fence or a link or a backquote that is still open, and
// after no line that is only a heading or list mark.
size_t settle(size_t pass, std::string_view text) {
  size_t hold = text.size();
  Spans spans;
  if (const Rule* r = rule(pass)) {
    try {
      size_t from = 0;
      while (from <= text.size()) {
        auto m = r->pattern.search(text, from);
        if (!m) break;
        spans.emplace_back(m->start(), m->end());
        if (pass == FENCE && m->group(1).empty()) hold = std::min(hold, m->start());
        from = m->end() > m->start() ? m->end() : m->end() + 1;
      }
    } catch (const RegexError&) {
      return 0;
    }
  }
  if (pass == FENCE) {
    // A fence not yet matched waits for its line break, or for the end of a
    // character cut in two, before it can take what follows.
    size_t from = 0;
    for (const auto& [start, end] : spans) {
      if (text.substr(from, start - from).find("```") != std::string_view::npos) break;
      from = end;
    }
    const size_t lone = text.find("```", from);
    if (lone != std::string_view::npos) hold = std::min(hold, lone);
  }
  if (pass == LINK) hold = std::min(hold, openLink(text, spans));
  if (pass == INLINE_CODE) {
    // Backquotes pair in order; one without a partner is the last one.
    const size_t lone = text.find('`', spans.empty() ? 0 : spans.back().second);
    if (lone != std::string_view::npos) hold = std::min(hold, lone);
  }
  size_t k = spans.size();
  for (size_t c = hold; c >= 2; --c) {
    if (text[c - 1] != '\n' || isSpace(text[c - 2])) continue;
    while (k > 0 && spans[k - 1].first >= c) --k;
    if (k > 0 && spans[k - 1].second > c) continue;
    const size_t lineEnd = c - 1;
    const size_t before = text.rfind('\n', lineEnd - 1);
    const size_t lineStart = before == std::string_view::npos ? 0 : before + 1;
    if (onlyAMark(pass, text.substr(lineStart, lineEnd - lineStart))) continue;
    return c;
  }
  return 0;
}

}  // namespace

std::string Speakable::of(std::string_view markdown) {
  std::string text(markdown);
  for (size_t pass = 0; pass < Growing::PASSES; ++pass) text = runPass(pass, text);
  return text;
}

void Speakable::Growing::grow(std::string_view markdown) {
  if (!markdown.starts_with(taken_)) *this = Growing();
  // Each pass takes what it can settle of what the pass before settled, and
  // hands the rest, with the unsettled output of the pass before, through
  // itself anew.
  std::string tail;
  for (size_t pass = 0; pass < PASSES; ++pass) {
    const std::string_view given =
        pass == 0 ? markdown.substr(taken_.size()) : std::string_view(waiting_[pass]);
    const size_t cut = settle(pass, given);
    if (cut > 0) {
      std::string made = runPass(pass, given.substr(0, cut));
      if (pass + 1 < PASSES) {
        waiting_[pass + 1] += made;
      } else {
        settledUnits_ += Text::utf16Length(made);
        settled_ += made;
      }
    }
    std::string open(given.substr(cut));
    open += tail;
    if (pass == 0) {
      taken_.append(given.substr(0, cut));
    } else {
      waiting_[pass].erase(0, cut);
    }
    tail = runPass(pass, open);
  }
  unsettled_ = std::move(tail);
}

}  // namespace lumeda
