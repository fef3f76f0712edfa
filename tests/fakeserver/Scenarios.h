#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace lumeda::fake {

class FakeServer;

// Named sets of routes that lumeda-fakeserver can serve.
struct Scenarios {
  // Installs the routes of `name`; false when there is no such scenario.
  static bool install(std::string_view name, FakeServer& server);
  static std::vector<std::string> names();
};

}  // namespace lumeda::fake
