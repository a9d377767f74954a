// SPU2 voices: what replayed register writes do to a voice, the per-sample
// rendering (block fetch and PS-ADPCM decoding, pitch stepping with pitch
// modulation, gaussian interpolation, ADSR envelope, swept volumes, mixing),
// and the end-of-block rules (ENDX, loop, key off by a loop end).
//
// A voice that cannot be heard for a call (off, no mix bit and no volume,
// excluded by the solo filter) still walks through sound RAM at its pitch,
// runs its envelope, sets ENDX and hits IRQA exactly like an audible one; it
// only skips decoding, interpolation and mixing. Registers are read once per
// call (at most 64 samples), never per sample.

#include "spu2_synth.h"

#include "spu2_traces.h"

#include "core/neighbour_services.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velk::media {
namespace {

// PS-ADPCM prediction filters in 1/64: filters 5-7 predict nothing.
constexpr int32_t kAdpcmFilters[8][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}, {0, 0}, {0, 0}, {0, 0}};

// Byte offsets into the register file, 16 bytes per voice: volumes at +0 and +2, pitch at +4, ADSR
// at +6 and +8.
constexpr uint32_t voiceBase(int core, int v) { return kSpu2CoreStride * static_cast<uint32_t>(core) + 16u * v; }
// Three address pairs per voice, high half first: start at +0, loop start at +4, current block at
// +8.
constexpr uint32_t voiceAddressBase(int core, int v) {
  return kSpu2CoreStride * static_cast<uint32_t>(core) + kSpu2VoiceAddresses + 12u * v;
}

}  // namespace

// A step is taken when the counter is 0 or 1, and the counter is then reloaded with the ticks
// until the next. Shifts above 11 make steps rarer, shifts below 11 make them larger: with step 7,
// shift 13 adds 7 every 4 ticks and shift 9 adds 28 every tick.
void envelopeStep(int32_t& level, uint32_t& counter, bool exponential, bool decreasing, int32_t shift, int32_t step) {
  if (counter > 1) {
    --counter;
    return;
  }
  uint32_t cycles = 1u << std::max(0, shift - 11);
  int32_t delta = step * (1 << std::max(0, 11 - shift));
  if (exponential) {
    // The fall shrinks with the level: -8 at 0x4000 becomes -4. The shift rounds towards minus
    // infinity, so even level 1 still drops by 1 and the fall does reach 0. A rising exponential
    // instead runs four times slower above 0x6000.
    if (decreasing) delta = delta * level >> 15;
    else if (level > 0x6000) cycles *= 4;
  }
  // The envelope phases rely on these exact limits to notice that an attack or a release has
  // finished.
  level = std::clamp(level + delta, 0, 0x7FFF);
  counter = cycles;
}

int32_t sweptVolume(SweptVolume& volume, uint16_t r) {
  if ((r & 0x8000) == 0) {
    // Bit 14 ends up as the sign: 0x3FFF gives 0x7FFE, 0x4000 gives -32768. The stored level is
    // also where a later sweep starts from.
    volume.level = static_cast<int16_t>(static_cast<uint16_t>(r << 1));
    return volume.level;
  }
  // The sweep works on the magnitude; bit 12 puts the sign back afterwards.
  int32_t x = std::abs(volume.level);
  const bool decreasing = (r & 0x2000) != 0;
  // Rising steps run from 7 down to 4 and falling ones from -8 to -5, so low bits of 1 mean 6 or
  // -7.
  const int32_t step = decreasing ? static_cast<int32_t>(r & 3) - 8 : 7 - static_cast<int32_t>(r & 3);
  envelopeStep(x, volume.counter, (r & 0x4000) != 0, decreasing, (r >> 2) & 0x1F, step);
  volume.level = (r & 0x1000) ? -x : x;
  return volume.level;
}

const Spu2Solo& parseSpu2Solo() {
  static const Spu2Solo solo = [] {
    Spu2Solo parsed;
    const char* text = std::getenv("VELK_SPU2_SOLO");
    if (!text) return parsed;
    unsigned address = 0;
    int core = 0, voice = 0;
    // Without the literal "ssa=" this scan converts nothing and the "core:voice" form is tried;
    // text that fits neither leaves the filter off.
    if (std::sscanf(text, "ssa=%x", &address) == 1) {
      parsed.kind = Spu2Solo::Kind::Address;
      parsed.address = address & kSpu2AddressMask;
    } else if (std::sscanf(text, "%d:%d", &core, &voice) == 2 && core >= 0) {
      parsed.kind = Spu2Solo::Kind::Voice;
      parsed.core = core;
      parsed.voice = voice;
    }
    return parsed;
  }();
  return solo;
}

