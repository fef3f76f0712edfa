#include <benchmark/benchmark.h>

#include <string>

#include "client/Picture.h"
#include "client/Pictures.h"

namespace {

using lumeda::Picture;
using lumeda::Pictures;

// A PNG header followed by `total` bytes in all: the size must cost the same
// whatever the picture's length, since only the header is read.
std::string png(size_t total) {
  std::string b = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x07\x80\0\0\x04\x38", 24);
  b.resize(total, '\0');
  return b;
}

void pngSize(benchmark::State& state) {
  const std::string bytes = png(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Pictures::dimensions(bytes));
}
BENCHMARK(pngSize)->Arg(24)->Arg(64 << 20);

// A JPEG whose frame comes after `segments` APP segments of 64 KiB - 1:
// the walk jumps from header to header.
std::string jpeg(int segments) {
  std::string b = "\xFF\xD8";
  for (int i = 0; i < segments; ++i) {
    b += "\xFF\xE1\xFF\xFF";
    b.append(0xFFFF - 2, 'x');
  }
  b += std::string("\xFF\xC0\x00\x11\x08\x04\x38\x07\x80\x03", 10);
  b.append(16, '\0');
  return b;
}

void jpegSizeAfterSegments(benchmark::State& state) {
  const std::string bytes = jpeg(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Pictures::dimensions(bytes));
  state.counters["MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(jpegSizeAfterSegments)->Arg(1)->Arg(1000);

void sniff(benchmark::State& state) {
  const std::string bytes = png(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(Pictures::sniff(bytes));
}
BENCHMARK(sniff);

// The size of one picture read again and again: worked out once, then kept.
void pictureSizeRead(benchmark::State& state) {
  Picture picture(png(1 << 20), "image/png");
  for (auto _ : state) benchmark::DoNotOptimize(picture.size());
}
BENCHMARK(pictureSizeRead);

}  // namespace
