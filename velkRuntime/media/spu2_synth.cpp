// The SPU2 engine: construction, the thread's loop (replay the stamped
// writes due, render up to the next one or the IOP time, publish), the
// per-sample mix of both cores and the output stage (DC filter, master
// volume, WAV dump, resampler into the output ring, tap).

#include "spu2_synth.h"

#include "host/audio_thread_priority.h"
#include "spu2_traces.h"
#include "wav_file.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace velk::media {
namespace {

// Process-wide engine settings (atomics: the options menu may change them at
// any time; the engine reads them once per sample).
std::atomic<int32_t> g_masterVolume{256};
std::atomic<bool> g_dcFilter{true};
std::atomic<uint64_t> g_silentSamples{(uint64_t{1} << 63) - 1};

// The dump of the engines of this process: the first writes the named file,
// each later one (after a device reset) a numbered file beside it.
std::atomic<uint32_t> g_dumpsOpened{0};

}  // namespace

void setSpu2MasterVolume(int32_t volume) { g_masterVolume.store(std::clamp(volume, 0, 256)); }
int32_t spu2MasterVolume() { return g_masterVolume.load(); }
void setSpu2DcFilter(bool on) { g_dcFilter.store(on); }
uint64_t spu2SilentSamples() { return g_silentSamples.load(std::memory_order_relaxed); }

int16_t spu2DcBlock(DcState& state, int32_t sample) {
  // A one-pole high-pass near 5 Hz: 1 - 2 pi 5 / 48000.
  constexpr double kPole = 0.9993455015305022;
  const double x = sample;
  const double y = x - state.previousIn + kPole * state.previousOut;
  state.previousIn = x;
  state.previousOut = y;
  return static_cast<int16_t>(clamp16(static_cast<int32_t>(std::round(std::clamp(y, -65536.0, 65536.0)))));
}

Spu2Synth::Spu2Synth(Spu2& device) : owner(device), ramCopy(std::make_unique<uint16_t[]>(kSpu2RamWords)) {
  std::memcpy(ramCopy.get(), owner.soundRam.get(), kSpu2RamWords * sizeof(uint16_t));
  resampler.target = 2048.0;
  resampler.ratio = 1.0;
  statsClock = clockNanoseconds();
  if (const char* path = std::getenv("VELK_SPU2_WAV")) {
    const uint32_t number = g_dumpsOpened.fetch_add(1) + 1;
    const std::string name = numberedPath(path, number);
    wavDump = WavFileWriter::open(name, 2, kSpu2SampleRate);
    if (wavDump && number > 1) std::fprintf(stderr, "[spu2] volcado WAV nuevo tras el reinicio: %s\n", name.c_str());
  }
}

Spu2Synth::~Spu2Synth() {
  if (wavDump) wavDump->close();
}

void Spu2Synth::copyRegisters(const uint16_t* deviceRegs) { std::memcpy(regs, deviceRegs, sizeof regs); }

