// The SPU2 output ring: the resampler on the engine's side, the reader on the
// audio callback's side, the latency presets, mono and the tap.

#include "spu2_output.h"

#include "spu2_synth.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

namespace velk::media {
namespace {

// Carries sound from the engine to the audio callback through a ring of packed stereo frames, with
// one writer and one reader. The engine's side resamples by a tiny, steered ratio so that the fill
// stays near a target, and drops input if the ring gets far too full. The callback's side waits
// for the target fill before it plays, fades around gaps, and raises the target after an underrun
// or lowers it after a long clean stretch. An optional tap hears the sound from either side, with
// one feeder holding it at a time.
int16_t scaleToward0(int16_t sample, double gain) { return static_cast<int16_t>(static_cast<int32_t>(sample * gain)); }

// The first clamp keeps the conversion to int32_t defined for any large value; clamp16 then limits
// the result to the sample range.
int16_t roundedSample(double y) { return static_cast<int16_t>(clamp16(static_cast<int32_t>(std::round(std::clamp(y, -65536.0, 65536.0))))); }

}  // namespace

// Created on first use and shared by the whole process; C++ makes this initialisation thread-safe.
Spu2OutputRing& spu2OutputRing() {
  static Spu2OutputRing ring;
  return ring;
}

std::optional<AudioLatency> parseAudioLatency(std::string_view text) {
  std::string lowered(text);
  // The cast to unsigned char is required: std::tolower is undefined for negative char values
  // other than EOF.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lowered == "auto") return AudioLatency::Auto;
  if (lowered == "baja") return AudioLatency::Low;
  if (lowered == "alta") return AudioLatency::High;
  return std::nullopt;
}

// At 48 frames per millisecond, 2048 is about 43 ms and 6144 is 128 ms. High has equal limits, so
// its target stays fixed; Auto uses the default case and can move between both.
LatencyFrames latencyPresetFrames(AudioLatency preset) {
  switch (preset) {
    case AudioLatency::Low:
      return {2048, 3072, 2048};
    case AudioLatency::High:
      return {6144, 6144, 6144};
    default:
      return {2048, 6144, 2048};
  }
}

// Only leaves a request; pull() applies it, so the reader's limits change on the callback's side
// alone.
void setAudioLatency(AudioLatency preset) { spu2OutputRing().latencyRequest.store(static_cast<int32_t>(preset)); }
void setAudioMono(bool mono) { spu2OutputRing().mono.store(mono); }
void setAudioTap(AudioTap tap) { spu2OutputRing().tap.store(tap, std::memory_order_release); }
uint32_t pullSpu2Audio(int16_t* frames, uint32_t count) { return spu2OutputRing().pull(frames, count); }

void Spu2OutputResampler::push(int16_t left, int16_t right, uint64_t fill, Spu2TapState& tapState,
                               Spu2OutputRing& ring, uint64_t& writePosition) {
  if (!primed) {
    // The first frame fills the whole history, so interpolation does not ramp up from zeros, and
    // the average starts at the real fill.
    avgFill = static_cast<double>(fill);
    primed = true;
    std::fill(std::begin(histLeft), std::end(histLeft), left);
    std::fill(std::begin(histRight), std::end(histRight), right);
  }
  for (int i = 0; i < 3; ++i) {
    histLeft[i] = histLeft[i + 1];
    histRight[i] = histRight[i + 1];
  }
  histLeft[3] = left;
  histRight[3] = right;
  ++inputs;

  const double fillFrames = static_cast<double>(fill);
  if (state == 2) {
    // While dropping, input still enters the history but nothing is written until the reader has
    // brought the fill down to the target. The average then restarts there, so the old excess does
    // not steer the ratio.
    if (fillFrames > target) {
      ++dropped;
      return;
    }
    avgFill = fillFrames;
    state = 3;
    fade = 0;
  } else if (state == 0 && fill >= static_cast<uint64_t>(target) + 6144) {
    // With a target of 2048 this happens at a fill of 8192. The sound fades out over 256 output
    // frames before dropping begins.
    ++overflows;
    state = 1;
    fade = 256;
  }
  avgFill += (fillFrames - avgFill) / 16384.0;
  // Proportional plus integral; the integral's time of 819,200 input frames
  // (twice the proportional one) keeps the loop damped (no overshoot that
  // would empty the ring) and is clamped so that it cannot wind up.
  const double error = (avgFill - target) / 409600.0;
  integral = std::clamp(integral + error / 819200.0, -0.005, 0.005);
  // A ratio above 1 makes fewer output frames and drains the ring. An average 1024 frames over
  // target gives an error of 0.0025; from 2048 frames on, the limit of 0.005 is reached.
  ratio = 1.0 + std::clamp(error + integral, -0.005, 0.005);

  // phase is the position between the two middle history frames. An input normally yields one
  // output, but at 1.0025 about one input in 400 yields none, and at 0.9975 about one in 400
  // yields two.
  while (phase < 1.0) {
    double gain = 1.0;
    if (state == 1) {
      const uint32_t h = fade;
      gain = h / 256.0;
      if (h == 0) {
        state = 2;
      } else {
        fade = h - 1;
        if (h == 1) state = 2;
      }
    } else if (state == 3) {
      const uint32_t h = fade;
      fade = h + 1;
      gain = h / 256.0;
      if (h + 1 > 255) state = 0;
    }
    const int16_t outL =
        roundedSample(catmullRom(histLeft[0], histLeft[1], histLeft[2], histLeft[3], phase) * gain);
    const int16_t outR =
        roundedSample(catmullRom(histRight[0], histRight[1], histRight[2], histRight[3], phase) * gain);
    // Left goes in the low half, right in the high half. Relaxed order is enough because output()
    // publishes the write index with release afterwards.
    ring.slots[writePosition % kOutputRingFrames].store(
        static_cast<uint16_t>(outL) | (uint32_t{static_cast<uint16_t>(outR)} << 16), std::memory_order_relaxed);
    ++writePosition;
    if (tapState.tap) tapState.append(outL, outR);
    ++outputs;
    phase += ratio;
    if (state == 2) {
      // The fade-out has ended, so the rest of this input is discarded and the next output will
      // start exactly on a history frame.
      phase = 0.0;
      return;
    }
  }
  phase -= 1.0;
}

uint64_t Spu2OutputResampler::output(int16_t left, int16_t right, Spu2EngineTap& tap, Spu2OutputRing& ring,
                                     uint64_t& writePosition) {
  if (tap.mixedFrames.tap) tap.mixedFrames.append(left, right);
  target = ring.target.load(std::memory_order_relaxed);
  // The fill is measured before this frame is added, and that same value is returned.
  const uint64_t fill = writePosition - ring.readIndex.load(std::memory_order_acquire);
  push(left, right, fill, tap.ringFrames, ring, writePosition);
  ring.writeIndex.store(writePosition, std::memory_order_release);
  return fill;
}

// Ramps from the last played frame to 0 and keeps its place between calls: with 128 left and a
// count of 100, the other 28 come next time. Returns the frames written, which may be fewer than
// count.
uint32_t Spu2RingReader::fadeTail(int16_t* frames, uint32_t count) {
  const uint32_t m = std::min(fadeOut, count);
  for (uint32_t k = 0; k < m; ++k) {
    const uint32_t c = fadeOut--;
    const double gain = (c - 1) / 128.0;
    frames[2 * k] = scaleToward0(lastLeft, gain);
    frames[2 * k + 1] = scaleToward0(lastRight, gain);
  }
  return m;
}

Spu2RingReader::Result Spu2RingReader::read(const std::atomic<uint32_t>* ring, uint64_t first, int16_t* frames,
                                            uint32_t count, uint64_t available, std::atomic<uint32_t>& target) {
  Result result;
  uint32_t t = target.load(std::memory_order_relaxed);
  if (t < minFrames || t > maxFrames) {
    t = std::clamp(t, minFrames, maxFrames);
    target.store(t, std::memory_order_relaxed);
  }
  if (readerState == 0) {
    // Nothing is consumed while waiting, so the ring can build up to the target; only a leftover
    // fade is written.
    if (available < t) {
      result.written = fadeTail(frames, count);
      return result;
    }
    readerState = 1;
    fadeIn = 0;
    fadeOut = 0;
  }
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(available, count));
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t frame = ring[(first + k) % kOutputRingFrames].load(std::memory_order_relaxed);
    int16_t left = static_cast<int16_t>(frame), right = static_cast<int16_t>(frame >> 16);
    if (readerState == 1) {
      const uint32_t f = fadeIn++;
      const double gain = f / 256.0;
      if (f + 1 > 255) readerState = 2;
      left = scaleToward0(left, gain);
      right = scaleToward0(right, gain);
    }
    // Saved after the gain is applied, so a later fade-out continues from the level really played.
    lastLeft = left;
    lastRight = right;
    frames[2 * k] = left;
    frames[2 * k + 1] = right;
  }
  result.consumed = result.written = n;
  if (n < count) {
    // Playback stops until the ring has refilled to a target 512 frames higher, at most maxFrames:
    // 2048 becomes 2560.
    result.underrun = true;
    readerState = 0;
    framesSinceUnderrun = 0;
    fadeOut = 128;
    result.written += fadeTail(frames + 2 * n, count - n);
    target.store(std::min(maxFrames, t + 512), std::memory_order_relaxed);
  } else {
    framesSinceUnderrun += n;
    // After 960,000 frames without an underrun, 20 seconds at 48 kHz, the target drops by 256 but
    // not below the minimum.
    if (framesSinceUnderrun >= 960'000) {
      framesSinceUnderrun = 0;
      target.store(t > minFrames + 256 ? t - 256 : minFrames, std::memory_order_relaxed);
    }
  }
  return result;
}

