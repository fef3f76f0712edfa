#include "base/Json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "base/Platform.h"

namespace lumeda {

JsonNode Json::obj() { return JsonNode::object(); }
JsonNode Json::arr() { return JsonNode::array(); }

namespace {

// Builds the tree from the library's reading events, like its own builder,
// with two differences that keep hostile answers harmless:
// - Nesting is bounded: copying, comparing and writing a tree recurse, and a
//   document nested a hundred thousand deep would otherwise overflow the
//   stack long after it was read.
// - Members of a large object are found by an index: the ordered map
//   searches its members one by one, which made reading an object of many
//   thousands of members quadratic (seconds for a few hundred kilobytes).
class TreeReader {
 public:
  using Object = JsonNode::object_t;

  explicit TreeReader(JsonNode& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(JsonNode::number_integer_t value) { return put(value); }
  bool number_unsigned(JsonNode::number_unsigned_t value) { return put(value); }
  bool number_float(JsonNode::number_float_t value, const std::string&) { return put(value); }
  bool string(std::string& value) { return put(std::move(value)); }
  bool binary(JsonNode::binary_t& value) { return put(std::move(value)); }

  bool start_object(std::size_t) {
    open(JsonNode::value_t::object);
    indexes_.emplace_back(nullptr);
    return true;
  }
  bool end_object() {
    indexes_.pop_back();
    return close();
  }
  bool start_array(std::size_t) {
    open(JsonNode::value_t::array);
    return true;
  }
  bool end_array() { return close(); }

  // A name that occurs twice keeps its first place and takes the last value.
  bool key(std::string& name) {
    Object::Container& members = open_.back()->get_ref<Object&>();
    std::unique_ptr<Index>& index = indexes_.back();
    size_t at = members.size();
    if (members.size() < kSearched) {
      for (size_t i = 0; i < members.size() && at == members.size(); ++i)
        if (members[i].first == name) at = i;
    } else {
      if (!index) {
        index = std::make_unique<Index>();
        for (size_t i = 0; i < members.size(); ++i) index->emplace(members[i].first, i);
      }
      if (auto it = index->find(name); it != index->end()) at = it->second;
    }
    if (at == members.size()) {
      if (index) index->emplace(name, at);
      members.emplace_back(std::move(name), nullptr);
    }
    slot_ = &members[at].second;
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw JsonParseError(e.what());
  }

 private:
  // Objects smaller than this are searched; an index would cost more.
  static constexpr size_t kSearched = 32;
  using Index = std::unordered_map<std::string, size_t>;

  template <class Value>
  bool put(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }

  template <class Value>
  JsonNode* place(Value&& value) {
    if (open_.empty()) {
      root_ = JsonNode(std::forward<Value>(value));
      return &root_;
    }
    JsonNode& parent = *open_.back();
    if (parent.is_array()) {
      auto& elements = parent.get_ref<JsonNode::array_t&>();
      elements.emplace_back(std::forward<Value>(value));
      return &elements.back();
    }
    *slot_ = JsonNode(std::forward<Value>(value));
    return slot_;
  }

  void open(JsonNode::value_t kind) {
    if (open_.size() >= static_cast<size_t>(Json::MAX_DEPTH))
      throw JsonParseError("JSON nested deeper than " + std::to_string(Json::MAX_DEPTH) +
                           " levels");
    // Pointers into the parent stay valid: a parent gets its next element
    // only after this one is closed.
    open_.push_back(place(kind));
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  JsonNode& root_;
  std::vector<JsonNode*> open_;
  // One per open object; made once the object has grown large.
  std::vector<std::unique_ptr<Index>> indexes_;
  JsonNode* slot_ = nullptr;
};

// Standard JSON lets a string escape one half of a surrogate pair alone
// ("\ud83d" where an emoji was cut in two); the library refuses the whole
// text for it. Each half without its partner becomes an escaped U+FFFD, so
// the rest of the answer still reads. Escapes keep their length, so the
// library's positions in error messages stay right.
int hex4(std::string_view s, size_t at) {
  if (at + 4 > s.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool mayHoldSurrogateEscapes(std::string_view text) {
  for (size_t i = text.find("\\u"); i != std::string_view::npos; i = text.find("\\u", i + 2))
    if (i + 2 < text.size() && (text[i + 2] == 'd' || text[i + 2] == 'D')) return true;
  return false;
}

std::string withLoneSurrogatesReplaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') inString = !inString;
    if (!inString || c != '\\' || i + 1 >= text.size()) {
      out += c;
      ++i;
      continue;
    }
    int unit = text[i + 1] == 'u' ? hex4(text, i + 2) : -1;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int next = text.substr(i + 6, 2) == "\\u" ? hex4(text, i + 8) : -1;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
      } else {
        out += "\\ufffd";
        i += 6;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\ufffd";
      i += 6;
    } else {
      out.append(text.substr(i, 2));  // any other escape, taken whole
      i += 2;
    }
  }
  return out;
}

}  // namespace

JsonNode Json::parse(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return JsonNode(JsonNode::value_t::discarded);
  try {
    JsonNode node;
    TreeReader reader(node);
    // Not strict: the first complete value is read and the rest is left unread.
    std::string_view rest = text.substr(start);
    std::string repaired;
    if (mayHoldSurrogateEscapes(rest)) {
      repaired = withLoneSurrogatesReplaced(rest);
      rest = repaired;
    }
    JsonNode::sax_parse(rest.begin(), rest.end(), &reader, nlohmann::json::input_format_t::json,
                        false);
    return node;
  } catch (const nlohmann::json::exception& e) {
    throw JsonParseError(e.what());
  }
}

std::string_view Json::lineSeparator() { return Platform::isWindows() ? "\r\n" : "\n"; }

std::string formatJsonDouble(double value) {
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci is like "-1.2345e+07": split into sign, digits and exponent.
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  size_t e = sci.find('e');
  int exponent = std::stoi(sci.substr(e + 1));
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  double magnitude = std::fabs(value);
  if (magnitude >= 1e-3 && magnitude < 1e7) {
    if (exponent >= 0) {
      std::string intPart = digits.substr(0, std::min<size_t>(digits.size(), exponent + 1));
      while (intPart.size() < static_cast<size_t>(exponent + 1)) intPart += '0';
      std::string frac = digits.size() > intPart.size() ? digits.substr(intPart.size()) : "";
      if (static_cast<size_t>(exponent + 1) > digits.size()) frac.clear();
      out += intPart + "." + (frac.empty() ? "0" : frac);
    } else {
      out += "0." + std::string(-exponent - 1, '0') + digits;
    }
  } else {
    out += digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0");
    out += "E" + std::to_string(exponent);
  }
  return out;
}

namespace {

void writeString(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void writeScalar(std::string& out, const JsonNode& node) {
  switch (node.type()) {
    case JsonNode::value_t::null: out += "null"; break;
    case JsonNode::value_t::boolean: out += node.get<bool>() ? "true" : "false"; break;
    case JsonNode::value_t::number_integer: out += std::to_string(node.get<int64_t>()); break;
    case JsonNode::value_t::number_unsigned: out += std::to_string(node.get<uint64_t>()); break;
    case JsonNode::value_t::number_float: out += formatJsonDouble(node.get<double>()); break;
    case JsonNode::value_t::string: writeString(out, node.get_ref<const std::string&>()); break;
    case JsonNode::value_t::binary: out += "null"; break;
    default: break;  // the missing node writes nothing
  }
}

void writeCompact(std::string& out, const JsonNode& node) {
  if (node.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = node.begin(); it != node.end(); ++it) {
      if (!first) out += ',';
      first = false;
      writeString(out, it.key());
      out += ':';
      writeCompact(out, it.value());
    }
    out += '}';
  } else if (node.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& e : node) {
      if (!first) out += ',';
      first = false;
      writeCompact(out, e);
    }
    out += ']';
  } else {
    writeScalar(out, node);
  }
}

// Objects indent one level per enclosing object; arrays stay on one line and
// add no level.
void writePretty(std::string& out, const JsonNode& node, int level, std::string_view nl) {
  if (node.is_object()) {
    if (node.empty()) {
      out += "{ }";
      return;
    }
    out += '{';
    bool first = true;
    for (auto it = node.begin(); it != node.end(); ++it) {
      if (!first) out += ',';
      first = false;
      out += nl;
      out.append(2 * (level + 1), ' ');
      writeString(out, it.key());
      out += " : ";
      writePretty(out, it.value(), level + 1, nl);
    }
    out += nl;
    out.append(2 * level, ' ');
    out += '}';
  } else if (node.is_array()) {
    if (node.empty()) {
      out += "[ ]";
      return;
    }
    out += "[ ";
    bool first = true;
    for (const auto& e : node) {
      if (!first) out += ", ";
      first = false;
      writePretty(out, e, level, nl);
    }
    out += " ]";
  } else {
    writeScalar(out, node);
  }
}

}  // namespace

std::string Json::write(const JsonNode& node) {
  std::string out;
  writeCompact(out, node);
  return out;
}

std::string Json::pretty(const JsonNode& node) {
  std::string out;
  writePretty(out, node, 0, lineSeparator());
  return out;
}

const JsonNode* member(const JsonNode* node, std::string_view name) {
  if (!node || !node->is_object()) return nullptr;
  auto it = node->find(name);
  if (it == node->end()) return nullptr;
  return &*it;
}

std::optional<std::string> str(const JsonNode* node, std::string_view name) {
  const JsonNode* m = member(node, name);
  if (!m || m->is_null() || m->is_discarded()) return std::nullopt;
  if (m->is_string()) return m->get<std::string>();
  return Json::write(*m);
}

std::optional<int64_t> longOf(const JsonNode* node, std::string_view name) {
  const JsonNode* m = member(node, name);
  if (!m || !m->is_number()) return std::nullopt;
  if (m->is_number_integer() && !m->is_number_unsigned()) return m->get<int64_t>();
  if (m->is_number_unsigned()) {
    uint64_t u = m->get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(u);
  }
  double d = std::trunc(m->get<double>());
  // Compare against 2^63 as a double: casting a value at or past it is undefined.
  if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  if (std::isnan(d)) return std::nullopt;
  return static_cast<int64_t>(d);
}

std::optional<double> doubleOf(const JsonNode* node, std::string_view name) {
  const JsonNode* m = member(node, name);
  if (!m || !m->is_number()) return std::nullopt;
  return m->get<double>();
}

std::optional<bool> boolOf(const JsonNode* node, std::string_view name) {
  const JsonNode* m = member(node, name);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

std::vector<JsonNode> list(const JsonNode* node, std::string_view name) {
  const JsonNode* m = member(node, name);
  if (!m || !m->is_array()) return {};
  return std::vector<JsonNode>(m->begin(), m->end());
}

std::vector<std::string> strings(const JsonNode* node, std::string_view name) {
  std::vector<std::string> out;
  const JsonNode* m = member(node, name);
  if (!m || !m->is_array()) return out;
  for (const auto& e : *m)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

}  // namespace lumeda
