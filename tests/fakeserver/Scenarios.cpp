#include "Scenarios.h"

#include <functional>
#include <map>

#include "FakeServer.h"

namespace lumeda::fake {

namespace {

using Install = std::function<void(FakeServer&)>;

// Add a scenario here: a name and the routes it installs.
const std::map<std::string, Install, std::less<>>& table() {
  static const std::map<std::string, Install, std::less<>> scenarios = {
      // No routes: every request is logged and answered 404.
      {"empty", [](FakeServer&) {}},
  };
  return scenarios;
}

}  // namespace

bool Scenarios::install(std::string_view name, FakeServer& server) {
  auto it = table().find(name);
  if (it == table().end()) return false;
  it->second(server);
  return true;
}

std::vector<std::string> Scenarios::names() {
  std::vector<std::string> out;
  for (const auto& [name, install] : table()) out.push_back(name);
  return out;
}

}  // namespace lumeda::fake