// The offset is relative to the core. Address cases read both halves from regs, not from value, so
// regs must already hold the new value when this is called.
void Spu2Synth::applyVoiceRegisterWrite(int core, uint32_t offset, uint16_t value) {
  Spu2Core& state = cores[core];
  switch (offset) {
    case kSpu2Kon:
    case kSpu2Kon + 2: {
      const uint32_t voices = offset == kSpu2Kon ? value : uint32_t{value} << 16;
      for (int v = 0; v < kSpu2Voices; ++v) {
        if (((voices >> v) & 1) == 0) continue;
        Spu2Voice& voice = state.voices[v];
        const uint32_t a = voiceAddressBase(core, v);
        // Blocks are 8 words long, so the start address is rounded down to one. The loop start is
        // left alone; a block with the loop-start flag sets it in readBlock.
        voice.nax = spu2Address(reg(a), reg(a + 2)) & ~7u;
        voice.pitchCounter = 0;
        voice.blockSample = 0;
        // The first block must not predict from the previous sound's samples, nor the interpolator
        // blend them in.
        voice.adpcmPrev1 = voice.adpcmPrev2 = 0;
        std::fill(std::begin(voice.history), std::end(voice.history), int16_t{0});
        voice.envLevel = 0;
        voice.envCounter = 0;
        voice.blockValid = false;
        // The block is not read here but at the voice's next rendered sample, so its IRQA check
        // happens at that time.
        voice.startPending = true;
        voice.adsrPhase = kPhaseAttack;
        state.endx &= ~(1u << v);
        ++konCount;
        if (voiceTraced(core, v))
          spu2VoiceLine("hilo s=%llu KON nax=%x lsa=%x", static_cast<unsigned long long>(sampleTime), voice.nax,
                        voice.lsa);
      }
      break;
    }
    case kSpu2Koff:
    case kSpu2Koff + 2: {
      const uint32_t voices = offset == kSpu2Koff ? value : uint32_t{value} << 16;
      for (int v = 0; v < kSpu2Voices; ++v) {
        Spu2Voice& voice = state.voices[v];
        // A voice that is off stays off; putting it into release would start its envelope phases
        // again.
        if (((voices >> v) & 1) == 0 || voice.adsrPhase == kPhaseOff) continue;
        if (voiceTraced(core, v))
          spu2VoiceLine("hilo s=%llu KOFF fase=%u nivel=%d nax=%x", static_cast<unsigned long long>(sampleTime),
                        voice.adsrPhase, voice.envLevel, voice.nax);
        voice.adsrPhase = kPhaseRelease;
        // With the counter at 0 the release takes its first step on the next tick instead of
        // waiting out the old phase's interval.
        voice.envCounter = 0;
      }
      break;
    }
    case kSpu2Endx:
      // Any write clears this half of ENDX, whatever the value.
      state.endx &= 0xFF'0000;
      break;
    case kSpu2Endx + 2:
      state.endx &= 0x00'FFFF;
      break;
    case kSpu2EsaHigh:
    case kSpu2EsaLow:
    case kSpu2Eea:
      state.reverbPos = 0;
      break;
    default:
      // An offset 42 bytes past the base is voice 3, field 6, the low half of its loop start.
      // Fields 0 and 2 need no action, since key-on reads the start address from regs.
      if (offset >= kSpu2VoiceAddresses && offset < kSpu2EsaHigh) {
        const int v = static_cast<int>((offset - kSpu2VoiceAddresses) / 12);
        const uint32_t field = (offset - kSpu2VoiceAddresses) % 12;
        const uint32_t a = voiceAddressBase(core, v);
        Spu2Voice& voice = state.voices[v];
        if (field == 4 || field == 6) {
          voice.lsa = spu2Address(reg(a + 4), reg(a + 6)) & ~7u;
        } else if (field == 8 || field == 10) {
          voice.nax = spu2Address(reg(a + 8), reg(a + 10)) & ~7u;
          // Moving the current block makes the next rendered sample fetch from there; envelope,
          // pitch position and interpolator history carry on.
          voice.startPending = true;
          voice.blockSample = 0;
        }
      }
      break;
  }
}

