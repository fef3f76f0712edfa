// Picture types from the first bytes, pixel sizes from the headers, types of
// file names and extensions of MIME types; truncated and hostile bytes.

#include "client/Pictures.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "client/Picture.h"

namespace lumeda {
namespace {

using Size = Pictures::Size;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string padded(std::string head, size_t n) {
  head.resize(n, '\0');
  return head;
}

// A PNG signature and IHDR with the given width and height (24 bytes).
std::string png(uint32_t w, uint32_t h) {
  std::string out =
      bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  for (uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
  return out;
}

// A segment: marker, big-endian length (covering itself) and `body`.
std::string segment(int marker, const std::string& body) {
  size_t length = body.size() + 2;
  return bytes({0xFF, marker, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)}) +
         body;
}

// A start-of-frame body: precision, height, width, then one more byte.
std::string frame(int height, int width) {
  return bytes({8, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 3});
}

const std::string SOI = bytes({0xFF, 0xD8});

TEST(PicturesTest, SniffAndSizeAtTheBoundaries) {
  struct Row {
    std::string name;
    std::string bytes;
    std::optional<std::string> type;
    std::optional<Size> size;
  };
  std::vector<Row> rows;
  auto add = [&](std::string name, std::string b, std::optional<std::string> type,
                 std::optional<Size> size) {
    rows.push_back({name, b, type, size});
  };
  const std::string sig = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  add("empty", "", std::nullopt, std::nullopt);
  add("png signature alone (8)", sig, std::nullopt, std::nullopt);
  add("png 9 bytes", sig + "x", "image/png", std::nullopt);
  add("png only first three bytes tested", padded(bytes({0x89, 'P', 'N'}), 9), "image/png",
      std::nullopt);
  add("png 23 bytes", png(2, 3).substr(0, 23), "image/png", std::nullopt);
  add("png 24 bytes", png(2, 3), "image/png", Size{2, 3});
  add("png big-endian", png(0x01020304, 0x0A0B0C0D), "image/png", Size{0x01020304, 0x0A0B0C0D});
  add("png width past 2^31 is signed", png(0x80000000u, 1), "image/png",
      Size{static_cast<int32_t>(0x80000000u), 1});
  add("jpeg 3 bytes", bytes({0xFF, 0xD8, 0xFF}), std::nullopt, std::nullopt);
  add("jpeg 4 bytes", bytes({0xFF, 0xD8, 0xFF, 0xC0}), "image/jpeg", std::nullopt);
  add("gif 6 bytes", "GIF89a", std::nullopt, std::nullopt);
  add("gif 7 bytes", "GIF89a" + bytes({1}), "image/gif", std::nullopt);
  add("gif 9 bytes", "GIF89a" + bytes({1, 0, 2}), "image/gif", std::nullopt);
  add("gif 10 bytes little-endian", "GIF89a" + bytes({0x34, 0x12, 0x78, 0x56}), "image/gif",
      Size{0x1234, 0x5678});
  add("webp 12 bytes", "RIFF" + bytes({0, 0, 0, 0}) + "WEBP", std::nullopt, std::nullopt);
  add("webp 13 bytes", "RIFF" + bytes({0, 0, 0, 0}) + "WEBPV", "image/webp", std::nullopt);
  add("riff without webp", "RIFF" + bytes({0, 0, 0, 0}) + "WAVEfmt ", std::nullopt, std::nullopt);
  add("bmp 2 bytes", "BM", std::nullopt, std::nullopt);
  add("bmp 3 bytes", "BMx", "image/bmp", std::nullopt);
  add("text", "hello, world", std::nullopt, std::nullopt);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Pictures::sniff(r.bytes), r.type);
    EXPECT_EQ(Pictures::dimensions(r.bytes), r.size);
  }
}

TEST(PicturesTest, JpegSegmentWalk) {
  struct Row {
    std::string name;
    std::string bytes;
    std::optional<Size> size;
  };
  std::vector<Row> rows;
  auto add = [&](std::string name, std::string b, std::optional<Size> size) {
    rows.push_back({name, b, size});
  };
  const std::string app0 = segment(0xE0, "JFIF" + std::string(10, '\0'));
  add("baseline frame", SOI + segment(0xC0, frame(480, 640)), Size{640, 480});
  add("progressive frame", SOI + segment(0xC2, frame(3, 4)), Size{4, 3});
  add("after an APP0 segment", SOI + app0 + segment(0xC1, frame(10, 20)), Size{20, 10});
  // Huffman tables, arithmetic coding and its conditioning are no frames.
  for (int marker : {0xC4, 0xC8, 0xCC})
    add("skips marker " + std::to_string(marker),
        SOI + segment(marker, std::string(12, '\x11')) + segment(0xCF, frame(7, 9)), Size{9, 7});
  add("a byte other than FF where a marker begins",
      SOI + bytes({0x00, 0xC0}) + frame(1, 1) + std::string(8, '\0'), std::nullopt);
  add("frame whose fields reach the last byte is not read (i + 9 == n)",
      SOI + bytes({0xFF, 0xC0, 0, 8, 8, 0, 1, 0, 2}), std::nullopt);
  add("frame with one more byte (i + 9 < n)", SOI + bytes({0xFF, 0xC0, 0, 8, 8, 0, 1, 0, 2, 3}),
      Size{2, 1});
  add("segment length running past the end",
      SOI + bytes({0xFF, 0xE1, 0xFF, 0xFF}) + std::string(12, '\xFF'), std::nullopt);
  add("empty segment", SOI + segment(0xE0, "") + segment(0xC0, frame(5, 6)), Size{6, 5});
  add("no frame at all", SOI + app0 + app0, std::nullopt);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Pictures::sniff(r.bytes), std::optional<std::string>("image/jpeg"));
    EXPECT_EQ(Pictures::dimensions(r.bytes), r.size);
  }
}

