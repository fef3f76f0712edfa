// liblumeda-sound: the only code that touches SDL2 and mpg123. The Shell opens
// it when voice mode first needs sound, so that its start never loads them.
//
// Capture runs through our own callback into a bounded ring rather than
// SDL's capture queue, which grows without bound while nobody reads.
// Playback queues audio; the Shell paces it and decides when it is heard.

#include <alsa/asoundlib.h>
#include <mpg123.h>
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "voice/SoundLibrary.h"

namespace {

std::atomic<LumedaSoundLog> gLog{nullptr};

void say(const char* message) {
  if (LumedaSoundLog log = gLog.load()) log(message);
}

void fail(char* error, size_t errorSize, const std::string& text) {
  if (!error || errorSize == 0) return;
  size_t n = std::min(text.size(), errorSize - 1);
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}

void sdlLog(void*, int, SDL_LogPriority, const char* message) { say(message); }

void alsaQuiet(const char*, int, const char*, int, const char*, ...) {}

// SDL keeps its error text per thread and frees it only on threads of its
// own; the Shell's threads that call in give theirs back on the way out.
struct ThreadTidy {
  ~ThreadTidy() { SDL_TLSCleanup(); }
};

// The audio subsystem is started for each open line (and each question about
// the output) and quit when it closes; SDL counts them, so its threads end
// with the last line.
std::mutex gSdl;

bool startAudio(char* error, size_t errorSize) {
  std::lock_guard guard(gSdl);
  // SDL would otherwise take over SIGINT and SIGTERM, which the Shell reads itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_LogSetOutputFunction(sdlLog, nullptr);
  snd_lib_error_set_handler(alsaQuiet);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    fail(error, errorSize, SDL_GetError());
    return false;
  }
  return true;
}

void stopAudio() {
  std::lock_guard guard(gSdl);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool samplesOut(LumedaSamples* out, const uint8_t* bytes, size_t size, int rate, int channels) {
  if (rate <= 0 || channels <= 0) return false;
  // A file whose header names more channels than its data holds in whole
  // frames ends mid-frame: only whole 16-bit frames go out, since a partial
  // one would shift the channels of whatever is appended after it.
  size -= size % (2 * static_cast<size_t>(channels));
  out->bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!out->bytes) return false;
  if (size) std::memcpy(out->bytes, bytes, size);
  out->size = size;
  out->rate = rate;
  out->channels = channels;
  return true;
}

std::string noLine(const char* direction, int rate, int channels) {
  return std::string("No line matching ") + direction + " " + std::to_string(rate) + " Hz, " +
         std::to_string(channels) + (channels == 1 ? " channel" : " channels") +
         ", 16 bit, signed, little-endian is supported.";
}

int decodeFile(const uint8_t* data, size_t size, LumedaSamples* out, char* error,
               size_t errorSize) {
  ThreadTidy tidy;
  if (size > static_cast<size_t>(INT32_MAX)) {
    fail(error, errorSize, "The sound file is too large.");
    return 0;
  }
  SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
  if (!rw) {
    fail(error, errorSize, SDL_GetError());
    return 0;
  }
  SDL_AudioSpec spec{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV_RW(rw, 1, &spec, &buffer, &length)) {
    fail(error, errorSize, SDL_GetError());
    return 0;
  }
  int ok = 0;
  if (spec.format == AUDIO_S16LSB) {
    ok = samplesOut(out, buffer, length, spec.freq, spec.channels);
  } else {
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16LSB,
                          spec.channels, spec.freq) < 0) {
      fail(error, errorSize, SDL_GetError());
    } else {
      std::vector<Uint8> work(static_cast<size_t>(length) * std::max(cvt.len_mult, 1));
      std::memcpy(work.data(), buffer, length);
      cvt.buf = work.data();
      cvt.len = static_cast<int>(length);
      if (SDL_ConvertAudio(&cvt) != 0) {
        fail(error, errorSize, SDL_GetError());
      } else {
        ok = samplesOut(out, work.data(), static_cast<size_t>(cvt.len_cvt), spec.freq,
                        spec.channels);
      }
    }
  }
  SDL_FreeWAV(buffer);
  return ok;
}

