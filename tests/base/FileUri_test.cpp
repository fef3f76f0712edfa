#include "base/FileUri.h"

#include <gtest/gtest.h>

namespace lumeda {
namespace {

TEST(FileUriTest, LocalPathsTable) {
  using P = std::optional<std::string>;
  struct Case {
    std::string uri;
    bool windows;
    P want;
  };
  const Case cases[] = {
      {"file:///tmp/a%20b.png", false, "/tmp/a b.png"},
      {"file://localhost/tmp/x", false, "/tmp/x"},
      {"FILE://LOCALHOST/tmp/x", false, "/tmp/x"},
      {"file:///tmp/%C3%A9t%C3%A9.png", false, "/tmp/été.png"},
      {"file:///tmp/été.png", false, "/tmp/été.png"},
      // Another computer's file is never this one's.
      {"file://otherhost/etc/x", false, std::nullopt},
      {"file:///tmp/x?y=1", false, std::nullopt},
      {"file:///tmp/x#top", false, std::nullopt},
      {"file:///tmp/%zz", false, std::nullopt},
      {"file:///tmp/%4", false, std::nullopt},
      {"file:///tmp/a%00b", false, std::nullopt},
      {"file:///tmp/a b", false, std::nullopt},
      {"file:///", false, std::nullopt},
      {"file://", false, std::nullopt},
      {"file:/tmp/x", false, std::nullopt},
      {"http://host/x", false, std::nullopt},
      {"file://host/share/x", true, "\\\\host\\share\\x"},
      {"file:///C:/Users/me/a%20b.png", true, "C:\\Users\\me\\a b.png"},
      {"file://localhost/C:/x", true, "C:\\x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + (c.windows ? " windows" : ""));
    EXPECT_EQ(FileUri::localPath(c.uri, c.windows), c.want);
  }
}

}  // namespace
}  // namespace lumeda