// Enters the block at nax: takes its flags, checks both cores' IRQA and, if decode is set, fills
// decoded with 28 samples.
void Spu2Synth::readBlock(int core, int v, bool decode) {
  Spu2Voice& voice = cores[core].voices[v];
  const uint32_t a = voice.nax & 0xF'FFF8;
  const uint16_t header = ramCopy[a];
  voice.blockFlags = static_cast<uint8_t>(header >> 8);
  // Done on entry, before the block's end is handled, so a single block with both start and end
  // flags loops onto itself.
  if (voice.blockFlags & 4) voice.lsa = a;
  // A voice of either core can hit either core's interrupt address, so both are compared.
  for (int c = 0; c < 2; ++c) {
    const uint32_t base = kSpu2CoreStride * static_cast<uint32_t>(c);
    if ((reg(base + kSpu2Attr) & 0x40) == 0) continue;
    const uint32_t irqa = spu2Address(reg(base + kSpu2IrqaHigh), reg(base + kSpu2IrqaLow));
    // The masked difference is below 8 only for an address inside this block: for a = 0x5000,
    // 0x5007 hits, 0x5008 does not, and 0x4FFF wraps to a large number.
    if (((irqa - a) & kSpu2AddressMask) < 8) {
      owner.voiceIrqQueueIndex[c].store(owner.queueReadIndex.load(std::memory_order_relaxed),
                                        std::memory_order_relaxed);
      // The release order makes the queue index stored just before visible to a reader that sees
      // the flag with acquire.
      owner.voiceIrqFlags.fetch_or(1u << c, std::memory_order_release);
      ++voiceIrqCount;
    }
  }
  if (voice.blockFlags != 0 && voice.adsrPhase != kPhaseOff && voiceTraced(core, v))
    spu2VoiceLine("hilo s=%llu bloque %x flags=%x lsa=%x fase=%u", static_cast<unsigned long long>(sampleTime), a,
                  voice.blockFlags, voice.lsa, voice.adsrPhase);
  if (!decode) {
    // A voice that becomes audible in mid-block is fed zeros until the next block is decoded,
    // rather than stale samples.
    voice.blockValid = false;
    return;
  }
  int32_t shift = header & 0xF;
  // Shifts 13 to 15 decode as 9.
  if (shift > 12) shift = 9;
  const int32_t k0 = kAdpcmFilters[(header >> 4) & 7][0];
  const int32_t k1 = kAdpcmFilters[(header >> 4) & 7][1];
  int32_t prev1 = voice.adpcmPrev1, prev2 = voice.adpcmPrev2;
  int out = 0;
  for (uint32_t w = 1; w <= 7; ++w) {
    const uint16_t word = ramCopy[(a + w) & kSpu2AddressMask];
    for (int nibble = 0; nibble < 4; ++nibble) {
      // The lowest nibble comes first. It is moved to the top of a 16-bit word so that the right
      // shift extends its sign: nibble 0xF with shift 4 is -4096 >> 4 = -256.
      const int32_t d = static_cast<int16_t>(static_cast<uint16_t>(((word >> (4 * nibble)) & 0xF) << 12)) >> shift;
      // Adding 32 rounds the prediction, which is in 1/64 units. The clamped result, not the raw
      // sum, feeds the next prediction.
      const int32_t sample = clamp16(d + ((prev1 * k0 + prev2 * k1 + 32) >> 6));
      prev2 = prev1;
      prev1 = sample;
      voice.decoded[out++] = static_cast<int16_t>(sample);
    }
  }
  // The prediction runs on into the next block, also across a loop; only key-on resets it.
  voice.adpcmPrev1 = prev1;
  voice.adpcmPrev2 = prev2;
  voice.blockValid = true;
}

