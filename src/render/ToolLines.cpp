#include "render/ToolLines.h"

#include <algorithm>
#include <exception>

#include "base/Formats.h"
#include "base/Json.h"
#include "base/Text.h"
#include "render/ExpandedThought.h"

namespace lumeda {

namespace {

constexpr std::string_view kSummaryFields[] = {"command", "query", "path", "url",
                                               "name",    "key",   "text"};

// The JSON value of a text, or nothing when the text is not JSON. An empty
// text gives the missing node, which is neither object nor array.
std::optional<JsonNode> parsed(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A string's own text; any other value as its compact JSON text.
std::string asText(const JsonNode& value) {
  if (value.is_string()) return value.get<std::string>();
  return Json::write(value);
}

// A command's outcome may sit directly in the answer or in its "result".
const JsonNode& outcomeOf(const JsonNode& value) {
  if (value.is_object()) {
    auto it = value.find("result");
    if (it != value.end() && it->is_object()) return *it;
  }
  return value;
}

std::string rightTrimmed(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
  return std::string(s.substr(0, end));
}

// The plain text of a command's output field: objects and arrays show
// nothing, null shows "null".
std::string outputText(const JsonNode& value) {
  if (value.is_object() || value.is_array()) return "";
  return asText(value);
}

int32_t utf16(std::string_view s) { return static_cast<int32_t>(Text::utf16Length(s)); }

}  // namespace

std::vector<std::string> ToolLines::splitLines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    out.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  out.emplace_back(text.substr(start));
  return out;
}

std::string ToolLines::argumentSummary(std::string_view arguments, int32_t room) {
  std::string_view text = Text::isBlank(arguments) ? std::string_view("{}") : arguments;
  std::string summary;
  auto value = parsed(text);
  if (!value || !value->is_object()) {
    summary = std::string(text);
  } else {
    bool found = false;
    for (auto field : kSummaryFields) {
      if (auto s = str(*value, field)) {
        summary = *s;
        found = true;
        break;
      }
    }
    if (!found) {
      int n = 0;
      for (auto it = value->begin(); it != value->end() && n < 3; ++it, ++n) {
        if (n) summary += ", ";
        summary += it.key() + "=" + asText(it.value());
      }
    }
  }
  return Formats::clip(Formats::oneLine(summary), room);
}

std::optional<std::string> ToolLines::askedAgent(const ChatEvent::Call& call) {
  return askedAgent(call.tool, call.arguments);
}

std::optional<std::string> ToolLines::askedAgent(std::string_view tool,
                                                 std::string_view arguments) {
  if (tool != "ask_agent") return std::nullopt;
  auto value = parsed(arguments);
  if (value) {
    if (auto agent = str(*value, "agent")) return agent;
  }
  return "an agent";
}

std::string ToolLines::resultSummary(std::string_view result, int32_t room) {
  auto value = parsed(result);
  std::string text;
  std::vector<std::string> lines;
  const JsonNode* node = value ? &outcomeOf(*value) : nullptr;
  if (node && node->is_object() && node->contains("error")) {
    const JsonNode& error = (*node)["error"];
    text = error.is_null() ? std::string(result) : asText(error);
  } else if (node && node->is_object() && node->contains("exitCode")) {
    text = "exit " + asText((*node)["exitCode"]);
    auto out = node->find("stdout");
    if (out != node->end() && !out->is_null()) text += " · " + Formats::oneLine(asText(*out));
  } else {
    lines = splitLines(result);
    text = "(nothing)";
    for (const auto& line : lines) {
      if (!Text::isBlank(line)) {
        text = line;
        break;
      }
    }
  }
  // A text that is not JSON always takes the branch above, so its lines are known.
  std::string suffix;
  if (!value && lines.size() >= 2)
    suffix = " (+" + std::to_string(lines.size() - 1) + " lines)";
  return Formats::clip(Formats::oneLine(text), std::max(room - utf16(suffix), 10)) + suffix;
}

std::string ToolLines::calledLine(const Theme& theme, std::string_view tool,
                                  std::string_view arguments, std::string_view result, bool failed,
                                  std::optional<int64_t> millis, int32_t width) {
  std::string label;
  if (auto agent = askedAgent(tool, arguments))
    label = "asked " + *agent;
  else
    label = argumentSummary(arguments, std::max(width / 2, 20));

  std::optional<int64_t> exitCode;
  if (auto value = parsed(result); value && value->is_object())
    exitCode = longOf(outcomeOf(*value), "exitCode");
  const bool bad = failed || (exitCode && *exitCode != 0);
  const std::string timing = millis ? " · " + Formats::seconds(*millis) : "";

  std::string head = bad ? theme.danger("✗") : theme.success("✓");
  head += " " + theme.bold(Text::safe(tool)) + theme.muted(" " + Text::safe(label) + timing);
  const int32_t room = std::max(width - static_cast<int32_t>(visibleLength(head)) - 4, 12);
  const std::string summary = Text::safe(resultSummary(result, room));
  return head + theme.muted(" · ") +
         (bad ? theme.danger(summary) : theme.dim(theme.muted(summary)));
}

std::vector<std::string> ToolLines::fold(const ThinkingBlock& block, std::string_view mode,
                                         const Theme& theme, int32_t width) {
  if (mode == "hidden") return {};
  if (mode != "expanded")
    return {theme.thinking("▸ Thought") + theme.muted(Formats::forHowLong(block.millis()))};
  return ExpandedThought(block, theme, width).lines();
}

std::vector<std::string> ToolLines::detailLines(const std::vector<Detail>& details,
                                                const Theme& theme, int32_t width) {
  const int32_t w = std::max(width - 6, 20);
  std::vector<std::string> out;
  auto append = [&out](std::vector<std::string> lines) {
    for (auto& line : lines) out.push_back(std::move(line));
  };
  for (const auto& detail : details) {
    if (const auto* thought = detail.thought()) {
      append(fold(thought->block(), "expanded", theme, width));
      out.emplace_back();
      continue;
    }
    const Detail::Tool& tool = *detail.tool();
    std::string header = tool.failed() ? theme.danger("✗ ") : theme.success("✓ ");
    header += theme.bold(Text::safe(tool.name()));
    if (tool.millis())
      header += theme.muted(" · " +
                            Formats::fixed(static_cast<double>(*tool.millis()) / 1000.0, 1) + "s");
    out.push_back(std::move(header));
    out.push_back(theme.muted("  given"));
    append(indented(readable(Text::isBlank(tool.arguments()) ? "{}" : tool.arguments(), theme), w));
    out.push_back(theme.muted("  answered"));
    append(indented(readable(tool.result(), theme), w));
    out.emplace_back();
  }
  return out;
}

std::vector<std::string> ToolLines::indented(const std::vector<std::string>& lines, int32_t width) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (static_cast<int64_t>(visibleLength(line)) > width) {
      for (const auto& piece : Formats::wrapped(stripAnsi(line), width))
        out.push_back("    " + piece);
    } else {
      out.push_back("    " + line);
    }
  }
  return out;
}

std::vector<std::string> ToolLines::readable(std::string_view text, const Theme& theme) {
  auto value = parsed(text);
  std::vector<std::string> out;
  auto safeLines = [](std::string_view s) {
    std::vector<std::string> lines = splitLines(s);
    for (auto& line : lines) line = Text::safe(line);
    return lines;
  };
  if (!value || !(value->is_object() || value->is_array())) return safeLines(text);
  if (value->is_array()) return safeLines(Json::pretty(*value));
  const JsonNode& object = *value;
  const bool output = object.contains("stdout") || object.contains("stderr");
  if (!output) return safeLines(Json::pretty(object));

  std::string fields;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == "stdout" || it.key() == "stderr") continue;
    if (!fields.empty()) fields += " · ";
    fields += it.key() + " " + asText(it.value());
  }
  if (!fields.empty()) out.push_back(Text::safe(fields));
  for (const char* stream : {"stdout", "stderr"}) {
    auto it = object.find(stream);
    if (it == object.end()) continue;
    std::string body = rightTrimmed(outputText(*it));
    if (body.empty()) continue;
    for (auto& line : safeLines(body))
      out.push_back(std::string_view(stream) == "stderr" ? theme.warning(line) : line);
  }
  return out;
}

}  // namespace lumeda
