#pragma once
// An audio system of the test's making: capture lines that exist only for
// the formats a test names and give the bytes it queues, and output lines
// that record what was opened, written and stopped.

#include <condition_variable>
#include <deque>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/Interrupt.h"
#include "voice/AudioSystem.h"

namespace lumeda::test {

class FakeCapture : public CaptureLine {
 public:
  size_t read(uint8_t* into, size_t size) override {
    std::unique_lock guard(lock_);
    uint64_t flushes = flushes_;
    changed_.wait(guard, [&] { return closed_ || !bytes_.empty() || flushes_ != flushes; });
    if (closed_ || flushes_ != flushes) return 0;
    size_t n = std::min(size, bytes_.size());
    for (size_t i = 0; i < n; ++i) {
      into[i] = static_cast<uint8_t>(bytes_.front());
      bytes_.pop_front();
    }
    reads_.push_back(size);
    return n;
  }
  bool isOpen() override {
    std::lock_guard guard(lock_);
    return !closed_;
  }
  void flush() override {
    std::lock_guard guard(lock_);
    bytes_.clear();
    ++flushes_;
    changed_.notify_all();
  }
  void close() override {
    std::lock_guard guard(lock_);
    closed_ = true;
    changed_.notify_all();
  }
  void give(const std::string& bytes) {
    std::lock_guard guard(lock_);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    changed_.notify_all();
  }
  // The sizes that reads asked for.
  size_t readCount() {
    std::lock_guard guard(lock_);
    return reads_.size();
  }
  size_t firstRead() {
    std::lock_guard guard(lock_);
    return reads_.empty() ? 0 : reads_.front();
  }
  size_t buffer = 0;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<char> bytes_;
  std::vector<size_t> reads_;
  uint64_t flushes_ = 0;
  bool closed_ = false;
};

struct FakeOutputLog {
  std::mutex lock;
  std::vector<AudioFormat> opened;
  std::string written;
  int starts = 0, stops = 0, closes = 0, drains = 0;
};

class FakeOutput : public OutputLine {
 public:
  FakeOutput(AudioFormat format, std::shared_ptr<FakeOutputLog> log, bool slow)
      : format_(format), log_(std::move(log)), slow_(slow) {}
  AudioFormat format() const override { return format_; }
  bool isOpen() override { return !closed_; }
  void start() override {
    stopped_ = false;
    std::lock_guard guard(log_->lock);
    ++log_->starts;
  }
  size_t write(const uint8_t* bytes, size_t size) override {
    // A slow line takes a piece every 5 ms, as a device would.
    if (slow_ && !Interrupt::sleep(std::chrono::milliseconds(5))) return 0;
    if (stopped_ || closed_) return 0;
    std::lock_guard guard(log_->lock);
    log_->written.append(reinterpret_cast<const char*>(bytes), size);
    return size;
  }
  void drain() override {
    std::lock_guard guard(log_->lock);
    ++log_->drains;
  }
  void stop() override {
    stopped_ = true;
    std::lock_guard guard(log_->lock);
    ++log_->stops;
  }
  void close() override {
    closed_ = true;
    std::lock_guard guard(log_->lock);
    ++log_->closes;
  }

 private:
  AudioFormat format_;
  std::shared_ptr<FakeOutputLog> log_;
  bool slow_;
  std::atomic<bool> stopped_{false}, closed_{false};
};

class FakeAudio : public AudioSystem {
 public:
  explicit FakeAudio(std::set<int32_t> captureRates = {16000}) : rates_(std::move(captureRates)) {}

  std::shared_ptr<CaptureLine> capture(AudioFormat format, size_t bufferBytes) override {
    asked.push_back(format);
    if (failWith) throw AudioFailure(*failWith);
    if (!rates_.count(format.sampleRate)) throw AudioFailure("No line matching capture");
    line = std::make_shared<FakeCapture>();
    line->buffer = bufferBytes;
    return line;
  }
  std::shared_ptr<OutputLine> output(AudioFormat format) override {
    std::lock_guard guard(outputs->lock);
    outputs->opened.push_back(format);
    return std::make_shared<FakeOutput>(format, outputs, slow);
  }
  bool outputAvailable(AudioFormat) override {
    if (outputFailure) throw AudioFailure(*outputFailure);
    return hasOutput;
  }
  std::optional<Pcm> decodeFile(std::string_view) override { return std::nullopt; }
  std::optional<Pcm> decodeMp3(std::string_view, uint32_t) override { return std::nullopt; }
  Pcm convert(const Pcm& pcm, AudioFormat) override { return pcm; }

  std::vector<AudioFormat> asked;
  std::shared_ptr<FakeCapture> line;
  std::optional<std::string> failWith;  // the failure of every capture line
  std::shared_ptr<FakeOutputLog> outputs = std::make_shared<FakeOutputLog>();
  bool hasOutput = true;
  std::optional<std::string> outputFailure;
  bool slow = false;

 private:
  std::set<int32_t> rates_;
};

}  // namespace lumeda::test
