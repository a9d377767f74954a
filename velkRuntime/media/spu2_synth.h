#pragma once
// Spu2Synth: the SPU2's sound engine, on a thread of its own. It replays the
// device's queue of stamped register writes and sound-RAM blocks in time
// order and renders 48,000 samples per second up to the IOP time the device
// publishes, never beyond it: a write stamped at sample s takes effect
// between samples s - 1 and s (or at once when the engine is already past
// it). Each sample mixes both cores (24 voices each, the input streams in
// sound RAM, reverb, master volumes, core 0's output fed into core 1); core
// 1's result goes through the DC-blocking filter and the master volume into
// the WAV dump and the output resampler. After each pass it publishes what
// the IOP reads back (ENDX, NAX, ENVX, VOLX).
//
// By file:
//   spu2_synth.cpp   construction, the thread's loop, the mix, the DC filter, the WAV dump
//   spu2_voice.cpp   voice state changes of replayed writes, rendering, ADPCM, envelopes
//   spu2_reverb.cpp  the reverb (half rate, in the core's work area of sound RAM)
//   spu2_stats.cpp   reportStats, the ten-second statistics line
//
// Everything here runs on the engine's thread, except construction (on the
// IOP's thread, before the thread starts).

#include "spu2.h"
#include "spu2_output.h"

#include <cstdint>
#include <memory>

namespace velk::media {

class WavFileWriter;

// A volume that is either fixed or sweeps (the voices' VOLL/VOLR and the
// cores' MVOLL/MVOLR).
struct SweptVolume {
  int32_t level = 0;
  uint32_t counter = 0;
};

struct Spu2Voice {
  uint32_t nax = 0x2800;  // word address of the current block, a multiple of 8
  uint32_t lsa = 0x2800;  // loop start
  uint32_t pitchCounter = 0;  // position within the current sample, 1/4096 units
  int32_t blockSample = 28;   // next decoded sample to feed in; 28: block used up
  int16_t decoded[28] = {};
  int16_t history[4] = {};  // last four samples fed to the interpolator, oldest first
  int32_t adpcmPrev1 = 0;
  int32_t adpcmPrev2 = 0;
  uint8_t blockFlags = 0;  // bit 0 loop end, bit 1 repeat, bit 2 loop start
  bool blockValid = false;
  bool startPending = true;
  uint8_t adsrPhase = 0;  // 0 off, 1 attack, 2 decay, 3 sustain, 4 release
  int32_t envLevel = 0;
  uint32_t envCounter = 0;
  SweptVolume volLeft;
  SweptVolume volRight;
  int16_t outLeft = 0;
  int16_t outRight = 0;
};

enum AdsrPhase : uint8_t { kPhaseOff = 0, kPhaseAttack = 1, kPhaseDecay = 2, kPhaseSustain = 3, kPhaseRelease = 4 };

struct Spu2Core {
  Spu2Voice voices[kSpu2Voices];
  uint32_t endx = 0;
  // Reverb, computed at half rate.
  int32_t reverbPos = 0;
  int32_t reverbInLeft = 0, reverbInRight = 0;  // inputs remembered on the even sample
  int32_t reverbOutLeft = 0, reverbOutRight = 0;
  int32_t reverbPrevLeft = 0, reverbPrevRight = 0;
  bool reverbOddSample = false;
  int64_t tracedAreaStart = -1, tracedAreaEnd = -1;  // the work area last named in the voice trace
  uint32_t noiseLevel = 1;
  int32_t noiseCounter = 0;
  SweptVolume mvolLeft;
  SweptVolume mvolRight;
};

// One tick of an envelope or a volume sweep.
void envelopeStep(int32_t& level, uint32_t& counter, bool exponential, bool decreasing, int32_t shift, int32_t step);
// The current level of a swept volume with register value r.
int32_t sweptVolume(SweptVolume& volume, uint16_t r);

// DC-blocking filter state (one per channel).
struct DcState {
  double previousIn = 0.0;
  double previousOut = 0.0;
};
int16_t spu2DcBlock(DcState& state, int32_t sample);

inline int32_t clamp16(int32_t x) { return x < -32768 ? -32768 : x > 32767 ? 32767 : x; }

// The solo filter of VELK_SPU2_SOLO, read once per process.
struct Spu2Solo {
  enum class Kind : uint8_t { None, Address, Voice } kind = Kind::None;
  uint32_t address = 0;
  int core = 0;
  int voice = 0;
};
const Spu2Solo& parseSpu2Solo();

inline constexpr int kMaxStep = 64;

// How a pass of the engine ended: nothing to do, caught up with the IOP time
// it began with, or stopped at kSpu2PassSamples with samples still due.
enum class Spu2Pass : uint8_t { Idle, CaughtUp, Capped };

class Spu2Synth {
 public:
  explicit Spu2Synth(Spu2& owner);
  ~Spu2Synth();
  Spu2Synth(const Spu2Synth&) = delete;
  Spu2Synth& operator=(const Spu2Synth&) = delete;

