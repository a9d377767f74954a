#pragma once
// The SPU2 output ring between the engine (48 kHz at the pace of the
// emulated IOP) and the host audio device (48 kHz at the pace of the sound
// card). The two clocks drift and the emulation runs in bursts, so:
// - on the producing side a resampler bends its speed by at most ±0.5 % so
//   that the ring's smoothed fill settles on a target (a proportional term,
//   0.5 % for 2048 frames of error, and a slow integral term that takes the
//   remaining offset away over some twenty seconds: with the proportional
//   term alone a sound card 0.4 % faster than the emulation would hold the
//   fill 1,600 frames under the target, where the reader underruns, raises
//   its target, lowers it 20 s later and underruns again); when the ring
//   overflows (fill ≥ target + 6144) it fades out over 256 frames, drops
//   input until the fill is back at the target and fades in over 256;
// - on the consuming side a reader waits until the ring holds the target
//   before it starts (fading in over 256 frames), fades the last frame out
//   over 128 frames when the ring runs dry, raises the target by 512 frames
//   after each underrun and lowers it by 256 after each 20 s without one,
//   within the bounds of the latency preset.
// The frames can also go, in blocks of at most 256, to a tap (the network
// host's sound encoder). Once an audio device reads the ring, the tap gets
// what the device plays, block by block as the sound card asks (its silence
// after a shortfall included): steady pieces at the card's pace, where the
// engine's output comes in bursts when the emulation catches up under load.
// Until then (no device) it gets the engine's frames as they are made, and
// so it does again while a device that read the ring stops calling back
// (stopped, or lost with its sound card) for a quarter of a second of the
// engine's output, until it calls back again.
//
// The tap (a single-producer ring on the far side) has one feeder at a
// time: the engine for a step, or the device for a block, each taking it
// with a compare-exchange and never waiting for it; the one that finds it
// taken leaves its frames out, a gap in what the tap hears rather than a
// second writer. Frames reach it in the order they were made: each feeder
// leaves the ring index up to which the ring's frames are covered (handed
// to the tap, or passed by frames made after them), and the device leaves
// out what it plays below it. A device that calls back after a stall first
// plays the ring's old frames, older than the mixed ones the engine gave
// the tap meanwhile; the tap does not hear them again, nor, after the
// engine fed it with no device, the frames it already had.
//
// One producer (the engine's thread) and one consumer (the audio callback):
// slots are written, then the write index is stored with release; the
// reader loads it with acquire, copies, then stores its read index with
// release. The ring is process-wide: nothing resets it when a device is
// reset or rebuilt.

#include "media.h"

#include <atomic>
#include <cstdint>

namespace velk::media {

inline constexpr uint32_t kOutputRingFrames = 16'384;
inline constexpr uint32_t kTapBlockFrames = 256;

// The audio callback's side of the ring (callback thread only).
struct Spu2RingReader {
  uint32_t minFrames = 2048;
  uint32_t maxFrames = 6144;
  uint32_t nominalFrames = 2048;
  uint8_t readerState = 0;  // 0 waiting for the target, 1 fading in, 2 playing
  uint32_t fadeIn = 0;
  uint32_t fadeOut = 0;
  int16_t lastLeft = 0;
  int16_t lastRight = 0;
  uint64_t framesSinceUnderrun = 0;

  struct Result {
    uint32_t consumed = 0;
    uint32_t written = 0;
    bool underrun = false;
  };
  // Serves up to `count` frames from ring frame `first` on, `available`
  // frames being there; `target` is the ring's target, adjusted in place.
  Result read(const std::atomic<uint32_t>* ring, uint64_t first, int16_t* frames, uint32_t count,
              uint64_t available, std::atomic<uint32_t>& target);
  // The last frame handed out, decaying from 127/128 to 0; returns its length.
  uint32_t fadeTail(int16_t* frames, uint32_t count);
};

enum class Spu2TapFeeder : uint8_t { None, Engine, Device };

class Spu2OutputRing {
 public:
  // Fills up to `count` frames (interleaved left/right) and returns how
  // many; the rest is the caller's. Then hands the tap the `count` frames
  // the device plays, less those below the covered index, when nobody else
  // feeds it. Audio callback thread only.
  uint32_t pull(int16_t* frames, uint32_t count);
  // The tap's one feeder: taken when nobody holds it (false: the caller
  // leaves its frames out); given back with the ring frames below `covered`
  // handed to the tap or passed.
  bool takeTap(Spu2TapFeeder feeder) {
    uint8_t none = static_cast<uint8_t>(Spu2TapFeeder::None);
    return tapFeeder.compare_exchange_strong(none, static_cast<uint8_t>(feeder), std::memory_order_acquire,
                                             std::memory_order_relaxed);
  }
  void releaseTap(uint64_t covered) {
    if (covered > tapCovered) tapCovered = covered;
    tapFeeder.store(static_cast<uint8_t>(Spu2TapFeeder::None), std::memory_order_release);
  }
  uint64_t fill() const {
    return writeIndex.load(std::memory_order_acquire) - readIndex.load(std::memory_order_acquire);
  }

