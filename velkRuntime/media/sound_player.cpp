// The host sound player: VAG captures, the sound library's remote calls that
// name a sample, and the choice of what plays.

#include "sound_player.h"

#include "media.h"
#include "wav_file.h"

#include "stubs/vag_capture.h"

#include <algorithm>

using velk::media::CapturedSample;
using velk::media::MixerSound;

namespace {

// Turns decoded VAG captures and remote calls into sounds for the mixer. A capture is stored
// twice, by masked address and in a list of recent ones; a remote call looks through both and
// passes its choice to playSample. That method and unload take no lock themselves and rely on the
// caller holding m_mutex. A finished sound stays in m_activeSounds until a later playSample sweeps
// it out.
constexpr uint32_t kLibSdSid = 0x8000'0701;
constexpr uint32_t kKeyMask = 0x3FF'FFFF;
constexpr size_t kRecentCaptures = 32;
constexpr size_t kMostSounds = 4;

// The player the file layer's VAG captures go to: the latest one built.
std::mutex g_sinkMutex;
HostSoundPlayer* g_sinkOwner = nullptr;

uint32_t sendWord(const uint8_t* data, uint32_t index) {
  const uint8_t* at = data + 4 * index;
  // Little-endian; the top byte is widened to unsigned first so that its shift cannot reach an
  // int's sign bit.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (uint32_t{at[3]} << 24);
}

}  // namespace

HostSoundPlayer::HostSoundPlayer() {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_sinkOwner = this;
  ps2_stubs::setVagCaptureSink([this](const uint8_t* bytes, size_t count, uint32_t guestAddress) {
    captureVagSample(bytes, count, guestAddress);
  });
}