int decodeMp3(const uint8_t* data, size_t size, uint32_t maxSeconds, LumedaSamples* out) {
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) return 0;
  // Without NO_RESYNC a broken frame is skipped and decoding goes on behind
  // it; a clip that breaks ends where it breaks.
  mpg123_param(mh, MPG123_FLAGS, MPG123_NO_RESYNC | MPG123_QUIET, 0);
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) {
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  // The most any clip can hold in that time: 48 kHz stereo.
  size_t maxBytes = size_t{maxSeconds} * 48000 * 2 * 2;
  std::vector<uint8_t> samples;
  samples.reserve(std::min(size * 10, maxBytes));
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  bool decoded = false;
  if (mpg123_open_feed(mh) == MPG123_OK && mpg123_feed(mh, data, size) == MPG123_OK) {
    while (samples.size() < maxBytes) {
      off_t frame = 0;
      unsigned char* audio = nullptr;
      size_t bytes = 0;
      int r = mpg123_decode_frame(mh, &frame, &audio, &bytes);
      if (r == MPG123_NEW_FORMAT) {
        if (!decoded) mpg123_getformat(mh, &rate, &channels, &encoding);
        continue;
      }
      if (r != MPG123_OK) break;
      if (!decoded) {
        mpg123_getformat(mh, &rate, &channels, &encoding);
        maxBytes = std::min(maxBytes, size_t{maxSeconds} * static_cast<size_t>(rate) *
                                          static_cast<size_t>(std::max(channels, 1)) * 2);
      }
      decoded = true;
      size_t take = std::min(bytes, maxBytes - samples.size());
      // Stay on whole sample frames when the limit cuts.
      size_t frameBytes = static_cast<size_t>(std::max(channels, 1)) * 2;
      take -= take % frameBytes;
      samples.insert(samples.end(), audio, audio + take);
    }
  }
  mpg123_close(mh);
  mpg123_delete(mh);
  if (!decoded) return 0;
  return samplesOut(out, samples.data(), samples.size(), static_cast<int>(rate), channels);
}

int convert(const uint8_t* data, size_t size, int32_t fromRate, int32_t fromChannels,
            int32_t toRate, int32_t toChannels, LumedaSamples* out, char* error,
            size_t errorSize) {
  ThreadTidy tidy;
  SDL_AudioStream* stream =
      SDL_NewAudioStream(AUDIO_S16LSB, static_cast<Uint8>(fromChannels), fromRate, AUDIO_S16LSB,
                         static_cast<Uint8>(toChannels), toRate);
  if (!stream) {
    fail(error, errorSize, SDL_GetError());
    return 0;
  }
  int ok = 0;
  const size_t piece = 1 << 20;
  bool put = true;
  for (size_t at = 0; at < size && put; at += piece) {
    put = SDL_AudioStreamPut(stream, data + at, static_cast<int>(std::min(piece, size - at))) == 0;
  }
  if (!put || SDL_AudioStreamFlush(stream) != 0) {
    fail(error, errorSize, SDL_GetError());
  } else {
    std::vector<uint8_t> result(static_cast<size_t>(SDL_AudioStreamAvailable(stream)));
    int got = result.empty() ? 0
                             : SDL_AudioStreamGet(stream, result.data(), static_cast<int>(result.size()));
    if (got < 0) {
      fail(error, errorSize, SDL_GetError());
    } else {
      ok = samplesOut(out, result.data(), static_cast<size_t>(got), toRate, toChannels);
    }
  }
  SDL_FreeAudioStream(stream);
  return ok;
}