uint64_t Spu2Synth::clockNanoseconds() const {
  if (owner.options.clock) return owner.options.clock();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

static_assert(kSpu2PassSamples % kMaxStep == 0, "a pass ends on a whole step");

void Spu2Synth::threadMain() {
  // On a loaded machine the fair scheduler makes a woken thread wait for the
  // running threads' slices, and the output ring drains meanwhile. The engine
  // can take real-time turns without holding a CPU: a pass renders at most
  // kSpu2PassSamples samples, and the thread sleeps after a pass that found
  // nothing to do or stopped at that cap. The rest costs a millisecond in
  // some 43 of sound, so an engine that is behind still gains on the IOP.
  // It runs at the lowest real-time level, a step below the audio device's
  // callback that it feeds; refused, it goes on as an ordinary thread.
  host::requestRealtimeTurns(0);
  while (!owner.stopRequested.load(std::memory_order_acquire)) {
    const Spu2Pass pass = runPass();
    if (pass == Spu2Pass::CaughtUp) continue;
    if (pass == Spu2Pass::Capped) owner.synthRests.fetch_add(1, std::memory_order_relaxed);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Spu2Synth::replayEntry(const Spu2WriteEntry& entry) {
  if (entry.registerIndex == kSpu2BlockEntry) {
    uint64_t staging = owner.stagingReadIndex.load(std::memory_order_relaxed);
    for (uint32_t j = 0; j < entry.blockWords; ++j)
      ramCopy[(entry.blockAddress + j) & kSpu2AddressMask] = owner.stagingRam[(staging + j) % kSpu2StagingWords];
    owner.stagingReadIndex.store(staging + entry.blockWords, std::memory_order_release);
    return;
  }
  const uint32_t index = entry.registerIndex & 0x3FF;
  regs[index] = entry.value;
  const uint32_t offset = index << 1;
  if (offset < kSpu2CoreVolumes) applyVoiceRegisterWrite(static_cast<int>(offset >> 10), offset & 0x3FF, entry.value);
}

Spu2Pass Spu2Synth::runPass() {
  const uint64_t target = owner.publishedIopCycle.load(std::memory_order_acquire) / kIopCyclesPerSample;
  bool worked = false;
  bool capped = false;
  uint64_t rendered = 0;
  for (;;) {
    uint64_t i = owner.queueReadIndex.load(std::memory_order_relaxed);
    const uint64_t end = owner.queueWriteIndex.load(std::memory_order_acquire);
    while (i < end) {
      const Spu2WriteEntry& entry = owner.writeQueue[i % kSpu2QueueSlots];
      if (sampleTime < entry.sampleTime) break;
      replayEntry(entry);
      ++i;
      owner.queueReadIndex.store(i, std::memory_order_release);
      worked = true;
    }
    if (sampleTime >= target) break;
    uint64_t stop = std::min(sampleTime + kMaxStep, target);
    if (i < end) stop = std::min(stop, std::max(owner.writeQueue[i % kSpu2QueueSlots].sampleTime, sampleTime + 1));
    // The cap cuts between steps, never inside one: the next pass takes up
    // the same steps, so where passes end does not change the sound.
    if (rendered + (stop - sampleTime) > kSpu2PassSamples) {
      capped = true;
      break;
    }
    rendered += stop - sampleTime;
    mixAndOutput(static_cast<uint32_t>(stop - sampleTime));
    worked = true;
  }
  if (worked) publish();
  reportStats(target);
  if (capped) return Spu2Pass::Capped;
  return worked ? Spu2Pass::CaughtUp : Spu2Pass::Idle;
}

void Spu2Synth::publish() {
  for (int c = 0; c < 2; ++c) {
    owner.publishedEndx[c].store(cores[c].endx, std::memory_order_relaxed);
    for (int v = 0; v < kSpu2Voices; ++v) {
      const Spu2Voice& voice = cores[c].voices[v];
      owner.publishedNax[c][v].store(voice.nax, std::memory_order_relaxed);
      owner.publishedEnvx[c][v].store(static_cast<uint32_t>(voice.envLevel), std::memory_order_relaxed);
      owner.publishedVolx[c][v].store(
          static_cast<uint16_t>(voice.outLeft) | (uint32_t{static_cast<uint16_t>(voice.outRight)} << 16),
          std::memory_order_relaxed);
    }
  }
}

void Spu2Synth::mixAndOutput(uint32_t n) {
  Spu2OutputRing& ring = *owner.options.ring;
  // The tap, when this step is the engine's to feed (no device yet, or one
  // that stopped calling back): the device never calls it meanwhile.
  tap.beginStep(ring, n);
  int32_t voices[2][4][kMaxStep] = {};  // dry left, dry right, wet left, wet right
  int16_t noise[kMaxStep];
  int16_t modulation[2][kMaxStep];
  int16_t mixed[2 * kMaxStep];
  int16_t rawInput[2 * kMaxStep];  // the dump's frames while it records a core's input

  for (int c = 0; c < 2; ++c) {
    Spu2Core& core = cores[c];
    if (voiceMask(c, kSpu2Non) != 0) {
      const uint16_t attr = reg(kSpu2CoreStride * c + kSpu2Attr);
      const int32_t step = ((attr >> 8) & 3) + 4;
      const int32_t shift = (attr >> 10) & 0xF;
      for (uint32_t i = 0; i < n; ++i) {
        core.noiseCounter -= step;
        if (core.noiseCounter < 0) {
          const uint32_t old = core.noiseLevel;
          const uint32_t feedback = 1u ^ ((old >> 15) & 1) ^ ((old >> 12) & 1) ^ ((old >> 11) & 1) ^ ((old >> 10) & 1);
          core.noiseLevel = ((old & 0x7FFF) << 1) | feedback;
          const int32_t inc = 0x20000 >> shift;
          core.noiseCounter += inc;
          if (core.noiseCounter < 0) core.noiseCounter += inc;
        }
        noise[i] = static_cast<int16_t>(core.noiseLevel);
      }
    }
    const uint32_t pmon = voiceMask(c, kSpu2Pmon);
    for (int v = 0; v < kSpu2Voices; ++v) {
      const bool nextModulated = v < kSpu2Voices - 1 && ((pmon >> (v + 1)) & 1);
      renderVoice(c, v, n, noise, modulation[(v + 1) & 1], modulation[v & 1], nextModulated, voices[c][0],
                  voices[c][1], voices[c][2], voices[c][3]);
    }
  }

  const Spu2Solo& solo = parseSpu2Solo();
  const int inputCore = spu2WavInputCore();
  const bool dcFilter = g_dcFilter.load(std::memory_order_relaxed);
  const int32_t masterVolume = g_masterVolume.load(std::memory_order_relaxed);
  uint64_t writePosition = ring.writeIndex.load(std::memory_order_relaxed);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t pos = static_cast<uint32_t>(sampleTime % 512);
    if (inputCore >= 0) {
      rawInput[2 * k] = static_cast<int16_t>(ramCopy[0x2000 + 0x400 * inputCore + pos]);
      rawInput[2 * k + 1] = static_cast<int16_t>(ramCopy[0x2200 + 0x400 * inputCore + pos]);
    }
    int32_t extL = 0, extR = 0, outL = 0, outR = 0;
    for (int c = 0; c < 2; ++c) {
      const uint32_t base = kSpu2CoreStride * static_cast<uint32_t>(c);
      const uint32_t volumes = kSpu2CoreVolumeStride * static_cast<uint32_t>(c);
      const uint16_t mmix = reg(base + kSpu2Mmix);
      int32_t inL = 0, inR = 0;
      if ((mmix & 0xF0) != 0 && solo.kind == Spu2Solo::Kind::None) {
        inL = sreg(kSpu2BvolL + volumes) * static_cast<int16_t>(ramCopy[0x2000 + 0x400 * c + pos]) >> 15;
        inR = sreg(kSpu2BvolR + volumes) * static_cast<int16_t>(ramCopy[0x2200 + 0x400 * c + pos]) >> 15;
        inputPeak[c] = std::max({inputPeak[c], std::abs(inL), std::abs(inR)});
      }
      const bool fromCore0 = c == 1;
      int32_t dryL = ((mmix & 0x800) ? voices[c][0][k] : 0) + ((mmix & 0x80) ? inL : 0) +
                     (fromCore0 && (mmix & 0x8) ? extL : 0);
      int32_t dryR = ((mmix & 0x400) ? voices[c][1][k] : 0) + ((mmix & 0x40) ? inR : 0) +
                     (fromCore0 && (mmix & 0x4) ? extR : 0);
      if (reg(base + kSpu2Attr) & 0x80) {
        const int32_t wetL = clamp16(((mmix & 0x200) ? voices[c][2][k] : 0) + ((mmix & 0x20) ? inL : 0) +
                                     (fromCore0 && (mmix & 0x2) ? extL : 0));
        const int32_t wetR = clamp16(((mmix & 0x100) ? voices[c][3][k] : 0) + ((mmix & 0x10) ? inR : 0) +
                                     (fromCore0 && (mmix & 0x1) ? extR : 0));
        int32_t reverbL = 0, reverbR = 0;
        processReverb(c, wetL, wetR, reverbL, reverbR);
        dryL += sreg(kSpu2EvolL + volumes) * reverbL >> 15;
        dryR += sreg(kSpu2EvolR + volumes) * reverbR >> 15;
      }
      const int32_t left = clamp16(clamp16(dryL) * sweptVolume(cores[c].mvolLeft, reg(kSpu2MvolL + volumes)) >> 15);
      const int32_t right = clamp16(clamp16(dryR) * sweptVolume(cores[c].mvolRight, reg(kSpu2MvolR + volumes)) >> 15);
      if (c == 0) {
        extL = left * sreg(kSpu2AvolL + kSpu2CoreVolumeStride) >> 15;
        extR = right * sreg(kSpu2AvolR + kSpu2CoreVolumeStride) >> 15;
      } else {
        outL = left;
        outR = right;
      }
    }

    outputPeak = std::max({outputPeak, std::abs(outL), std::abs(outR)});
    if (std::max(std::abs(outL), std::abs(outR)) > 16) g_silentSamples.store(0, std::memory_order_relaxed);
    else g_silentSamples.fetch_add(1, std::memory_order_relaxed);
    if (dcFilter) {
      outL = spu2DcBlock(dcLeft, outL);
      outR = spu2DcBlock(dcRight, outR);
    }
    outL = clamp16(outL * masterVolume >> 8);
    outR = clamp16(outR * masterVolume >> 8);
    mixed[2 * k] = static_cast<int16_t>(outL);
    mixed[2 * k + 1] = static_cast<int16_t>(outR);

    const uint64_t overflowsBefore = resampler.overflows;
    const uint64_t fill =
        resampler.output(static_cast<int16_t>(outL), static_cast<int16_t>(outR), tap, ring, writePosition);
    if (resampler.overflows != overflowsBefore && (overflowsBefore < 10 || overflowsBefore % 100 == 0))
      std::fprintf(stderr, "[spu2] desborde %llu del anillo (%.0fms): fundido y salto hasta %.0fms\n",
                   static_cast<unsigned long long>(resampler.overflows), static_cast<double>(fill) / 48.0,
                   resampler.target / 48.0);
    ++sampleTime;
  }
  if (wavDump) {
    wavDump->append(inputCore >= 0 ? rawInput : mixed, n);
    wavFrames += n;
  }
  if (owner.options.mixProbe) owner.options.mixProbe(mixed, n);
  ++steps;
  tap.endStep(ring, writePosition);
  owner.synthSampleTime.store(sampleTime, std::memory_order_relaxed);
}

}  // namespace velk::media
