// The links and details of a turn are read by /open and /thinking on the
// key reader's thread while the turn still renders: each read is a copy
// taken under the renderer's lock.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render/TurnRenderer.h"

namespace lumeda {
namespace {

class Quiet : public TurnOutput {
 public:
  void line(const std::string&) override {}
  void phase(const std::string&, const std::string&) override {}
  void thinking(std::optional<std::string_view>) override {}
  int32_t width() override { return 80; }
};

TEST(TurnRendererSharedTest, CopiesWhileTheTurnWrites) {
  Theme theme({}, ColourDepth::NONE);
  Quiet out;
  TurnRenderer renderer(theme, out, "collapsed", Links(false, "https://srv.test"),
                        [] { return int64_t{0}; });
  constexpr int N = 10000;
  std::atomic<bool> done{false};
  size_t seenLinks = 0;
  size_t seenDetails = 0;
  std::thread reader([&] {
    while (!done.load()) {
      seenLinks = std::max(seenLinks, renderer.links().size());
      seenDetails = std::max(seenDetails, renderer.details().size());
    }
  });
  for (int i = 0; i < N; ++i) {
    const std::string n = std::to_string(i);
    renderer.handle(ChatEvent::of("chunk", R"({"text":"see [l)" + n + "](/p/" + n + R"()\n"})"));
    if (i % 50 == 0) {
      renderer.handle(ChatEvent::of("call", R"({"at":)" + n + R"(,"tool":"t","arguments":{}})"));
      renderer.handle(ChatEvent::of("called", R"({"at":)" + n + R"(,"result":"ok","failed":false})"));
    }
  }
  done.store(true);
  reader.join();
  renderer.flush();
  EXPECT_EQ(renderer.links().size(), static_cast<size_t>(N));
  EXPECT_EQ(renderer.links().back().second, "https://srv.test/p/" + std::to_string(N - 1));
  EXPECT_EQ(renderer.details().size(), static_cast<size_t>(N / 50));
  EXPECT_LE(seenLinks, static_cast<size_t>(N));
  EXPECT_LE(seenDetails, static_cast<size_t>(N / 50));
}

}  // namespace
}  // namespace lumeda
