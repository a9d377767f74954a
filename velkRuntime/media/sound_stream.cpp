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
// end of the run, also after SIGINT or SIGTERM). The audio thread only puts
// the frames into a ring of two seconds; a writer thread of the capture's
// own takes them out and does every write, seek and flush, so a slow disk
// never holds up the sound card. Closing drains the ring into the file
// first.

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
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_streamMuted{false};

// The capture's frames on their way from the audio thread (the one producer)
// to the writer thread (the one consumer): slots are written, then the
// write count is stored with release; the writer loads it with acquire,
// writes the frames out, then stores its read count. A full ring (a disk
// stalled for two seconds) drops the callback's frames and counts them.
class CaptureFeed {
 public:
  static constexpr uint64_t kRingFrames = 2 * velk::media::kSpu2SampleRate;

  explicit CaptureFeed(std::unique_ptr<velk::media::WavFileWriter> writer)
      : m_writer(std::move(writer)), m_ring(2 * kRingFrames), m_thread([this] { run(); }) {}
  ~CaptureFeed() { stop(); }

  // The audio thread: no lock, no allocation, no system call.
  void push(const int16_t* frames, uint64_t count) {
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    if (head + count - m_tail.load(std::memory_order_acquire) > kRingFrames) {
      m_dropped.fetch_add(count, std::memory_order_relaxed);
      return;
    }
    for (uint64_t done = 0; done < count;) {
      const uint64_t at = (head + done) % kRingFrames;
      const uint64_t n = std::min(count - done, kRingFrames - at);
      std::memcpy(&m_ring[2 * at], frames + 2 * done, n * 2 * sizeof(int16_t));
      done += n;
    }
    m_head.store(head + count, std::memory_order_release);
  }

  // Writes out what the ring holds, ends the writer thread and closes the
  // file. Any thread but the audio one; later pushes are kept out by the
  // caller.
  void stop() {
    std::call_once(m_stopOnce, [this] {
      m_stopping.store(true, std::memory_order_release);
      m_thread.join();
      drain();
      if (const uint64_t dropped = m_dropped.load()) {
        std::fprintf(stderr, "[audio] captura: %llu tramas perdidas (disco lento)\n",
                     static_cast<unsigned long long>(dropped));
      }
      m_writer->close();
    });
  }
  bool isOpen() const { return m_writer->isOpen(); }

 private:
  void run() {
    while (!m_stopping.load(std::memory_order_acquire)) {
      if (!drain()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // True when there were frames to write.
  bool drain() {
    const uint64_t tail = m_tail.load(std::memory_order_relaxed);
    const uint64_t head = m_head.load(std::memory_order_acquire);
    if (head == tail) return false;
    for (uint64_t done = 0; done < head - tail;) {
      const uint64_t at = (tail + done) % kRingFrames;
      const uint64_t n = std::min(head - tail - done, kRingFrames - at);
      m_writer->append(&m_ring[2 * at], n);
      done += n;
    }
    m_tail.store(head, std::memory_order_release);
    return true;
  }

  std::unique_ptr<velk::media::WavFileWriter> m_writer;
  std::vector<int16_t> m_ring;
  std::atomic<uint64_t> m_head{0};  // frames put in
  std::atomic<uint64_t> m_tail{0};  // frames written out
  std::atomic<uint64_t> m_dropped{0};
  std::atomic<bool> m_stopping{false};
  std::once_flag m_stopOnce;
  std::thread m_thread;
};

// The capture, opened once per process. The callback reads it through an
// atomic pointer; the close takes it away before it stops the feed, and the
// callbacks still inside a push are waited for.
std::once_flag g_captureOnce;
std::unique_ptr<CaptureFeed> g_captureFeed;
std::atomic<CaptureFeed*> g_capture{nullptr};
std::atomic<int> g_capturePushes{0};

}  // namespace

void setAudioStreamMuted(bool muted) { g_streamMuted.store(muted, std::memory_order_relaxed); }

bool openAudioCapture() {
  std::call_once(g_captureOnce, [] {
    const char* path = std::getenv("VELK_SALIDA_WAV");
    if (path == nullptr) return;
    if (auto writer = velk::media::WavFileWriter::open(path, 2, velk::media::kSpu2SampleRate)) {
      g_captureFeed = std::make_unique<CaptureFeed>(std::move(writer));
      g_capture.store(g_captureFeed.get(), std::memory_order_release);
    }
  });
  return isAudioCaptureOpen();
}

bool isAudioCaptureOpen() { return g_captureFeed && g_captureFeed->isOpen(); }

void closeSoundFiles() {
  // Sequentially consistent, as the callback's side: each side writes one of
  // the two and then reads the other, which weaker orders let both miss.
  if (g_capture.exchange(nullptr) != nullptr) {
    while (g_capturePushes.load() != 0) std::this_thread::yield();
    g_captureFeed->stop();
  }
  velk::media::closeAllWavFiles();
}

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
  g_capturePushes.fetch_add(1);
  if (CaptureFeed* feed = g_capture.load()) feed->push(frames, total);
  g_capturePushes.fetch_sub(1);
  if (g_streamMuted.load(std::memory_order_relaxed)) std::memset(frames, 0, total * 2 * sizeof(int16_t));
}