  // A frame: left in the low 16 bits, right in the high 16 bits.
  std::atomic<uint32_t> slots[kOutputRingFrames] = {};
  std::atomic<uint64_t> writeIndex{0};
  std::atomic<uint64_t> readIndex{0};
  std::atomic<uint64_t> underrunEvents{0};
  std::atomic<uint64_t> underrunFrames{0};
  std::atomic<uint32_t> minRequest{0xFFFF'FFFF};
  std::atomic<uint32_t> maxRequest{0};
  std::atomic<uint32_t> target{2048};
  std::atomic<int32_t> latencyRequest{-1};
  std::atomic<bool> mono{false};
  std::atomic<AudioTap> tap{nullptr};
  std::atomic<bool> readerTaps{false};  // set by the first pull; never cleared
  std::atomic<uint64_t> pulls{0};        // the device's calls so far
  std::atomic<uint8_t> tapFeeder{0};     // a Spu2TapFeeder: who calls the tap now
  uint64_t tapCovered = 0;               // only its feeder touches it
  Spu2RingReader reader;

 private:
  void tapBlock(AudioTap listener, const int16_t* frames, uint32_t written, uint32_t count);
};

// The process's ring: the one every device's engine feeds and the host
// stream reads.
Spu2OutputRing& spu2OutputRing();

// The engine's tap state: the tap latched for the current step and the
// frames collected for it.
struct Spu2TapState {
  AudioTap tap = nullptr;
  int16_t buffer[2 * kTapBlockFrames] = {};
  uint64_t count = 0;

  void append(int16_t left, int16_t right) {
    buffer[2 * count] = left;
    buffer[2 * count + 1] = right;
    if (++count == kTapBlockFrames) flush();
  }
  void flush() {
    if (tap && count > 0) tap(buffer, static_cast<uint32_t>(count));
    count = 0;
  }
};

// The engine's side of the tap, a step at a time: with no device yet it
// feeds the tap the frames it puts into the ring; while a device that read
// the ring has not called back for a quarter of a second of output, its
// mixed frames (a full ring takes no more); otherwise nothing, the device
// feeds it.
struct Spu2EngineTap {
  Spu2TapState ringFrames;
  Spu2TapState mixedFrames;
  uint64_t lastDevicePulls = 0;  // the device's call count when it last changed
  uint64_t samplesSinceDevicePull = 0;
  bool holding = false;

  // Before a step of `samples`: takes the tap, and latches it in one of the
  // two, when the engine is to feed it and the device does not hold it.
  void beginStep(Spu2OutputRing& ring, uint32_t samples);
  // After the step: the rest of its frames to the tap, which is given back
  // with the ring covered up to `writeIndex`.
  void endStep(Spu2OutputRing& ring, uint64_t writeIndex);
};

// One per engine: turns 48 kHz input frames into ring frames at the
// steering ratio (Catmull-Rom between the middle two of four frames).
struct Spu2OutputResampler {
  int16_t histLeft[4] = {};
  int16_t histRight[4] = {};
  bool primed = false;
  uint8_t state = 0;  // 0 normal, 1 fading out, 2 dropping, 3 fading in
  uint32_t fade = 0;
  double avgFill = 0.0;
  double target = 2048.0;
  double ratio = 1.0;
  double integral = 0.0;  // the integral term, within ±0.005
  double phase = 0.0;
  uint64_t dropped = 0;
  uint64_t overflows = 0;
  uint64_t inputs = 0;
  uint64_t outputs = 0;

  // One input frame, the ring holding `fill` frames; output frames go to
  // the ring at `writePosition`, which advances (the caller publishes it).
  void push(int16_t left, int16_t right, uint64_t fill, Spu2TapState& tap, Spu2OutputRing& ring,
            uint64_t& writePosition);
  // One frame of the engine's output inside a step of `tap`: to the tap as
  // it is when the engine feeds it the mixed frames, then through push into
  // the ring at `writePosition`, published. Returns the fill it found.
  uint64_t output(int16_t left, int16_t right, Spu2EngineTap& tap, Spu2OutputRing& ring, uint64_t& writePosition);
};

// Catmull-Rom between h1 and h2 at t in [0, 1), in double precision.
inline double catmullRom(double h0, double h1, double h2, double h3, double t) {
  return ((2 * h0 - 5 * h1 + 4 * h2 - h3 + (3 * (h1 - h2) + h3 - h0) * t) * t + (h2 - h0)) * (t / 2) + h1;
}

}  // namespace velk::media
