// What the host shares with the rest of the process: the remote pad that the
// game's port 2 reads, the slot the presenter hands pictures to, the sound
// target with the output tap and its capture ring, and the display aspect.
// This file is the one place of network play's process-wide state; each
// registry has its own mutex, the flags foreign threads poll are atomics.

#include "netplay/host.h"

#include <algorithm>
#include <cstring>

namespace velk::netplay {
namespace {

struct Registries {
  // remotePadMutex: owner and record.
  std::mutex remotePadMutex;
  const NetplayHost* padOwner = nullptr;
  NetplayPadRecord padRecord;

  // imageMutex: the slot; taken before the slot's own mutex.
  std::mutex imageMutex;
  ImageFrameSlot* imageSlot = nullptr;
  std::atomic<bool> wantsFrames{false};

  // soundMutex: the target, held while the tap is installed or removed.
  std::mutex soundMutex;
  NetplayHost* soundTarget = nullptr;
  std::atomic<bool> soundOn{false};

  std::atomic<float> aspect{4.0f / 3.0f};

  // Set by the start-up code; read by the sound tap without a lock.
  std::atomic<bool (*)()> soundSilenced{nullptr};
  std::atomic<void (*)(void (*)(const int16_t*, uint32_t))> setAudioTap{nullptr};

