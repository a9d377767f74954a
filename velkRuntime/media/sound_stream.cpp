// The host audio stream's fill and the WAV capture of what it plays.
//
// The stream (48 kHz, 16-bit stereo, 1024-frame callbacks on SDL's audio
// thread) takes the SPU2's frames from the output ring, fills a shortfall
// with silence, applies the player's volume (or mutes while photo mode or a
// replay is on), appends everything to the capture, and then applies the
// background mute. The host player's sounds are mixed in after all of that
// (runtime_audio.cpp), so mutes and the capture concern the stream only.
//
// The capture (VELK_SALIDA_WAV) is a complete WAV file: its header is
// written when it opens and patched every second and when it closes (at the
// end of the run, also after SIGINT or SIGTERM).

#include "media.h"
#include "spu2.h"
#include "wav_file.h"

#include "core/host_state.h"
#include "present/overlays.h"
#include "core/neighbour_services.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::atomic<bool> g_streamMuted{false};

// The capture, opened once per process; its writer has its own lock (frames
// arrive on the audio thread, the close on the main thread).
std::once_flag g_captureOnce;
std::unique_ptr<velk::media::WavFileWriter>& capture() {
  static std::unique_ptr<velk::media::WavFileWriter> writer;
  return writer;
}

}  // namespace

void setAudioStreamMuted(bool muted) { g_streamMuted.store(muted, std::memory_order_relaxed); }

bool openAudioCapture() {
  std::call_once(g_captureOnce, [] {
    if (const char* path = std::getenv("VELK_SALIDA_WAV"))
      capture() = velk::media::WavFileWriter::open(path, 2, velk::media::kSpu2SampleRate);
  });
  return isAudioCaptureOpen();
}

bool isAudioCaptureOpen() { return capture() && capture()->isOpen(); }

void closeSoundFiles() { velk::media::closeAllWavFiles(); }

void audioStreamCallback(int16_t* frames, int count) {
  if (count <= 0) return;
  const uint32_t total = static_cast<uint32_t>(count);
  const uint32_t served = velk::media::pullSpu2Audio(frames, total);
  if (served < total) std::memset(frames + 2 * served, 0, (total - served) * 2 * sizeof(int16_t));
  // Photo mode and a replay (playing, paused or winding) play silence. The
  // three flags are atomics, read as they stand: nothing here takes a lock
  // on the audio thread, and the sound comes back as soon as the replay
  // ends (the second that isReplayActive lingers concerns the cameras).
  const bool muted = velk::isPhotoModeActive() || velk::isReplayOrPausedShown();
  const float gain = muted ? 0.0f : gameVolumeFactor();
  if (gain != 1.0f) {
    for (uint32_t i = 0; i < 2 * served; ++i) {
      const float scaled = std::round(static_cast<float>(frames[i]) * gain);
      frames[i] = static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
  }
  if (capture()) capture()->append(frames, total);
  if (g_streamMuted.load(std::memory_order_relaxed)) std::memset(frames, 0, total * 2 * sizeof(int16_t));
}
