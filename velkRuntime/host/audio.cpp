#include "host/host.h"
#include "host/audio_pacer.h"
#include "host/audio_thread_priority.h"
#include "alsa_errors.h"
#include "sdl_init.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace velk::host {

struct AudioDevice::State {
  SdlSubsystem audio;
  SDL_AudioDeviceID device = 0;
  std::atomic<float> gain{1.0f};
  bool paused = true;
  // Only on a driver without a clock of its own (SDL's "dummy").
  std::optional<AudioBlockPacer> pacer;
  std::vector<std::int16_t> playedMeanwhile;  // what the callback gives for blocks made up after a delay
};

AudioBlockPacer::AudioBlockPacer(int sampleRate, int blockFrames, int maxBlocksBehind)
    : m_rate(sampleRate > 0 ? sampleRate : 48000),
      m_blockFrames(blockFrames > 0 ? blockFrames : 1),
      m_maxBehind(maxBlocksBehind > 0 ? maxBlocksBehind : 1) {}

std::int64_t AudioBlockPacer::dueOf(std::int64_t block) const {
  // Exact for any run length: block × frames × 10^9 does not fit 64 bits after some days.
  return m_startNs + static_cast<std::int64_t>(static_cast<__int128>(block) * m_blockFrames * 1'000'000'000 / m_rate);
}

AudioBlockPacer::Turn AudioBlockPacer::next(std::int64_t nowNs) {
  if (!m_started) {
    m_started = true;
    m_startNs = nowNs;
    m_nextBlock = 0;
  }
  const std::int64_t due = dueOf(m_nextBlock);
  if (nowNs <= due) {
    ++m_nextBlock;
    return {due, 1};
  }
  // Late: every block due by now has been played; the last of them is this
  // one. The last block b with dueOf(b) <= now is the largest b with
  // b × frames × 10^9 < (now − start + 1) × rate.
  const __int128 blockLength = static_cast<__int128>(m_blockFrames) * 1'000'000'000;
  const std::int64_t played =
      static_cast<std::int64_t>((static_cast<__int128>(nowNs - m_startNs + 1) * m_rate - 1) / blockLength) + 1;
  const std::int64_t behind = played - m_nextBlock;
  if (behind > m_maxBehind) {
    m_startNs = nowNs;
    m_nextBlock = 1;
    return {nowNs, 1};
  }
  m_nextBlock = played;
  return {nowNs, static_cast<int>(behind)};
}

AudioDevice::AudioDevice() : m_state(std::make_unique<State>()) {}

AudioDevice::~AudioDevice() {
  // SDL_CloseAudioDevice waits for a running callback to return, so the
  // callback never outlives the members it uses.
  if (m_state->device != 0) SDL_CloseAudioDevice(m_state->device);
}

std::unique_ptr<AudioDevice> AudioDevice::open(const AudioFormat& desired,
                                               AudioCallback callback, std::string& error) {
  if (!callback) {
    error = "el dispositivo de sonido necesita una funcion que lo alimente";
    return nullptr;
  }
  if (desired.sampleRate <= 0 || desired.channels <= 0 || desired.channels > 8 ||
      desired.bufferFrames <= 0 || desired.bufferFrames > 65535) {
    error = "formato de sonido no valido";
    return nullptr;
  }
  // SDL's look for a device, its opening and, when that fails, its closing
  // down: ALSA's own lines held back; the failure is the caller's to report.
  const QuietAlsaErrors quietAlsa;
  std::unique_ptr<AudioDevice> self(new AudioDevice());
  if (!self->m_state->audio.acquire(SDL_INIT_AUDIO, error)) {
    error = "no se pudo iniciar el sonido de SDL: " + error;
    return nullptr;
  }
  self->m_callback = std::move(callback);

  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = desired.sampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(desired.channels);
  want.samples = static_cast<Uint16>(desired.bufferFrames);
  want.callback = &AudioDevice::fill;
  want.userdata = self.get();
  SDL_AudioSpec have;
  SDL_zero(have);
  // No allowed changes: SDL converts to whatever the hardware takes, so the
  // callback always sees the requested format.
  self->m_state->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (self->m_state->device == 0) {
    error = std::string("no se pudo abrir el dispositivo de sonido: ") + SDL_GetError();
    return nullptr;
  }
  self->m_obtained.sampleRate = have.freq;
  self->m_obtained.channels = have.channels;
  self->m_obtained.bufferFrames = have.samples;
  if (self->driverName() == "dummy") {
    self->m_state->pacer.emplace(have.freq, have.samples);
    self->m_state->playedMeanwhile.resize(static_cast<std::size_t>(have.samples) * have.channels);
  }
  return self;
}

void AudioDevice::fill(void* self, std::uint8_t* stream, int bytes) {
  auto& device = *static_cast<AudioDevice*>(self);
  const int channels = device.m_obtained.channels;
  const int frames = bytes / static_cast<int>(sizeof(std::int16_t)) / channels;
  auto* samples = reinterpret_cast<std::int16_t*>(stream);
  // SDL asks for its own "time-critical" priority when the thread starts,
  // which on Linux is a nice value of -20 where allowed: a larger share of
  // a loaded CPU, not an earlier turn, and a device's buffer (21 ms) is
  // shorter than the slices a woken thread may wait for. The callback's
  // thread asks once for real-time turns, a step above the network streams'
  // threads that feed it; refused, it goes on as SDL left it.
  thread_local bool turnsAsked = false;
  if (!turnsAsked) {
    turnsAsked = true;
    requestRealtimeTurns(1);
  }
  if (std::optional<AudioBlockPacer>& pacer = device.m_state->pacer) {
    const AudioBlockPacer::Turn turn = pacer->next(steadyNanoseconds());
    if (turn.dueNs > steadyNanoseconds()) sleepUntilNanoseconds(turn.dueNs);
    std::vector<std::int16_t>& meanwhile = device.m_state->playedMeanwhile;
    const int made = std::min(frames, static_cast<int>(meanwhile.size()) / channels);
    for (int block = 1; block < turn.blocks; ++block) device.m_callback(meanwhile.data(), made);
  }
  device.m_callback(samples, frames);
  const float gain = device.m_state->gain.load(std::memory_order_relaxed);
  if (gain == 1.0f) return;
  const int count = frames * channels;
  if (gain == 0.0f) {
    std::memset(samples, 0, static_cast<std::size_t>(count) * sizeof(std::int16_t));
    return;
  }
  for (int i = 0; i < count; ++i) {
    // std::lround rounds halves away from zero.
    const long scaled = std::lround(static_cast<float>(samples[i]) * gain);
    samples[i] = static_cast<std::int16_t>(scaled < -32768 ? -32768
                                           : scaled > 32767 ? 32767
                                                            : scaled);
  }
}

std::string AudioDevice::driverName() const {
  const char* name = SDL_GetCurrentAudioDriver();
  return name != nullptr ? name : "";
}

void AudioDevice::resume() {
  SDL_PauseAudioDevice(m_state->device, 0);
  m_state->paused = false;
}

void AudioDevice::pause() {
  SDL_PauseAudioDevice(m_state->device, 1);
  m_state->paused = true;
}

bool AudioDevice::isPaused() const { return m_state->paused; }

void AudioDevice::setGain(float gain) {
  m_state->gain.store(std::isfinite(gain) && gain > 0.0f ? gain : 0.0f,
                      std::memory_order_relaxed);
}

float AudioDevice::gain() const { return m_state->gain.load(std::memory_order_relaxed); }

AudioDevice::Lock::Lock(AudioDevice& device) : m_device(device) {
  SDL_LockAudioDevice(m_device.m_state->device);
}

AudioDevice::Lock::~Lock() { SDL_UnlockAudioDevice(m_device.m_state->device); }

}  // namespace velk::host
