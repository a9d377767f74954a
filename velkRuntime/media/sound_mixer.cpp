// The host player's sounds mixed into the stream: each mono sound steps
// through its samples at rate x pitch / 48,000 per output frame with linear
// interpolation, scaled by its volume, into both channels.

#include "sound_player.h"

#include <algorithm>
#include <cmath>

namespace velk::media {

void SoundMixer::start(std::shared_ptr<MixerSound> sound) {
  sound->position.store(0, std::memory_order_relaxed);
  sound->playing.store(true, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& slot : m_slots) {
    if (!slot) {
      slot = std::move(sound);
      return;
    }
  }
  // No free slot (the player holds at most four sounds): it does not play.
  sound->playing.store(false, std::memory_order_relaxed);
}

void SoundMixer::stop(const std::shared_ptr<MixerSound>& sound) {
  std::lock_guard<std::mutex> lock(m_mutex);
  sound->playing.store(false, std::memory_order_relaxed);
  for (auto& slot : m_slots)
    if (slot == sound) slot.reset();
}

void SoundMixer::mix(int16_t* frames, int count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& slot : m_slots) {
    MixerSound* sound = slot.get();
    if (!sound || !sound->playing.load(std::memory_order_relaxed)) continue;
    const uint64_t step = static_cast<uint64_t>(
        std::llround(static_cast<double>(sound->sampleRate) * sound->pitch * 65536.0 / 48000.0));
    const size_t length = sound->samples.size();
    uint64_t position = sound->position.load(std::memory_order_relaxed);
    for (int k = 0; k < count; ++k) {
      const size_t index = static_cast<size_t>(position >> 16);
      if (index >= length) break;
      const float fraction = static_cast<float>(position & 0xFFFF) / 65536.0f;
      const float a = sound->samples[index];
      const float b = index + 1 < length ? sound->samples[index + 1] : 0.0f;
      const int32_t value = static_cast<int32_t>(std::lround((a + (b - a) * fraction) * sound->volume));
      for (int channel = 0; channel < 2; ++channel) {
        int16_t& out = frames[2 * k + channel];
        out = static_cast<int16_t>(std::clamp(out + value, -32768, 32767));
      }
      position += std::max<uint64_t>(step, 1);
    }
    sound->position.store(position, std::memory_order_relaxed);
    if ((position >> 16) >= length) sound->playing.store(false, std::memory_order_relaxed);
  }
}

}  // namespace velk::media
