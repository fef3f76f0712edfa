#include <gtest/gtest.h>


#include "render/Detail.h"
#include "render/ShownPicture.h"
#include "render/ThinkingBlock.h"

namespace lumeda {
namespace {

TEST(TurnRecordsTest, ThinkingBlock) {
  ThinkingBlock block("why not", -1);
  EXPECT_EQ(block.text(), "why not");
  EXPECT_EQ(block.millis(), -1);
  EXPECT_EQ(block, ThinkingBlock("why not", -1));
  EXPECT_NE(block, ThinkingBlock("why not", 0));
  EXPECT_NE(block, ThinkingBlock("why", -1));
  EXPECT_EQ(block.toString(), "ThinkingBlock(text=why not, millis=-1)");
}

TEST(TurnRecordsTest, DetailEqualityTable) {
  const Detail tool = Detail::Tool("read", "{\"path\":\"a\"}", "ok", false, 1200);
  struct Case {
    const char* label;
    Detail other;
    bool equal;
  };
  const Case cases[] = {
      {"same", Detail::Tool("read", "{\"path\":\"a\"}", "ok", false, 1200), true},
      {"millis absent", Detail::Tool("read", "{\"path\":\"a\"}", "ok", false, std::nullopt), false},
      {"other millis", Detail::Tool("read", "{\"path\":\"a\"}", "ok", false, 1201), false},
      {"failed", Detail::Tool("read", "{\"path\":\"a\"}", "ok", true, 1200), false},
      {"other result", Detail::Tool("read", "{\"path\":\"a\"}", "no", false, 1200), false},
      {"other arguments", Detail::Tool("read", "{}", "ok", false, 1200), false},
      {"other name", Detail::Tool("write", "{\"path\":\"a\"}", "ok", false, 1200), false},
      {"a thought", Detail::Thought(ThinkingBlock("read", 1200)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tool == c.other, c.equal);
    if (c.equal) {
      EXPECT_EQ(tool.hash(), c.other.hash());
    }
  }
}

TEST(TurnRecordsTest, DetailVariantsAndTextForms) {
  Detail thought = Detail::Thought(ThinkingBlock("hmm", 2500));
  ASSERT_NE(thought.thought(), nullptr);
  EXPECT_EQ(thought.tool(), nullptr);
  EXPECT_EQ(thought.thought()->block(), ThinkingBlock("hmm", 2500));
  EXPECT_EQ(thought.toString(), "Thought(block=ThinkingBlock(text=hmm, millis=2500))");

  Detail tool = Detail::Tool("bash", "{\"command\":\"ls\"}", "a b", true, std::nullopt);
  ASSERT_NE(tool.tool(), nullptr);
  EXPECT_EQ(tool.thought(), nullptr);
  EXPECT_EQ(tool.tool()->name(), "bash");
  EXPECT_EQ(tool.tool()->arguments(), "{\"command\":\"ls\"}");
  EXPECT_EQ(tool.tool()->result(), "a b");
  EXPECT_TRUE(tool.tool()->failed());
  EXPECT_EQ(tool.tool()->millis(), std::nullopt);
  EXPECT_EQ(tool.toString(),
            "Tool(name=bash, arguments={\"command\":\"ls\"}, result=a b, failed=true, millis=null)");
}

TEST(TurnRecordsTest, ShownPicture) {
  ShownPicture picture("chart", "/api/attachments/att-1");
  EXPECT_EQ(picture.label(), "chart");
  EXPECT_EQ(picture.url(), "/api/attachments/att-1");
  EXPECT_EQ(picture, ShownPicture("chart", "/api/attachments/att-1"));
  EXPECT_NE(picture, ShownPicture("plot.png", "/api/attachments/att-1"));
  EXPECT_NE(picture, ShownPicture("chart", "https://example.com/chart.png"));
  EXPECT_EQ(picture.toString(), "ShownPicture(label=chart, url=/api/attachments/att-1)");
}

}  // namespace
}  // namespace lumeda