void releaseSamples(LumedaSamples* samples) {
  if (!samples) return;
  std::free(samples->bytes);
  samples->bytes = nullptr;
  samples->size = 0;
}

}  // namespace

struct LumedaCapture {
  SDL_AudioDeviceID device = 0;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint8_t> ring;  // capacity = the buffer asked for
  size_t head = 0;            // oldest byte
  size_t size = 0;
  uint64_t flushes = 0;
  bool closed = false;
};

namespace {

void captured(void* data, Uint8* stream, int length) {
  auto* line = static_cast<LumedaCapture*>(data);
  std::lock_guard guard(line->lock);
  if (line->closed) return;
  const size_t capacity = line->ring.size();
  size_t n = static_cast<size_t>(length);
  if (n > capacity) {
    stream += n - capacity;
    n = capacity;
  }
  // A full ring drops its oldest audio: what a late reader gets is recent.
  if (line->size + n > capacity) {
    size_t drop = line->size + n - capacity;
    line->head = (line->head + drop) % capacity;
    line->size -= drop;
  }
  size_t tail = (line->head + line->size) % capacity;
  size_t first = std::min(n, capacity - tail);
  std::memcpy(line->ring.data() + tail, stream, first);
  std::memcpy(line->ring.data(), stream + first, n - first);
  line->size += n;
  line->changed.notify_all();
}

LumedaCapture* captureOpen(int32_t rate, int32_t channels, size_t bufferBytes, char* error,
                           size_t errorSize) {
  ThreadTidy tidy;
  if (!startAudio(error, errorSize)) return nullptr;
  if (SDL_GetNumAudioDevices(1) == 0) {
    fail(error, errorSize, noLine("capture", rate, channels));
    stopAudio();
    return nullptr;
  }
  auto* line = new (std::nothrow) LumedaCapture;
  if (!line) {
    stopAudio();
    fail(error, errorSize, "Out of memory.");
    return nullptr;
  }
  line->ring.resize(std::max<size_t>(bufferBytes, 2));
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(channels);
  // 20 ms callbacks, a power of two as some drivers want.
  Uint16 samples = 1;
  while (samples < rate / 50 && samples < 8192) samples = static_cast<Uint16>(samples * 2);
  want.samples = samples;
  want.callback = captured;
  want.userdata = line;
  SDL_AudioSpec have{};
  line->device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
  if (line->device == 0) {
    fail(error, errorSize, SDL_GetError());
    delete line;
    stopAudio();
    return nullptr;
  }
  SDL_PauseAudioDevice(line->device, 0);
  return line;
}

size_t captureRead(LumedaCapture* line, uint8_t* into, size_t size) {
  std::unique_lock guard(line->lock);
  const uint64_t flushes = line->flushes;
  line->changed.wait(guard, [&] { return line->closed || line->size > 0 || line->flushes != flushes; });
  if (line->closed || line->flushes != flushes) return 0;
  const size_t capacity = line->ring.size();
  size_t n = std::min(size, line->size);
  size_t first = std::min(n, capacity - line->head);
  std::memcpy(into, line->ring.data() + line->head, first);
  std::memcpy(into + first, line->ring.data(), n - first);
  line->head = (line->head + n) % capacity;
  line->size -= n;
  return n;
}

void captureFlush(LumedaCapture* line) {
  std::lock_guard guard(line->lock);
  line->head = 0;
  line->size = 0;
  ++line->flushes;
  line->changed.notify_all();
}

void captureClose(LumedaCapture* line) {
  ThreadTidy tidy;
  {
    std::lock_guard guard(line->lock);
    if (line->closed) return;
    line->closed = true;
    line->changed.notify_all();
  }
  // Waits for a running callback, which takes the ring's lock: not held here.
  SDL_CloseAudioDevice(line->device);
  stopAudio();
}

int captureIsOpen(LumedaCapture* line) {
  std::lock_guard guard(line->lock);
  return line->closed ? 0 : 1;
}

void captureFree(LumedaCapture* line) {
  if (!line) return;
  captureClose(line);
  delete line;
}

int outputAvailable(int32_t, int32_t, char* error, size_t errorSize) {
  ThreadTidy tidy;
  if (!startAudio(error, errorSize)) return -1;
  int devices = SDL_GetNumAudioDevices(0);
  stopAudio();
  // -1 means the driver cannot list its devices but has a default one.
  return devices == 0 ? 0 : 1;
}

}  // namespace

