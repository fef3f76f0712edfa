#pragma once
// The demo world beside a release site, for the real executable's update
// news and /update. A test tells the site what to offer by
// POST /fake/release with a JSON object:
//   "version"   the offered version;
//   "file"      a file on disk whose bytes are the release, served at
//               /files/lumeda-<version>;
//   "key"       an Ed25519 private key (PEM) the release is signed with;
//   "withdrawn" (optional) the reason the running version was withdrawn;
//   "lateMs"    (optional) how long the check waits before it answers.
// Until then the check answers "no-release".

#include "DemoScenario.h"
#include "FakeServer.h"
#include "ReleaseSite.h"

namespace lumeda::fake {

class ReleaseScenario {
 public:
  explicit ReleaseScenario(FakeServer& server);
  // POST /fake/release on `server`, making `site` offer what it names.
  static void control(FakeServer& server, ReleaseSite& site);
  ReleaseScenario(const ReleaseScenario&) = delete;
  ReleaseScenario& operator=(const ReleaseScenario&) = delete;

 private:
  DemoScenario demo_;
  ReleaseSite site_;
};

}  // namespace lumeda::fake
