#include "cli/Pairing.h"

#include <gtest/gtest.h>

namespace lumeda {
namespace {

TEST(Pairing, WhatIsACode) {
  struct Row {
    const char* text;
    bool code;
  };
  const std::vector<Row> rows = {
      {"ABC-DEF", true},   {"ABCDEF", true},     {"abc-def", true},  {"aBc-D2f", true},
      {"  K7M-2QX \n", true},  // blanks around are ignored
      {"23456789", false},  // eight characters
      {"ABI-DEF", false},  {"ABO-DEF", false},   {"abi-def", false}, {"abo-def", false},
      {"AB0-DEF", false},  {"AB1-DEF", false},   {"ABCDE", false},   {"ABCDEFG", false},
      {"AB-CDEF", false},  {"ABCD-EF", false},   {"ABC--DEF", false}, {"ABC DEF", false},
      {"ABC-DE", false},   {"", false},          {"ABC-DEF-", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Pairing::isCode(row.text), row.code);
  }
}

TEST(Pairing, Links) {
  using Parsed = std::optional<std::pair<std::string, std::string>>;
  struct Row {
    const char* text;
    Parsed expected;
  };
  const std::vector<Row> rows = {
      {"https://lumeda.example/pair/ABC-DEF", Parsed({"https://lumeda.example", "ABC-DEF"})},
      {"https://lumeda.example/pair/abcdef/", Parsed({"https://lumeda.example", "abcdef"})},
      {"  http://127.0.0.1:8080/pair/K7M-2QX  ", Parsed({"http://127.0.0.1:8080", "K7M-2QX"})},
      {"HTTPS://LUMEDA.EXAMPLE/PAIR/ABC-DEF", Parsed({"HTTPS://LUMEDA.EXAMPLE", "ABC-DEF"})},
      // A path before /pair/ stays in the server; a slash right before it goes.
      {"https://host/lumeda/pair/ABC-DEF", Parsed({"https://host/lumeda", "ABC-DEF"})},
      {"https://host/lumeda//pair/ABC-DEF", Parsed({"https://host/lumeda", "ABC-DEF"})},
      {"https:///pair/ABC-DEF", std::nullopt},  // no host
      {"https://host/pair/ABI-DEF", std::nullopt},
      {"https://host/pair/ABC-DEF/x", std::nullopt},
      {"ftp://host/pair/ABC-DEF", std::nullopt},
      {"host/pair/ABC-DEF", std::nullopt},
      {"ABC-DEF", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Pairing::parse(row.text), row.expected);
  }
}

TEST(Pairing, ClientName) {
  using Env = Pairing::Env;
  struct Row {
    const char* name;
    std::optional<std::string> host;
    Env env;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"first label of the host", "desk.lab.example", {}, "Lumeda Shell on desk"},
      {"plain host", "desk", {{"COMPUTERNAME", "X"}}, "Lumeda Shell on desk"},
      {"no host: COMPUTERNAME uncut", std::nullopt, {{"COMPUTERNAME", "PC.one"}},
       "Lumeda Shell on PC.one"},
      {"host that is only a dot", ".lab", {{"HOSTNAME", "box.two"}}, "Lumeda Shell on box.two"},
      {"blank COMPUTERNAME hides HOSTNAME", std::nullopt,
       {{"COMPUTERNAME", " "}, {"HOSTNAME", "box"}}, "Lumeda Shell"},
      {"nothing at all", std::nullopt, {}, "Lumeda Shell"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Pairing::name(row.host, row.env), row.expected);
  }
}

TEST(Pairing, ReachOutcomesCompareByTheirField) {
  EXPECT_EQ(Pairing::Reach(Pairing::Enough{"a"}), Pairing::Reach(Pairing::Enough{"a"}));
  EXPECT_NE(Pairing::Reach(Pairing::Enough{"a"}), Pairing::Reach(Pairing::Enough{std::nullopt}));
  EXPECT_NE(Pairing::Reach(Pairing::Refused{"x"}), Pairing::Reach(Pairing::Refused{"y"}));
  EXPECT_EQ(Pairing::Reach(Pairing::ClientDoorsOnly{}), Pairing::Reach(Pairing::ClientDoorsOnly{}));
}

}  // namespace
}  // namespace lumeda