  SoundCaptureRing ring;
};

Registries& registries() {
  static Registries instance;
  return instance;
}

uint32_t packFrame(const int16_t* frame) { return uint32_t(uint16_t(frame[0])) | uint32_t(uint16_t(frame[1])) << 16; }

}  // namespace

void setNetplayHostNeighbours(const NetplayHostNeighbours& value) {
  Registries& r = registries();
  r.soundSilenced.store(value.soundSilenced);
  r.setAudioTap.store(value.setAudioTap);
}

// --- sound capture ring ----------------------------------------------------

SoundCaptureRing& soundCaptureRing() { return registries().ring; }

void SoundCaptureRing::write(const int16_t* frames, size_t count, uint32_t timeMs) {
  if (frames == nullptr || count == 0) return;
  const uint64_t begin = m_writeIndex.load(std::memory_order_relaxed);
  const uint64_t end = begin + count;
  m_reservation.store(end, std::memory_order_relaxed);
  // Release stores: a reader that sees an overwritten frame also sees the
  // reservation that announced it (plain moves on x86).
  for (size_t i = 0; i < count; ++i)
    m_frames[(begin + i) % kFrames].store(packFrame(frames + 2 * i), std::memory_order_release);
  m_writeIndex.store(end, std::memory_order_release);
  m_timeMark.store(uint64_t(timeMs) << 32 | uint32_t(end), std::memory_order_release);
}

size_t SoundCaptureRing::read(int16_t* out, size_t n, uint64_t& first) {
  const uint64_t w = m_writeIndex.load(std::memory_order_acquire);
  uint64_t r = m_readIndex.load(std::memory_order_relaxed);
  if (w - r > kFrames) {
    m_lost.fetch_add(w - r - kFrames, std::memory_order_relaxed);
    r = w - kFrames;
    m_readIndex.store(r, std::memory_order_relaxed);
  }
  size_t m = size_t(std::min<uint64_t>(w - r, n));
  if (m == 0 || out == nullptr) return 0;
  for (size_t i = 0; i < m; ++i) {
    const uint32_t frame = m_frames[(r + i) % kFrames].load(std::memory_order_acquire);
    out[2 * i] = int16_t(uint16_t(frame));
    out[2 * i + 1] = int16_t(uint16_t(frame >> 16));
  }
  // Frames the writer may have overwritten while they were copied.
  const uint64_t v = m_reservation.load(std::memory_order_relaxed);
  if (r + kFrames < v) {
    const size_t k = size_t(std::min<uint64_t>(v - r - kFrames, m));
    std::memmove(out, out + 2 * k, (m - k) * 2 * sizeof(int16_t));
    m_lost.fetch_add(k, std::memory_order_relaxed);
    r += k;
    m -= k;
  }
  m_readIndex.store(r + m, std::memory_order_relaxed);
  first = r;
  return m;
}

uint64_t SoundCaptureRing::available() const {
  return std::min<uint64_t>(m_writeIndex.load() - m_readIndex.load(), kFrames);
}

uint32_t SoundCaptureRing::timeOfFrame(uint64_t index) const {
  const uint64_t mark = m_timeMark.load(std::memory_order_acquire);
  const int64_t offset = int32_t(uint32_t(index) - uint32_t(mark));
  return uint32_t(int64_t(mark >> 32) + offset * 1000 / 48000);
}

void SoundCaptureRing::discardPending() { m_readIndex.store(m_writeIndex.load()); }

// --- pictures --------------------------------------------------------------

void setImageTarget(ImageFrameSlot* slot) {
  Registries& r = registries();
  std::lock_guard lock(r.imageMutex);
  r.imageSlot = slot;
  r.wantsFrames.store(slot != nullptr);
}

void clearImageTarget(ImageFrameSlot* slot) {
  Registries& r = registries();
  std::lock_guard lock(r.imageMutex);
  if (r.imageSlot != slot) return;
  r.imageSlot = nullptr;
  r.wantsFrames.store(false);
}

bool netplayWantsFrames() { return registries().wantsFrames.load(); }

void netplaySubmitFrame(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
  Registries& r = registries();
  if (!r.wantsFrames.load() || pixels == nullptr || width < 1 || width > 4096 || height < 1 || height > 4096 ||
      stride < 4 * width)
    return;
  const uint32_t now = uint32_t(netplayNowMs());
  std::lock_guard registry(r.imageMutex);
  ImageFrameSlot* slot = r.imageSlot;
  if (slot == nullptr) return;
  {
    std::lock_guard lock(slot->mutex);
    const size_t row = size_t(width) * 4;
    slot->pixels.resize(row * height);
    if (stride == row) {
      std::memcpy(slot->pixels.data(), pixels, row * height);
    } else {
      for (uint32_t y = 0; y < height; ++y)
        std::memcpy(slot->pixels.data() + row * y, pixels + size_t(stride) * y, row);
    }
    slot->width = width;
    slot->height = height;
    slot->captureMs = now;
    slot->newFrame = true;
  }
  slot->changed.notify_one();
}

void netplaySetImageAspect(float aspect) {
  if (aspect > 0.25f && aspect < 8.0f) registries().aspect.store(aspect);
}

float netplayImageAspect() { return registries().aspect.load(); }

// --- sound -----------------------------------------------------------------

void setSoundTarget(NetplayHost* host) {
  Registries& r = registries();
  std::lock_guard lock(r.soundMutex);
  r.soundTarget = host;
  r.ring.discardPending();
  r.soundOn.store(true);
  if (auto install = r.setAudioTap.load()) install(&soundTapCallback);
}

void clearSoundTarget(NetplayHost* host) {
  Registries& r = registries();
  std::lock_guard lock(r.soundMutex);
  if (r.soundTarget != host) return;
  if (auto install = r.setAudioTap.load()) install(nullptr);
  r.soundOn.store(false);
  r.soundTarget = nullptr;
}

bool netplaySoundOn() { return registries().soundOn.load(); }

void soundTapCallback(const int16_t* frames, uint32_t count) {
  Registries& r = registries();
  if (!r.soundOn.load() || frames == nullptr || count == 0) return;
  const uint32_t now = uint32_t(netplayNowMs());
  const auto silenced = r.soundSilenced.load();
  if (silenced && silenced()) {
    // Silence with the same timing, so the guest's clock keeps running.
    static constexpr int16_t kSilence[256 * 2] = {};
    for (size_t done = 0; done < count;) {
      const size_t piece = std::min<size_t>(256, count - done);
      r.ring.write(kSilence, piece, now);
      done += piece;
    }
    return;
  }
  r.ring.write(frames, count, now);
}

// --- remote pad ------------------------------------------------------------

NetplayPadRecord neutralPadRecord() { return NetplayPadRecord{}; }

void publishRemotePad(const NetplayHost* host, const NetplayPadRecord& record) {
  Registries& r = registries();
  std::lock_guard lock(r.remotePadMutex);
  r.padOwner = host;
  r.padRecord = record;
}

bool netplayRemotePad(NetplayPadRecord& record) {
  Registries& r = registries();
  std::lock_guard lock(r.remotePadMutex);
  if (r.padOwner == nullptr) return false;
  record = r.padRecord;
  return true;
}

bool netplayIsActive() {
  Registries& r = registries();
  std::lock_guard lock(r.remotePadMutex);
  return r.padOwner != nullptr;
}

void clearRemotePad(const NetplayHost* host) {
  Registries& r = registries();
  std::lock_guard lock(r.remotePadMutex);
  if (r.padOwner != host) return;
  r.padOwner = nullptr;
  r.padRecord = neutralPadRecord();
}

}  // namespace velk::netplay