  void copyRegisters(const uint16_t* deviceRegs);
  void threadMain();
  // One pass of the loop: replay and render up to the published IOP time,
  // at most kSpu2PassSamples samples, then publish. A pass stops only
  // between steps, so the samples do not depend on where passes end.
  Spu2Pass runPass();
  void mixAndOutput(uint32_t n);
  // The reverb's output pair for one sample of the core's wet input.
  void processReverb(int core, int32_t wetLeft, int32_t wetRight, int32_t& outLeft, int32_t& outRight);
  // spu2_voice.cpp
  void applyVoiceRegisterWrite(int core, uint32_t offset, uint16_t value);
  // The buffers never overlap each other or the engine's state (restrict).
  void renderVoice(int core, int v, uint32_t n, const int16_t* __restrict noise, const int16_t* __restrict prevMod,
                   int16_t* __restrict thisMod, bool nextModulated, int32_t* __restrict dryLeft,
                   int32_t* __restrict dryRight, int32_t* __restrict wetLeft, int32_t* __restrict wetRight);
  void readBlock(int core, int v, bool decode);
  // spu2_stats.cpp
  void reportStats(uint64_t target);

  uint16_t reg(uint32_t offset) const { return regs[(offset & 0x7FE) >> 1]; }
  int16_t sreg(uint32_t offset) const { return static_cast<int16_t>(regs[(offset & 0x7FE) >> 1]); }
  // A 24-voice mask: low word voices 0-15, high word 16-23.
  uint32_t voiceMask(int core, uint32_t offset) const {
    const uint32_t base = kSpu2CoreStride * static_cast<uint32_t>(core) + offset;
    return reg(base) | (uint32_t{reg(base + 2) & 0xFFu} << 16);
  }

  Spu2& owner;
  std::unique_ptr<uint16_t[]> ramCopy;
  uint16_t regs[0x400] = {};
  Spu2Core cores[2];
  uint64_t sampleTime = 0;
  // Statistics counters.
  uint64_t konCount = 0;
  uint64_t voiceIrqCount = 0;
  uint64_t renderedVoiceSamples = 0;
  uint64_t steps = 0;
  Spu2OutputResampler resampler;
  DcState dcLeft;
  DcState dcRight;
  // The statistics line's snapshot.
  uint64_t statsInputs = 0;
  uint64_t statsOutputs = 0;
  uint64_t statsClock = 0;
  uint64_t statsSampleTime = 0;
  int32_t outputPeak = 0;
  int32_t inputPeak[2] = {};
  std::unique_ptr<WavFileWriter> wavDump;
  uint64_t wavFrames = 0;
  Spu2EngineTap tap;

 private:
  void replayEntry(const Spu2WriteEntry& entry);
  void publish();
  uint64_t clockNanoseconds() const;
};

}  // namespace velk::media
