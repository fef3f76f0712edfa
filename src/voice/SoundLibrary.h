#pragma once
// The narrow C interface of liblumeda-sound, the shared object that holds the
// audio back end and the MP3 decoder. The Shell opens it only when voice mode
// needs sound, so that starting the Shell loads none of the many libraries
// behind it. One exported function hands out a table of entry points; every
// entry reports a failure by returning it as text in `error` (at most
// `errorSize` bytes, terminated) and never throws.
//
// Samples are always 16-bit signed little-endian, channels interleaved.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUMEDA_SOUND_INTERFACE 1
#define LUMEDA_SOUND_ENTRY "lumeda_sound_interface"

// Decoded or converted samples, allocated by the library; give them back with
// `release_samples`.
typedef struct LumedaSamples {
  uint8_t* bytes;
  size_t size;
  int32_t rate;
  int32_t channels;
} LumedaSamples;

typedef struct LumedaCapture LumedaCapture;
typedef struct LumedaPlayback LumedaPlayback;

typedef void (*LumedaSoundLog)(const char* message);

typedef struct LumedaSoundInterface {
  uint32_t version;

  // Where the library's own messages go (SDL's log, ALSA's complaints);
  // nothing reaches standard error.
  void (*set_log)(LumedaSoundLog log);

  // A sound file (WAV) at its own rate and channel count as 16-bit samples.
  // 1 when decoded, 0 when not.
  int (*decode_file)(const uint8_t* data, size_t size, LumedaSamples* out, char* error,
                     size_t errorSize);
  // MPEG audio frames, stopping at the first frame that fails or after
  // `maxSeconds` of audio. 1 when at least one frame was decoded.
  int (*decode_mp3)(const uint8_t* data, size_t size, uint32_t maxSeconds, LumedaSamples* out);
  // Samples converted to another rate and channel count.
  int (*convert)(const uint8_t* data, size_t size, int32_t fromRate, int32_t fromChannels,
                 int32_t toRate, int32_t toChannels, LumedaSamples* out, char* error,
                 size_t errorSize);
  void (*release_samples)(LumedaSamples* samples);

  // A started capture line in the asked format, keeping at most
  // `bufferBytes` not yet read (the oldest audio is dropped). NULL on failure.
  LumedaCapture* (*capture_open)(int32_t rate, int32_t channels, size_t bufferBytes, char* error,
                                 size_t errorSize);
  // Waits for captured bytes and returns up to `size` of them; 0 when the
  // line was flushed, stopped or closed while waiting (or is so already).
  size_t (*capture_read)(LumedaCapture* line, uint8_t* into, size_t size);
  void (*capture_flush)(LumedaCapture* line);
  // Ends capture; waiting reads return 0. The handle stays valid.
  void (*capture_close)(LumedaCapture* line);
  int (*capture_is_open)(LumedaCapture* line);
  // Frees a closed line; no call on it may be running or follow.
  void (*capture_free)(LumedaCapture* line);

  // 1 when the system offers an output device for the format, 0 when it
  // offers none, -1 on failure (with the text in `error`).
  int (*output_available)(int32_t rate, int32_t channels, char* error, size_t errorSize);
  // An output line in the format, paused. NULL on failure.
  LumedaPlayback* (*playback_open)(int32_t rate, int32_t channels, char* error,
                                   size_t errorSize);
  // Queues bytes without waiting; 0 on failure or when the line is closed.
  int (*playback_queue)(LumedaPlayback* line, const uint8_t* bytes, size_t size);
  // Bytes queued and not yet handed to the device.
  size_t (*playback_queued)(LumedaPlayback* line);
  // The device's own buffer, in bytes: what still sounds once the queue is empty.
  size_t (*playback_device_bytes)(LumedaPlayback* line);
  void (*playback_resume)(LumedaPlayback* line);
  // Pauses the line and throws away what is queued.
  void (*playback_stop)(LumedaPlayback* line);
  void (*playback_close)(LumedaPlayback* line);
  int (*playback_is_open)(LumedaPlayback* line);
  void (*playback_free)(LumedaPlayback* line);
} LumedaSoundInterface;

// The table, or NULL when the library does not offer `version`.
typedef const LumedaSoundInterface* (*LumedaSoundEntry)(uint32_t version);

#ifdef __cplusplus
}
#endif