uint32_t Spu2OutputRing::pull(int16_t* frames, uint32_t count) {
  // The exchange takes a request once; -1 means that none is waiting.
  const int32_t request = latencyRequest.exchange(-1);
  if (request >= 0) {
    const LatencyFrames preset = latencyPresetFrames(static_cast<AudioLatency>(request));
    reader.minFrames = preset.minFrames;
    reader.maxFrames = preset.maxFrames;
    reader.nominalFrames = preset.minFrames;
    target.store(preset.minFrames);
    std::fprintf(stderr, "[spu2] latencia de salida %.0f-%.0f ms\n", preset.minFrames / 48.0,
                 preset.maxFrames / 48.0);
  }
  const uint64_t r = readIndex.load(std::memory_order_relaxed);
  const uint64_t available = writeIndex.load(std::memory_order_acquire) - r;
  const Spu2RingReader::Result result = reader.read(slots, r, frames, count, available, target);
  // Released only after the frames have been copied out, so the engine does not count them as free
  // too early.
  readIndex.store(r + result.consumed, std::memory_order_release);
  if (result.underrun) underrunEvents.fetch_add(1, std::memory_order_relaxed);
  // Also counts the silent frames of calls that are still waiting for the refill, which are not
  // new underrun events.
  if (result.written < count) underrunFrames.fetch_add(count - result.written, std::memory_order_relaxed);
  uint32_t seen = minRequest.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once the stored minimum is no larger than
  // count.
  while (count < seen && !minRequest.compare_exchange_weak(seen, count)) {
  }
  seen = maxRequest.load(std::memory_order_relaxed);
  while (count > seen && !maxRequest.compare_exchange_weak(seen, count)) {
  }
  if (mono.load(std::memory_order_relaxed)) {
    for (uint32_t k = 0; k < result.written; ++k) {
      // The sum is computed as int and cannot overflow. This runs before the tap, which therefore
      // hears mono too.
      const int16_t both = static_cast<int16_t>((frames[2 * k] + frames[2 * k + 1]) / 2);
      frames[2 * k] = frames[2 * k + 1] = both;
    }
  }
  readerTaps.store(true, std::memory_order_relaxed);
  pulls.fetch_add(1, std::memory_order_relaxed);
  const AudioTap listener = tap.load(std::memory_order_acquire);
  if (listener && takeTap(Spu2TapFeeder::Device)) {
    // The ring frames that the engine's tap already passed come first in
    // the block: the tap gets what follows them.
    const uint32_t passed =
        tapCovered > r ? static_cast<uint32_t>(std::min<uint64_t>(tapCovered - r, result.consumed)) : 0;
    // If r is 1000 and tapCovered is 1200, the first 200 frames are skipped and the tap continues
    // from there.
    tapBlock(listener, frames + 2 * passed, result.written - passed, count - passed);
    releaseTap(r + result.consumed);
  }
  return result.written;
}

