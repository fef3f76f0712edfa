#pragma once
// Pictures, files and what a chat cost, for the real binary in a terminal:
// the demo world (token lmd_demo, workspace Home) with the media routes
// (uploads kept and served back at /api/attachments/<id>, ids from 42) and
// answers that show pictures:
// - a message holding "two pictures": the attached picture "sketch.png"
//   (/api/attachments/7) and the Markdown picture "chart"
//   (/api/attachments/8), both 800 x 600 PNGs;
// - a message holding "more pictures": the SVG "diagram"
//   (/api/attachments/9) and the PNG "photo" served as image/jpeg
//   (/api/attachments/10);
// - a message holding "failing picture": the PNG "draft"
//   (/api/attachments/11), then the error "The model is overloaded.";
// - any other message: "Noted.".
// Every turn is priced 0.005. The earlier chat "Plans" (c1) has spent
// 1,234,567 input tokens, none of them cached.

#include <cstdint>
#include <string>

#include "DemoScenario.h"
#include "FakeServer.h"
#include "MediaScenario.h"

namespace lumeda::fake {

class PicturesScenario {
 public:
  // A PNG of the given size whose file is exactly `total` bytes long
  // (at least 57): signature, header, one private filler chunk, end.
  static std::string png(uint32_t width, uint32_t height, size_t total);
  // The SVG served as the diagram.
  static const char* const SVG;

  explicit PicturesScenario(FakeServer& server);
  PicturesScenario(const PicturesScenario&) = delete;
  PicturesScenario& operator=(const PicturesScenario&) = delete;

 private:
  DemoScenario demo_;
  MediaScenario media_;
};

}  // namespace lumeda::fake