struct LumedaPlayback {
  SDL_AudioDeviceID device = 0;
  size_t deviceBytes = 0;
  std::mutex lock;  // every SDL call on the device, so a close never meets a write
  bool closed = false;
};

namespace {

LumedaPlayback* playbackOpen(int32_t rate, int32_t channels, char* error, size_t errorSize) {
  ThreadTidy tidy;
  if (!startAudio(error, errorSize)) return nullptr;
  if (SDL_GetNumAudioDevices(0) == 0) {
    fail(error, errorSize, noLine("playback", rate, channels));
    stopAudio();
    return nullptr;
  }
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(channels);
  want.samples = 0;  // the driver's default buffer
  SDL_AudioSpec have{};
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    fail(error, errorSize, SDL_GetError());
    stopAudio();
    return nullptr;
  }
  auto* line = new (std::nothrow) LumedaPlayback;
  if (!line) {
    SDL_CloseAudioDevice(device);
    stopAudio();
    fail(error, errorSize, "Out of memory.");
    return nullptr;
  }
  line->device = device;
  line->deviceBytes = have.size;
  return line;
}

int playbackQueue(LumedaPlayback* line, const uint8_t* bytes, size_t size) {
  ThreadTidy tidy;
  std::lock_guard guard(line->lock);
  if (line->closed) return 0;
  return SDL_QueueAudio(line->device, bytes, static_cast<Uint32>(size)) == 0 ? 1 : 0;
}

size_t playbackQueued(LumedaPlayback* line) {
  std::lock_guard guard(line->lock);
  if (line->closed) return 0;
  return SDL_GetQueuedAudioSize(line->device);
}

size_t playbackDeviceBytes(LumedaPlayback* line) { return line->deviceBytes; }

void playbackResume(LumedaPlayback* line) {
  std::lock_guard guard(line->lock);
  if (!line->closed) SDL_PauseAudioDevice(line->device, 0);
}

void playbackStop(LumedaPlayback* line) {
  std::lock_guard guard(line->lock);
  if (line->closed) return;
  SDL_PauseAudioDevice(line->device, 1);
  SDL_ClearQueuedAudio(line->device);
}

void playbackClose(LumedaPlayback* line) {
  ThreadTidy tidy;
  std::lock_guard guard(line->lock);
  if (line->closed) return;
  line->closed = true;
  SDL_CloseAudioDevice(line->device);
  stopAudio();
}

int playbackIsOpen(LumedaPlayback* line) {
  std::lock_guard guard(line->lock);
  return line->closed ? 0 : 1;
}

void playbackFree(LumedaPlayback* line) {
  if (!line) return;
  playbackClose(line);
  delete line;
}

void setLog(LumedaSoundLog log) { gLog.store(log); }

const LumedaSoundInterface gInterface = {
    LUMEDA_SOUND_INTERFACE,
    setLog,
    decodeFile,
    decodeMp3,
    convert,
    releaseSamples,
    captureOpen,
    captureRead,
    captureFlush,
    captureClose,
    captureIsOpen,
    captureFree,
    outputAvailable,
    playbackOpen,
    playbackQueue,
    playbackQueued,
    playbackDeviceBytes,
    playbackResume,
    playbackStop,
    playbackClose,
    playbackIsOpen,
    playbackFree,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LumedaSoundInterface*
lumeda_sound_interface(uint32_t version) {
  return version == LUMEDA_SOUND_INTERFACE ? &gInterface : nullptr;
}
