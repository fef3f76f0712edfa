#pragma once
// What every server record shares: equality over all fields, a hash that
// combines them in declaration order, and the text form
// Name(field=value, ...). Each record exposes its fields as a tuple of
// references and its field names, and these templates do the rest.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/Json.h"

namespace lumeda {

struct RecordFormat {
  static void put(std::string& out, const std::string& v) { out += v; }
  static void put(std::string& out, bool v) { out += v ? "true" : "false"; }
  static void put(std::string& out, int32_t v) { out += std::to_string(v); }
  static void put(std::string& out, int64_t v) { out += std::to_string(v); }
  static void put(std::string& out, double v) { out += formatJsonDouble(v); }

  template <class T>
  static void put(std::string& out, const std::optional<T>& v) {
    if (v)
      put(out, *v);
    else
      out += "null";
  }

  template <class T>
  static void put(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      put(out, v[i]);
    }
    out += ']';
  }

  // A record nested in another (a question's options).
  template <class T>
  requires requires(const T& r) { r.toString(); }
  static void put(std::string& out, const T& r) { out += r.toString(); }

  template <class Tuple, size_t N>
  static std::string text(std::string_view name, const std::string_view (&names)[N],
                          const Tuple& fields) {
    static_assert(std::tuple_size_v<Tuple> == N, "one name per field");
    std::string out(name);
    out += '(';
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((out += (I ? ", " : ""), out += names[I], out += '=', put(out, std::get<I>(fields))), ...);
    }
    (std::make_index_sequence<N>{});
    out += ')';
    return out;
  }

  template <class T>
  static size_t hashOf(const T& v) {
    if constexpr (requires { v.hash(); }) {
      return v.hash();
    } else {
      return std::hash<T>{}(v);
    }
  }

  template <class T>
  static size_t hashOf(const std::optional<T>& v) {
    return v ? hashOf(*v) * 31 + 1 : 0;
  }

  template <class T>
  static size_t hashOf(const std::vector<T>& v) {
    size_t h = 1;
    for (const auto& e : v) h = h * 31 + hashOf(e);
    return h;
  }

  template <class Tuple>
  static size_t hash(const Tuple& fields) {
    size_t h = 1;
    std::apply([&](const auto&... f) { ((h = h * 31 + hashOf(f)), ...); }, fields);
    return h;
  }
};

}  // namespace lumeda
