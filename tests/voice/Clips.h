#pragma once
// Audio made at test time with espeak-ng, sox and lame, and small readers of
// the bytes a test compares.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace lumeda::test {

// Runs a shell command; the test fails when it does.
inline void run(const std::string& command) {
  int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << command;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Speech by espeak-ng at its own 22,050 Hz mono.
inline std::filesystem::path spoken(const TempDir& dir, const std::string& name,
                                    const std::string& words) {
  std::filesystem::path file = dir / name;
  run("espeak-ng -w " + quoted(file) + " '" + words + "' 2>/dev/null");
  return file;
}

// `from` re-encoded by sox with its arguments ("-r 16000 -c 1 -b 16").
inline std::filesystem::path soxed(const TempDir& dir, const std::filesystem::path& from,
                                   const std::string& name, const std::string& options) {
  std::filesystem::path file = dir / name;
  run("sox " + quoted(from) + " " + options + " " + quoted(file) + " 2>/dev/null");
  return file;
}

inline int16_t sampleAt(const std::string& bytes, size_t i) {
  return static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                              (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
}

inline std::string samplesOf(const std::vector<int16_t>& samples) {
  std::string out;
  for (int16_t s : samples) {
    out.push_back(static_cast<char>(s & 0xff));
    out.push_back(static_cast<char>((s >> 8) & 0xff));
  }
  return out;
}

// The data chunk of a WAV file written by sox or espeak-ng.
inline std::string wavData(const std::string& wav) {
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    std::string id = wav.substr(at, 4);
    uint32_t size = static_cast<uint8_t>(wav[at + 4]) | (static_cast<uint8_t>(wav[at + 5]) << 8) |
                    (static_cast<uint8_t>(wav[at + 6]) << 16) |
                    (static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 7])) << 24);
    if (id == "data") return wav.substr(at + 8, std::min<size_t>(size, wav.size() - at - 8));
    at += 8 + size + (size & 1);
  }
  return "";
}

}  // namespace lumeda::test
