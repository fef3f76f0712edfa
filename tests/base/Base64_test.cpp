#include "base/Base64.h"

#include <gtest/gtest.h>

namespace lumeda {
namespace {

TEST(Base64Test, EncodesAndDecodesTable) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64::encode(c.bytes), c.text);
    EXPECT_EQ(Base64::decode(c.text), c.bytes);
  }
  EXPECT_EQ(Base64::decode("Zg"), "f");
  EXPECT_EQ(Base64::decode("Zm8"), "fo");
}

TEST(Base64Test, RefusesWhatIsNotBase64) {
  for (const char* bad : {"Z", "Zm9vY", "Zg=", "Zg===", "Z===", "Zm 9v", "Zm9v\n", "Zm-v",
                          "Zm_v", "=Zm9", "Zg==Zg==", "Zm=v"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Base64::decode(bad), std::nullopt);
  }
}

}  // namespace
}  // namespace lumeda