// Adds the voice's n samples to the dry and wet sums, so the caller must have initialised them.
// thisMod is written only when nextModulated is set.
void Spu2Synth::renderVoice(int core, int v, uint32_t n, const int16_t* __restrict noise,
                            const int16_t* __restrict prevMod, int16_t* __restrict thisMod, bool nextModulated,
                            int32_t* __restrict dryLeft, int32_t* __restrict dryRight, int32_t* __restrict wetLeft,
                            int32_t* __restrict wetRight) {
  Spu2Voice& voice = cores[core].voices[v];
  const uint32_t base = voiceBase(core, v);
  const uint16_t volL = reg(base), volR = reg(base + 2);
  // 0x1000 plays one source sample per output sample; the limit keeps the rate just under four.
  const uint32_t pitch = std::min<uint32_t>(reg(base + 4), 0x3FFF);
  const uint16_t adsr1 = reg(base + 6), adsr2 = reg(base + 8);
  const uint32_t bit = 1u << v;
  // Voice 0 has no voice before it to be modulated by.
  const bool modulated = v > 0 && (voiceMask(core, kSpu2Pmon) & bit);
  const bool useNoise = (voiceMask(core, kSpu2Non) & bit) != 0;
  const bool mixL = (voiceMask(core, kSpu2VmixL) & bit) != 0, mixR = (voiceMask(core, kSpu2VmixR) & bit) != 0;
  const bool mixEL = (voiceMask(core, kSpu2VmixEL) & bit) != 0, mixER = (voiceMask(core, kSpu2VmixER) & bit) != 0;
  const int32_t experiment = abExperimentMode.load(std::memory_order_relaxed);

  bool audible = false;
  if (voice.adsrPhase != kPhaseOff && experiment != 105) {
    const Spu2Solo& solo = parseSpu2Solo();
    bool excluded = false;
    if (solo.kind == Spu2Solo::Kind::Address) {
      const uint32_t a = voiceAddressBase(core, v);
      excluded = spu2Address(reg(a), reg(a + 2)) != solo.address;
    } else if (solo.kind == Spu2Solo::Kind::Voice) {
      excluded = solo.core != core || solo.voice != v;
    }
    // A voice that modulates the next one is computed even if it is not mixed anywhere, because
    // its samples still steer that pitch.
    audible = !excluded && (nextModulated || ((mixL || mixR || mixEL || mixER) && (volL != 0 || volR != 0)));
  }
  const bool cubic = experiment == 108;
  const int16_t* g = spu2GaussianTable();

  // The envelope of the phase the voice is in, one tick. Between its steps a
  // tick only counts down (every phase starts with its counter at 0, so the
  // checks after a step never depend on a tick that only counted).
  auto envelopeTick = [&] {
    if (voice.envCounter > 1) {
      --voice.envCounter;
      return;
    }
    switch (voice.adsrPhase) {
      case kPhaseAttack: {
        const int32_t rate = (adsr1 >> 8) & 0x7F;
        // The upper five bits of the rate are the shift and the lower two pick the step: rate 45
        // gives shift 11 and step 6.
        envelopeStep(voice.envLevel, voice.envCounter, (adsr1 & 0x8000) != 0, false, rate >> 2, 7 - (rate & 3));
        if (voice.envLevel >= 0x7FFF) {
          voice.adsrPhase = kPhaseDecay;
          voice.envCounter = 0;
        }
        break;
      }
      case kPhaseDecay: {
        envelopeStep(voice.envLevel, voice.envCounter, true, true, (adsr1 >> 4) & 0xF, -8);
        // Sustain levels are multiples of 0x800: 3 gives 0x2000, and 15 would give 0x8000, so it
        // is limited to the envelope's maximum.
        const int32_t sustain = std::min(((adsr1 & 0xF) + 1) << 11, 0x7FFF);
        if (voice.envLevel <= sustain) {
          voice.adsrPhase = kPhaseSustain;
          voice.envCounter = 0;
        }
        break;
      }
      case kPhaseSustain: {
        // This phase has no target level; it lasts until key-off, a new key-on or a loop end
        // without repeat.
        const int32_t rate = (adsr2 >> 6) & 0x7F;
        const bool decreasing = (adsr2 & 0x4000) != 0;
        envelopeStep(voice.envLevel, voice.envCounter, (adsr2 & 0x8000) != 0, decreasing, rate >> 2,
                     decreasing ? (rate & 3) - 8 : 7 - (rate & 3));
        break;
      }
      case kPhaseRelease:
        envelopeStep(voice.envLevel, voice.envCounter, (adsr2 & 0x20) != 0, true, adsr2 & 0x1F, -8);
        if (voice.envLevel <= 0) {
          voice.envLevel = 0;
          voice.adsrPhase = kPhaseOff;
          if (voiceTraced(core, v))
            spu2VoiceLine("hilo s=%llu fin del release nax=%x", static_cast<unsigned long long>(sampleTime),
                          voice.nax);
        }
        break;
      default:
        break;
    }
  };

  // A fixed volume (bit 15 clear) is the same for every sample of the call.
  const bool sweepLeft = (volL & 0x8000) != 0, sweepRight = (volR & 0x8000) != 0;
  const int32_t fixedLeft = sweepLeft ? 0 : sweptVolume(voice.volLeft, volL);
  const int32_t fixedRight = sweepRight ? 0 : sweptVolume(voice.volRight, volR);

  for (uint32_t i = 0; i < n; ++i) {
    if (voice.startPending) {
      voice.startPending = false;
      voice.blockSample = 0;
      readBlock(core, v, audible);
    }
    int32_t m = 0;
    if (audible) {
      int32_t x;
      if (useNoise) {
        // Noise replaces only the sound; the walk through sound RAM below continues, so ENDX and
        // IRQA still occur.
        x = noise[i];
      } else {
        const int32_t h0 = voice.history[0], h1 = voice.history[1], h2 = voice.history[2], h3 = voice.history[3];
        if (cubic) {
          const float t = static_cast<float>(voice.pitchCounter & 0xFFF) / 4096.0f;
          // The curve runs from h1 at t = 0 to h2 at t = 1 and can overshoot between them, hence
          // the clamp below.
          const float y = ((2.0f * h0 - 5.0f * h1 + 4.0f * h2 - h3 + (3.0f * (h1 - h2) + h3 - h0) * t) * t +
                           static_cast<float>(h2 - h0)) *
                              (t / 2.0f) +
                          static_cast<float>(h1);
          x = static_cast<int32_t>(y);
        } else {
          // The top 8 of the 12 fraction bits choose among 256 positions: halfway, at 0x800, k is
          // 128 and the weights are entries 127, 383, 384 and 128.
          const uint32_t k = (voice.pitchCounter >> 4) & 0xFF;
          x = (g[0xFF - k] * h0 >> 15) + (g[0x1FF - k] * h1 >> 15) + (g[0x100 + k] * h2 >> 15) + (g[k] * h3 >> 15);
        }
        x = clamp16(x);
      }
      envelopeTick();
      const int32_t s = x * voice.envLevel >> 15;
      const int32_t left = (sweepLeft ? sweptVolume(voice.volLeft, volL) : fixedLeft) * s >> 15;
      const int32_t right = (sweepRight ? sweptVolume(voice.volRight, volR) : fixedRight) * s >> 15;
      voice.outLeft = static_cast<int16_t>(left);
      voice.outRight = static_cast<int16_t>(right);
      if (mixL) dryLeft[i] += left;
      if (mixR) dryRight[i] += right;
      if (mixEL) wetLeft[i] += left;
      if (mixER) wetRight[i] += right;
      ++renderedVoiceSamples;
      // The modulation signal is taken after the envelope but before the volumes.
      m = s;
    } else {
      envelopeTick();
      voice.outLeft = voice.outRight = 0;
    }
    if (nextModulated) thisMod[i] = static_cast<int16_t>(m);
    uint32_t step = pitch;
    // The previous voice's sample scales the pitch from 0 to almost 2: 0 leaves it unchanged,
    // 0x4000 turns 0x1000 into 0x1800, and -0x8000 stops the voice for this sample.
    if (modulated) step = static_cast<uint16_t>(((static_cast<int32_t>(prevMod[i]) + 0x8000) * pitch) >> 15);
    voice.pitchCounter += std::min<uint32_t>(step, 0x3FFF);
    // One step can pass up to four source samples, and each must go through the history. From
    // 0x900, a step of 0x1800 gives 0x2100: two samples and a remainder of 0x100.
    while (voice.pitchCounter >= 0x1000) {
      voice.pitchCounter -= 0x1000;
      voice.history[0] = voice.history[1];
      voice.history[1] = voice.history[2];
      voice.history[2] = voice.history[3];
      voice.history[3] = voice.blockValid ? voice.decoded[voice.blockSample] : 0;
      if (++voice.blockSample < 28) continue;
      // End of the block.
      if (voice.blockFlags & 1) {
        // ENDX is set at every loop end, repeating or not, and the walk always goes on from the
        // loop start.
        cores[core].endx |= bit;
        voice.nax = voice.lsa;
        if ((voice.blockFlags & 2) == 0) {
          voice.adsrPhase = kPhaseOff;
          // audible stays as it was for the rest of the call, so the zero level is what silences
          // the remaining samples.
          voice.envLevel = 0;
        }
        if (voiceTraced(core, v) && (voice.adsrPhase != kPhaseOff || (voice.blockFlags & 2) == 0))
          spu2VoiceLine("hilo s=%llu fin de bloque flags=%x -> nax=%x fase=%u",
                        static_cast<unsigned long long>(sampleTime), voice.blockFlags, voice.nax, voice.adsrPhase);
      } else {
        voice.nax = (voice.nax + 8) & kSpu2AddressMask;
      }
      voice.blockSample = 0;
      // The next block is entered at once, in the sample that used up the last one, so its flags
      // and IRQA hit take effect here and decoded is ready for the loop's next pass.
      readBlock(core, v, audible);
    }
  }
}

}  // namespace velk::media
