#pragma once
// HostSoundPlayer: the game's samples played on the host, for when the sound
// library's remote calls are answered by the host's own libsd service rather
// than by a sound driver on the emulated IOP.
//
// Samples arrive from the file layer: a VAG file the game reads is handed
// over at close, keyed by the guest address it was read to (low 26 bits).
// When a remote call of the sound library names a sample (by address, by
// voice through the recent captures, or else the latest capture), it plays
// once at the pitch the call gives. At most four sounds play at once; a
// sample never overlaps itself; one longer than five seconds stops the
// others.
//
// The sounds are mixed into the host stream by SoundMixer, in the stream's
// callback after its gain, mutes and capture, so those concern the SPU2's
// sound only.
//
// Threads: captures come from the game thread (the file close handler, which
// holds its capture map's mutex first), remote calls from the thread that
// runs the IOP; `m_mutex` serialises them. The audio callback takes only the
// mixer's lock, which the player takes only for short updates.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace velk::media {

struct CapturedSample {
  std::vector<int16_t> samples;
  uint32_t sampleRate = 44'100;
};

// One sound loaded for playing: mono 16-bit samples at their rate, played
// at `pitch` times their speed and `volume`.
struct MixerSound {
  std::vector<int16_t> samples;
  uint32_t sampleRate = 44'100;
  float pitch = 1.0f;
  float volume = 1.0f;
  // Position in 1/2^16 samples; written by the audio callback.
  std::atomic<uint64_t> position{0};
  std::atomic<bool> playing{false};
};

// The sounds of the host stream, mixed into its frames (48 kHz stereo).
// Slots are changed only by the player's thread; the callback reads them and
// advances positions under the same short lock, and never frees a sound (the
// player does, after removing it).
class SoundMixer {
 public:
  static constexpr int kSlots = 8;
  void start(std::shared_ptr<MixerSound> sound);
  void stop(const std::shared_ptr<MixerSound>& sound);
  // Adds the playing sounds into `frames`, clamping; audio callback thread.
  void mix(int16_t* frames, int count);

 private:
  std::mutex m_mutex;
  std::shared_ptr<MixerSound> m_slots[kSlots];
};

}  // namespace velk::media

class HostSoundPlayer {
 public:
  HostSoundPlayer();
  ~HostSoundPlayer();
  HostSoundPlayer(const HostSoundPlayer&) = delete;
  HostSoundPlayer& operator=(const HostSoundPlayer&) = delete;

  void setAudioReady(bool ready);
  // A VAG file read into guest memory at `guestAddress`.
  void captureVagSample(const uint8_t* bytes, size_t count, uint32_t guestAddress);
  // A remote call of the sound library (send data as the game passed it).
  void onSdRemoteCall(uint32_t sid, uint32_t call, const uint8_t* data, uint32_t size);
  // The stream's callback: adds the sounds into the frames.
  void mix(int16_t* frames, int count) { m_mixer.mix(frames, count); }

  // What plays (tests and the overlay): keys of the sounds held, oldest first.
  std::vector<int32_t> activeKeys();
  std::vector<float> activePitches();
  size_t sampleCount();

 private:
  struct ActiveSound {
    std::shared_ptr<velk::media::MixerSound> sound;
    int32_t key = 0;
  };
  void playSample(int32_t key, const velk::media::CapturedSample& sample, float pitch, float volume, bool cut);
  void unload(size_t index);

  std::mutex m_mutex;
  std::vector<ActiveSound> m_activeSounds;
  bool m_audioReady = false;
  uint32_t m_lastCapturedKey = 0;
  std::vector<velk::media::CapturedSample> m_recentSamples;
  std::vector<uint32_t> m_recentKeys;
  std::unordered_map<uint32_t, velk::media::CapturedSample> m_samplesByKey;
  velk::media::SoundMixer m_mixer;
};
