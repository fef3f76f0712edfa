#include "cli/Login.h"

#include <gtest/gtest.h>

namespace lumeda {
namespace {

TEST(Login, PastedAnswersLoseMarkersEscapesAndBlanks) {
  struct Row {
    std::string typed;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"\x1b[200~https://lumeda.example\x1b[201~", "https://lumeda.example"},
      {"[200~lumeda.example[201~", "lumeda.example"},  // markers without their escape
      {"  lumeda.example \t", "lumeda.example"},
      {"lum\x1b" "eda.example", "lumeda.example"},     // a stray escape byte
      {"\x1b[200~  \x1b[201~", ""},
      {"[2000~x", "[2000~x"},                         // not a marker
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(Login::pasted(row.typed), row.expected);
  }
}

TEST(Login, TargetOfWhatWasGiven) {
  using T = Login::Target;
  const std::optional<std::string> configured = "https://lumeda.example";
  struct Row {
    std::string text;
    std::optional<std::string> configured;
    T expected;
  };
  const std::vector<Row> rows = {
      {"https://other.example/pair/ABC-DEF", configured, T{"https://other.example", "ABC-DEF"}},
      {"https://other.example/pair/ABC-DEF", std::nullopt, T{"https://other.example", "ABC-DEF"}},
      {" abc-def ", configured, T{"https://lumeda.example", "abc-def"}},
      {"K7M2QX", configured, T{"https://lumeda.example", "K7M2QX"}},
      // A code alone without a configured server is a server address.
      {"ABC-DEF", std::nullopt, T{"ABC-DEF", std::nullopt}},
      // Texts that only look like codes are server addresses, never traded.
      {"ABI-DEF", configured, T{"ABI-DEF", std::nullopt}},
      {"ABO-DEF", configured, T{"ABO-DEF", std::nullopt}},
      {"AB0-DEF", configured, T{"AB0-DEF", std::nullopt}},
      {"AB1-DEF", configured, T{"AB1-DEF", std::nullopt}},
      {"ABCDE", configured, T{"ABCDE", std::nullopt}},
      {"ABCDEFG", configured, T{"ABCDEFG", std::nullopt}},
      {"AB-CDEF", configured, T{"AB-CDEF", std::nullopt}},
      {"lumeda.example", configured, T{"lumeda.example", std::nullopt}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Login::target(row.text, row.configured), row.expected);
  }
}

}  // namespace
}  // namespace lumeda