HostSoundPlayer::~HostSoundPlayer() {
  {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    // A player built later has taken the sink over, and destroying an older one must not remove
    // it.
    if (g_sinkOwner == this) {
      g_sinkOwner = nullptr;
      ps2_stubs::setVagCaptureSink(nullptr);
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  while (!m_activeSounds.empty()) unload(0);
}

void HostSoundPlayer::setAudioReady(bool ready) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // False only keeps new sounds from starting; those already in the mixer go on.
  m_audioReady = ready;
}

void HostSoundPlayer::captureVagSample(const uint8_t* bytes, size_t count, uint32_t guestAddress) {
  if (!bytes || count < 48) return;
  CapturedSample sample;
  // Decoding happens before the lock is taken, so remote calls do not wait for it.
  if (!velk::media::decodeVag(bytes, count, sample.samples, sample.sampleRate)) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Addresses that differ only above bit 25 share a key: 0x20123456 and 0x00123456 both give
  // 0x123456.
  const uint32_t key = guestAddress & kKeyMask;
  // The map takes its own copy, so a sample dropped from the recent list can still be found by
  // address. A new capture at the same key replaces the old one here but adds another recent
  // entry.
  m_samplesByKey[key] = sample;
  m_lastCapturedKey = key;
  m_recentSamples.push_back(std::move(sample));
  m_recentKeys.push_back(key);
  if (m_recentSamples.size() > kRecentCaptures) {
    // Both lists shrink together because one index names a sample and its key.
    m_recentSamples.erase(m_recentSamples.begin());
    m_recentKeys.erase(m_recentKeys.begin());
  }
}

void HostSoundPlayer::onSdRemoteCall(uint32_t sid, uint32_t call, const uint8_t* data, uint32_t size) {
  if (sid != kLibSdSid || !(call == 0x8010 || (call & 0xFF00) == 0x8100) || !data || size < 20) return;
  const uint32_t w0 = sendWord(data, 0), w1 = sendWord(data, 1);
  // The second word wins when both are below 24; -1 turns the lookup by voice off.
  const int64_t voice = w1 < 24 ? w1 : w0 < 24 ? w0 : -1;
  bool haveAddress = false;
  uint32_t address = 0;
  // Only words lying wholly inside the data are read: a size of 20 allows words 3 and 4.
  for (uint32_t index = 3; index <= 6 && 4 * index + 4 <= size; ++index) {
    const uint32_t word = sendWord(data, index);
    if (word >= 0x1000 && word <= 0x1FF'FFFF) {
      address = word;
      haveAddress = true;
      break;
    }
  }
  const uint16_t p = static_cast<uint16_t>(data[8] | (data[9] << 8));
  // 4096 is normal speed, 8192 gives 0.5 and 2048 gives 2.0; zero would divide by zero and counts
  // as normal.
  const float pitch = p == 0 ? 1.0f : 4096.0f / static_cast<float>(p);

  std::lock_guard<std::mutex> lock(m_mutex);
  if (!haveAddress) address = m_lastCapturedKey;
  const CapturedSample* sample = nullptr;
  uint32_t key = 0;
  if (auto found = m_samplesByKey.find(address & kKeyMask); found != m_samplesByKey.end()) {
    sample = &found->second;
    key = found->first;
  } else if (voice >= 0 && static_cast<size_t>(voice) < m_recentSamples.size() &&
             static_cast<size_t>(voice) < m_recentKeys.size()) {
    // The voice is used as a position in the recent list, oldest first, so the sample it names
    // shifts once old entries are dropped.
    sample = &m_recentSamples[static_cast<size_t>(voice)];
    key = m_recentKeys[static_cast<size_t>(voice)];
  } else if (auto latest = m_samplesByKey.find(m_lastCapturedKey); latest != m_samplesByKey.end()) {
    sample = &latest->second;
    key = latest->first;
  }
  if (!sample || sample->samples.empty()) return;
  // At 44,100 Hz the cut applies above 220,500 samples; the 64-bit factor keeps the product from
  // wrapping.
  const bool cut = sample->samples.size() > 5ull * sample->sampleRate;
  // The sample is a reference into the map or the recent list, valid because m_mutex stays held
  // throughout the call.
  playSample(static_cast<int32_t>(key), *sample, pitch, 1.0f, cut);
}

void HostSoundPlayer::unload(size_t index) {
  // The mixer lets go of its reference first, so the erase below frees the sound here and not in
  // the audio callback.
  m_mixer.stop(m_activeSounds[index].sound);
  m_activeSounds.erase(m_activeSounds.begin() + static_cast<std::ptrdiff_t>(index));
}

void HostSoundPlayer::playSample(int32_t key, const CapturedSample& sample, float pitch, float volume, bool cut) {
  if (!m_audioReady || sample.samples.empty()) return;
  // Going backwards, an erase moves only entries already checked.
  for (size_t i = m_activeSounds.size(); i-- > 0;)
    if (!m_activeSounds[i].sound->playing.load()) unload(i);
  for (const ActiveSound& active : m_activeSounds)
    if (active.key == key) return;  // still playing: a sample never overlaps itself
  // Tested after the overlap check, so a long sample that is still playing is left alone and not
  // restarted.
  if (cut) {
    while (!m_activeSounds.empty()) unload(0);
  }
  while (m_activeSounds.size() > kMostSounds - 1) unload(0);

  const std::vector<uint8_t> image =
      velk::media::buildWavFile(sample.samples.data(), sample.samples.size(), sample.sampleRate);
  velk::media::WavSound wave;
  if (!velk::media::readWavFile(image.data(), image.size(), wave) || wave.frames() == 0) return;
  auto sound = std::make_shared<MixerSound>();
  sound->samples = std::move(wave.samples);
  sound->sampleRate = wave.sampleRate;
  sound->pitch = pitch;
  sound->volume = volume;
  // The list keeps one reference and the mixer gets the other.
  m_activeSounds.push_back({sound, key});
  m_mixer.start(std::move(sound));
}

std::vector<int32_t> HostSoundPlayer::activeKeys() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<int32_t> keys;
  // Sounds that have finished but are not yet swept out are listed too.
  for (const ActiveSound& active : m_activeSounds) keys.push_back(active.key);
  return keys;
}

std::vector<float> HostSoundPlayer::activePitches() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<float> pitches;
  for (const ActiveSound& active : m_activeSounds) pitches.push_back(active.sound->pitch);
  return pitches;
}

size_t HostSoundPlayer::sampleCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_samplesByKey.size();
}
