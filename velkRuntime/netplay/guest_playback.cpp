// The guest's sound playback buffer. Decoded sound arrives from the network
// in bursts while the sound device asks for frames at its own pace, and the
// host's 48 kHz clock is not the guest's: playback waits for a target delay,
// grows it after an underrun and shrinks it after long quiet periods, bends
// its rate by at most ±0.5 % to keep the fill on the target, and jumps back
// to the target when the fill runs far above it. Every start, stop, jump and
// gap is faded so that it does not click.

#include "netplay/guest.h"

#include <algorithm>
#include <cmath>

namespace velk::netplay {
namespace {

// Passes stereo frames from a pushing side to a rendering side through a ring, without a lock.
// push() writes samples and then publishes m_writeIndex; render() reads up to the index it loaded
// and publishes through m_publishedReadIndex which slots may be overwritten. render() is a state
// machine: stopped until the fill reaches the target, playing interpolated frames, or fading out
// before a jump. Volume, mute, gap and reset requests reach it through atomics. push() and
// render() each need a single calling thread, because both also keep plain members between calls.
constexpr double kFramesPerSecond = 48000.0;
constexpr double kGainStep = 1.0 / 480.0;  // volume and mute ramps: 10 ms from 0 to 1

int16_t clampSample(double value) {
  const double rounded = std::round(value);  // halves away from zero
  return static_cast<int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

// A ring frame packs left in the low 16 bits and right in the high ones; the cast to int16_t
// restores the sign, so 0xFFFF reads as -1.
double leftOf(uint32_t frame) { return static_cast<int16_t>(frame & 0xFFFF); }
double rightOf(uint32_t frame) { return static_cast<int16_t>(frame >> 16); }

}  // namespace

double catmullRom(double p0, double p1, double p2, double p3, double x) {
  return ((2 * p0 - 5 * p1 + 4 * p2 - p3 + (3 * (p1 - p2) + p3 - p0) * x) * x + (p2 - p0)) * x / 2 + p1;
}

SoundPlaybackBuffer::SoundPlaybackBuffer(const SoundPlaybackSettings& settings)
    : m_settings(settings), m_ring(kRingFrames, 0) {
  uint32_t target = settings.initialTarget;
  if (target > settings.maximumTarget) {
    target = settings.maximumTarget;
  } else if (target < settings.minimumTarget) {
    target = settings.minimumTarget;
  }
  m_target = target;
  m_statTarget.store(target, std::memory_order_relaxed);
}

void SoundPlaybackBuffer::setVolume(float volume) {
  // A NaN must not get through: render() adds to m_currentGain step by step, and it would stay NaN
  // from then on.
  m_volume.store(std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f, std::memory_order_relaxed);
}

void SoundPlaybackBuffer::push(const int16_t* frames, size_t count, uint32_t timeMs, bool gap) {
  if (frames == nullptr || count == 0) return;
  const uint64_t c = m_writeIndex.load(std::memory_order_relaxed);
  // The acquire pairs with render()'s release store, so a slot is reused only after the reader has
  // finished with it.
  const uint64_t used = std::min<uint64_t>(c - m_publishedReadIndex.load(std::memory_order_acquire), kRingFrames);
  const uint64_t room = kRingFrames - used;
  const uint64_t k = std::min<uint64_t>(room, count);
  if (k == 0) {
    m_droppedFrames.fetch_add(count, std::memory_order_relaxed);
    // Remembered so that the next frames that do fit are marked as following a gap.
    m_overflow = true;
    return;
  }
  // Stored before m_writeIndex is published, so a render that sees these frames also finds their
  // marker.
  if (gap || m_overflow) m_gapMarker.store(static_cast<int64_t>(c), std::memory_order_release);
  m_overflow = k < count;
  for (uint64_t i = 0; i < k; ++i) {
    const uint16_t left = static_cast<uint16_t>(frames[2 * i]);
    const uint16_t right = static_cast<uint16_t>(frames[2 * i + 1]);
    m_ring[(c + i) % kRingFrames] = static_cast<uint32_t>(left) | (static_cast<uint32_t>(right) << 16);
  }
  // Time and the low 32 bits of the frame index share one atomic, so the reader cannot pair a time
  // with another push's index.
  m_timeMark.store((static_cast<uint64_t>(timeMs) << 32) | (c & 0xFFFF'FFFFu), std::memory_order_relaxed);
  m_timeMarkValid.store(true, std::memory_order_relaxed);
  m_writeIndex.store(c + k, std::memory_order_release);
  if (k < count) m_droppedFrames.fetch_add(count - k, std::memory_order_relaxed);
}

// Fades the last played sample to silence, then writes zeros. The count drops before it is used,
// so a fade of 4 gives 3/4, 2/4, 1/4 and 0.
void SoundPlaybackBuffer::renderTail(int16_t* out, size_t count) {
  const double fade = m_settings.fadeLength;
  for (size_t i = 0; i < count; ++i) {
    if (m_tail > 0) {
      --m_tail;
      out[2 * i] = clampSample(m_lastLeft * m_tail / fade);
      out[2 * i + 1] = clampSample(m_lastRight * m_tail / fade);
    } else {
      out[2 * i] = 0;
      out[2 * i + 1] = 0;
    }
  }
  if (m_tail == 0) m_lastLeft = m_lastRight = 0.0;
}

void SoundPlaybackBuffer::render(int16_t* out, size_t count, uint32_t nowMs) {
  if (out == nullptr || count == 0) return;
  const uint32_t fadeLength = m_settings.fadeLength;

  if (m_resetRequest.exchange(false, std::memory_order_acq_rel)) {
    // A tail already running in the stopped state goes on instead of starting over.
    if (m_state != kStopped) m_tail = fadeLength;
    m_state = kStopped;
    m_readIndex = m_writeIndex.load(std::memory_order_acquire);
    m_publishedReadIndex.store(m_readIndex, std::memory_order_release);
    m_fadeMarker = -1;
    m_gapMarker.store(-1, std::memory_order_relaxed);
  }

  const uint64_t w = m_writeIndex.load(std::memory_order_acquire);
  const int64_t gapMarker = m_gapMarker.exchange(-1, std::memory_order_acq_rel);
  if (gapMarker != -1) m_fadeMarker = gapMarker;
  uint64_t fill = w - m_readIndex;
  m_statFill.store(static_cast<uint32_t>(std::min<uint64_t>(fill, 0xFFFF'FFFFu)), std::memory_order_relaxed);
  m_statRenderMs.store(nowMs, std::memory_order_relaxed);
  m_statRenderCount.store(static_cast<uint32_t>(count), std::memory_order_relaxed);
  size_t done = 0;

  if (m_state == kStopped) {
    if (m_tail != 0) {
      done = std::min<size_t>(count, m_tail);
      renderTail(out, done);
    }
    // Playback can start in the middle of a block: once the tail is done and the fill suffices,
    // the loop below goes on from done.
    if (fill < m_target || done == count) {
      renderTail(out + 2 * done, count - done);
      m_statPlaying.store(false, std::memory_order_relaxed);
      m_statTimeKnown.store(false, std::memory_order_relaxed);
      m_statTarget.store(m_target, std::memory_order_relaxed);
      return;
    }
    // With a target of 2400 and a fade of 240, a fill of 5000 skips 2600 frames, while a fill of
    // 2600 skips none.
    if (fill > static_cast<uint64_t>(m_target) + fadeLength) m_readIndex = w - m_target;  // skip the oldest
    m_state = kPlaying;
    m_startIndex = m_readIndex;
    m_fraction = 0.0;
    m_fadeIn = 0;
    m_tail = 0;
    // The rate and the resync check below judge what is left to play: the
    // skipped frames are gone, and counting them would bend the rate and
    // fade out a start that holds more than the resync excess at once.
    fill = w - m_readIndex;
    m_smoothedFill = static_cast<double>(fill);
  }

  if (m_timeMarkValid.load(std::memory_order_relaxed)) {
    const uint64_t mark = m_timeMark.load(std::memory_order_relaxed);
    // The signed 32-bit difference survives index wraparound and is negative before the mark: 4800
    // frames ahead of it gives -100 ms.
    const int32_t sinceMark = static_cast<int32_t>(static_cast<uint32_t>(m_readIndex) - static_cast<uint32_t>(mark));
    const int64_t offsetMs = static_cast<int64_t>(sinceMark) * 1000 / 48000;  // toward zero
    m_statPlayTime.store(static_cast<uint32_t>(mark >> 32) + static_cast<uint32_t>(offsetMs),
                         std::memory_order_relaxed);
    m_statTimeKnown.store(true, std::memory_order_relaxed);
  }

  // The weight grows with the block size, so smoothing takes the same time for small and large
  // blocks: 480 frames at a 1 s setting give 0.01.
  const double alpha = std::min(static_cast<double>(count) / (m_settings.fillSmoothingSeconds * kFramesPerSecond), 1.0);
  m_smoothedFill += alpha * (static_cast<double>(fill) - m_smoothedFill);
  const double maximum = m_settings.maximumRateDeviation;
  const double deviation =
      std::clamp(maximum / m_settings.deviationScale * (m_smoothedFill - m_target), -maximum, maximum);
  m_rate = 1.0 + deviation;

  // Uses the raw fill, so a burst is noticed at once. Requiring kPlaying keeps a running fade-out
  // from being restarted; the jump itself comes when m_fadeOut reaches zero.
  if (m_state == kPlaying && fill > static_cast<uint64_t>(m_target) + m_settings.resyncExcess) {
    m_state = kFadingOut;
    m_fadeOut = fadeLength;
    m_resyncs.fetch_add(1, std::memory_order_relaxed);
  }

  const double targetGain = m_muted.load(std::memory_order_relaxed) ? 0.0 : m_volume.load(std::memory_order_relaxed);
  const double fade = fadeLength;
  const uint64_t readAtStart = m_readIndex;

  for (size_t i = done; i < count; ++i) {
    const uint64_t r = m_readIndex;
    // Interpolation reads up to r + 2, which must lie below the write index. Otherwise this is an
    // underrun: the target grows up to its maximum and the rest of the block fades out.
    if (r + 2 >= w) {
      m_underruns.fetch_add(1, std::memory_order_relaxed);
      m_target = std::min(m_target + m_settings.raiseStep, m_settings.maximumTarget);
      m_framesSinceLower = 0;
      m_state = kStopped;
      m_fadeMarker = -1;
      m_tail = fadeLength;
      renderTail(out + 2 * i, count - i);
      break;
    }
    // At the start index the frame before is not part of this run, so the current frame stands in
    // for it.
    const uint32_t f0 = m_ring[(r > m_startIndex ? r - 1 : r) % kRingFrames];
    const uint32_t f1 = m_ring[r % kRingFrames];
    const uint32_t f2 = m_ring[(r + 1) % kRingFrames];
    const uint32_t f3 = m_ring[(r + 2) % kRingFrames];

    double gain = 1.0;
    if (m_fadeIn < fadeLength) {
      gain = m_fadeIn / fade;
      ++m_fadeIn;
    }
    if (m_state == kFadingOut) gain *= m_fadeOut / fade;
    // The gain falls to 0 at the marker and rises again after it: with a fade of 240, it is 0.5 at
    // 120 frames on either side.
    if (m_fadeMarker >= 0) {
      const double marker = static_cast<double>(m_fadeMarker);
      const double x = static_cast<double>(r) + m_fraction;
      if (marker > x) {
        gain *= std::min((marker - x) / fade, 1.0);
      } else if (x - marker < fade) {
        gain *= (x - marker) / fade;
      } else {
        m_fadeMarker = -1;
      }
    }

    m_currentGain += std::clamp(targetGain - m_currentGain, -kGainStep, kGainStep);

    const double left = catmullRom(leftOf(f0), leftOf(f1), leftOf(f2), leftOf(f3), m_fraction) * gain * m_currentGain;
    const double right =
        catmullRom(rightOf(f0), rightOf(f1), rightOf(f2), rightOf(f3), m_fraction) * gain * m_currentGain;
    m_lastLeft = left;
    m_lastRight = right;
    out[2 * i] = clampSample(left);
    out[2 * i + 1] = clampSample(right);

    bool resynchronised = false;
    if (m_state == kFadingOut && --m_fadeOut == 0) {
      // Jump to the target fill and fade back in; the position stays put
      // for this frame.
      m_fraction = 0.0;
      m_fadeIn = 0;
      m_fadeMarker = -1;
      m_state = kPlaying;
      // The check prevents unsigned wraparound, and the maximum keeps the position from moving
      // back to frames already played.
      if (w >= m_target) m_readIndex = std::max(m_readIndex, w - m_target);
      m_startIndex = m_readIndex;
      m_smoothedFill = m_target;
      resynchronised = true;
    }
    if (!resynchronised) {
      m_fraction += m_rate;
      // The position moves by 0, 1 or 2 frames: a fraction of 0.996 plus a rate of 1.005 gives
      // 2.001, so two frames pass and 0.001 remains.
      while (m_fraction >= 1.0) {
        m_fraction -= 1.0;
        ++m_readIndex;
      }
    }
  }

  // The interpolation reads one frame behind the position: keep it.
  const uint64_t published = m_state != kStopped ? std::max(m_readIndex - 1, m_startIndex) : m_readIndex;
  m_publishedReadIndex.store(published, std::memory_order_release);
  m_framesSinceLower += m_readIndex - readAtStart;
  // An underrun restarts this count, so the target shrinks only after lowerPeriod frames without
  // one, and not below its minimum.
  if (m_framesSinceLower >= m_settings.lowerPeriod) {
    m_framesSinceLower = 0;
    // The comparison avoids unsigned wraparound when the step exceeds the target.
    const uint32_t lowered = m_target > m_settings.lowerStep ? m_target - m_settings.lowerStep : 0;
    m_target = std::max(m_settings.minimumTarget, lowered);
  }
  m_statTarget.store(m_target, std::memory_order_relaxed);
  // In parts per million: a rate of 1.005 is stored as about 5000.
  m_statDeviation.store((m_rate - 1.0) * 1'000'000.0, std::memory_order_relaxed);
  m_statPlaying.store(m_state != kStopped, std::memory_order_relaxed);
}

// Each value is loaded on its own, so a render running meanwhile can leave fields from two
// different blocks side by side.
SoundPlaybackStats SoundPlaybackBuffer::stats() const {
  SoundPlaybackStats stats;
  stats.fill = m_statFill.load(std::memory_order_relaxed);
  stats.target = m_statTarget.load(std::memory_order_relaxed);
  stats.underruns = m_underruns.load(std::memory_order_relaxed);
  stats.resyncs = m_resyncs.load(std::memory_order_relaxed);
  stats.droppedFrames = m_droppedFrames.load(std::memory_order_relaxed);
  stats.rateDeviationPpm = m_statDeviation.load(std::memory_order_relaxed);
  stats.playing = m_statPlaying.load(std::memory_order_relaxed);
  stats.timeKnown = m_statTimeKnown.load(std::memory_order_relaxed);
  stats.playTimeMs = m_statPlayTime.load(std::memory_order_relaxed);
  stats.lastRenderMs = m_statRenderMs.load(std::memory_order_relaxed);
  stats.lastRenderCount = m_statRenderCount.load(std::memory_order_relaxed);
  return stats;
}

}  // namespace velk::netplay