// Every prefix of a real header, and random bytes behind every known
// signature: no read past the end (the sanitizer build watches), and a size
// only where the header holds one.
TEST(PicturesTest, TruncatedAndHostileBytesNeverReadPastTheEnd) {
  const std::vector<std::string> wholes = {
      png(100, 200), "GIF89a" + bytes({10, 0, 20, 0, 0}),
      SOI + segment(0xE0, std::string(14, 'j')) + segment(0xC4, std::string(5, 'h')) +
          segment(0xC0, frame(30, 40)),
      "RIFF" + bytes({0, 0, 0, 0}) + "WEBPVP8 ", "BM" + std::string(20, 'b')};
  for (const auto& whole : wholes) {
    for (size_t n = 0; n <= whole.size(); ++n) {
      // A heap copy of exactly n bytes, so an overread is caught.
      std::vector<char> exact(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      std::string_view view(exact.data(), exact.size());
      (void)Pictures::sniff(view);
      (void)Pictures::dimensions(view);
    }
  }
  EXPECT_EQ(Pictures::dimensions(wholes[2]), (Size{40, 30}));

  std::mt19937 random(20240611);
  const std::vector<std::string> heads = {bytes({0x89, 'P', 'N'}), SOI, "GIF", "BM"};
  for (int round = 0; round < 2000; ++round) {
    std::string head = heads[round % heads.size()];
    size_t n = head.size() + random() % 64;
    std::vector<char> b(head.begin(), head.end());
    while (b.size() < n) {
      // Mostly marker-like bytes, so the JPEG walk takes many steps.
      b.push_back(static_cast<char>(random() % 3 == 0 ? 0xFF : random() % 256));
    }
    std::string_view view(b.data(), b.size());
    (void)Pictures::dimensions(view);
  }
}

TEST(PicturesTest, TypeOfName) {
  struct Row {
    const char* name;
    std::optional<std::string> type;
  };
  const Row rows[] = {
      {"photo.JPEG", "image/jpeg"}, {"a.jpg", "image/jpeg"},  {".png", "image/png"},
      {"x.tar.gif", "image/gif"},   {"w.WebP", "image/webp"}, {"b.bmp", "image/bmp"},
      {"noext", std::nullopt},      {"dot.", std::nullopt},   {"logo.svg", std::nullopt},
      {"", std::nullopt},           {"png", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Pictures::typeOf(r.name), r.type);
  }
}

TEST(PicturesTest, ExtensionOfType) {
  struct Row {
    const char* type;
    const char* extension;
  };
  const Row rows[] = {
      {"image/png", "png"},  {"IMAGE/PNG; charset=binary", "png"},
      {"image/jpeg", "jpg"}, {"image/jpg", "jpg"},
      {"image/gif", "gif"},  {"image/webp", "webp"},
      {"image/bmp", "bmp"},  {"image/svg+xml;charset=utf-8", "svg"},
      {"", "img"},           {"image/png ; q=1", "img"},
      {" image/png", "img"}, {"image/tiff", "img"},
      {"text/plain", "img"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    EXPECT_EQ(Pictures::extensionOf(r.type), r.extension);
  }
}

TEST(PictureTest, ExtensionAndSizeFromItsBytes) {
  Picture picture(png(640, 480), "image/png");
  EXPECT_EQ(picture.type(), "image/png");
  EXPECT_EQ(picture.extension(), "png");
  EXPECT_EQ(picture.size(), (Size{640, 480}));
  EXPECT_EQ(Picture("<svg/>", "image/svg+xml").extension(), "svg");
  EXPECT_EQ(Picture("<svg/>", "image/svg+xml").size(), std::nullopt);
  // The size comes from the bytes, whatever type the maker gave.
  EXPECT_EQ(Picture(png(1, 2), "image/webp").size(), (Size{1, 2}));
}

TEST(PictureTest, SizeIsTheSameForEveryThreadAndEveryCopy) {
  Picture picture(png(7, 9), "image/png");
  std::vector<std::optional<Size>> seen(8);
  {
    std::vector<std::jthread> readers;
    for (size_t i = 0; i < seen.size(); ++i)
      readers.emplace_back([&, i] { seen[i] = picture.size(); });
  }
  for (const auto& s : seen) EXPECT_EQ(s, (Size{7, 9}));

  Picture copy = picture;
  Picture moved = std::move(copy);
  EXPECT_EQ(moved.size(), (Size{7, 9}));
  EXPECT_EQ(moved.bytes(), picture.bytes());
  Picture assigned("x", "image/gif");
  assigned = picture;
  EXPECT_EQ(assigned.size(), (Size{7, 9}));
}

}  // namespace
}  // namespace lumeda