void Spu2EngineTap::beginStep(Spu2OutputRing& ring, uint32_t samples) {
  ringFrames.tap = mixedFrames.tap = nullptr;
  const bool deviceRead = ring.readerTaps.load(std::memory_order_relaxed);
  bool deviceSilent = false;
  if (deviceRead) {
    const uint64_t pulls = ring.pulls.load(std::memory_order_relaxed);
    if (pulls != lastDevicePulls) {
      lastDevicePulls = pulls;
      samplesSinceDevicePull = 0;
    } else {
      samplesSinceDevicePull += samples;
    }
    // A device that has not pulled for a quarter of a second of samples counts as silent, and the
    // engine may feed the tap instead.
    deviceSilent = samplesSinceDevicePull >= kSpu2SampleRate / 4;
  }
  if (deviceRead && !deviceSilent) return;
  const AudioTap listener = ring.tap.load(std::memory_order_acquire);
  if (listener == nullptr || !ring.takeTap(Spu2TapFeeder::Engine)) return;
  // With a stalled device the tap gets the mix before the resampler, since a ring nobody reads
  // fills up and the resampler stops writing. If no device has read, it gets the ring frames.
  holding = true;
  (deviceRead ? mixedFrames : ringFrames).tap = listener;
}

void Spu2EngineTap::endStep(Spu2OutputRing& ring, uint64_t writeIndex) {
  if (!holding) return;
  // Buffered frames must reach the listener before the tap is released. The write index passed
  // along marks how far the tap has heard.
  ringFrames.flush();
  mixedFrames.flush();
  ringFrames.tap = mixedFrames.tap = nullptr;
  holding = false;
  ring.releaseTap(writeIndex);
}

void Spu2OutputRing::tapBlock(AudioTap listener, const int16_t* frames, uint32_t written, uint32_t count) {
  // The whole block the device plays, the caller's silence after a
  // shortfall included, so that the tap's clock is the sound card's.
  static constexpr int16_t kSilence[2 * kTapBlockFrames] = {};
  for (uint32_t done = 0; done < count;) {
    // Pieces are limited to the length of kSilence. One that straddles the end of the sound is
    // sent as two calls, sound first and then silence.
    const uint32_t piece = std::min(kTapBlockFrames, count - done);
    if (done >= written) {
      listener(kSilence, piece);
    } else {
      const uint32_t sound = std::min(piece, written - done);
      listener(frames + 2 * done, sound);
      if (sound < piece) listener(kSilence, piece - sound);
    }
    done += piece;
  }
}

}  // namespace velk::media
