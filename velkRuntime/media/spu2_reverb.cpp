// The SPU2 reverb of one core. It runs on every sample while ATTR bit 7 is
// set and computes at half rate: the even sample only remembers its input,
// the odd one averages the two inputs, runs the network once and both
// samples output the average of the last two results.
//
// The network lives in the core's work area of sound RAM (ESA up to EEA's
// 64 Ki-word page end), addressed relative to a position that advances by one
// word per run: same-side and cross reflections through an IIR filter, four
// comb taps, then two all-pass stages. Only what goes back to sound RAM and
// the outputs are clamped; the sums between the stages are not.

#include "spu2_synth.h"

#include "spu2_traces.h"

#include <algorithm>

namespace velk::media {
namespace {

// Reverb address registers (byte offsets, core 0; core 1 at +0x400), each a
// high/low pair, and the coefficients (core 1 at +0x28).
enum ReverbAddress : uint32_t {
  kApfOffset1 = 0x2E4,
  kApfOffset2 = 0x2E8,
  kSameDstL = 0x2EC,
  kSameDstR = 0x2F0,
  kComb1L = 0x2F4,
  kComb1R = 0x2F8,
  kComb2L = 0x2FC,
  kComb2R = 0x300,
  kSameSrcL = 0x304,
  kSameSrcR = 0x308,
  kDiffDstL = 0x30C,
  kDiffDstR = 0x310,
  kComb3L = 0x314,
  kComb3R = 0x318,
  kComb4L = 0x31C,
  kComb4R = 0x320,
  kDiffSrcL = 0x324,
  kDiffSrcR = 0x328,
  kApf1L = 0x32C,
  kApf1R = 0x330,
  kApf2L = 0x334,
  kApf2R = 0x338,
};
enum ReverbCoefficient : uint32_t {
  kVIir = 0x774,
  kVComb1 = 0x776,
  kVComb2 = 0x778,
  kVComb3 = 0x77A,
  kVComb4 = 0x77C,
  kVWall = 0x77E,
  kVApf1 = 0x780,
  kVApf2 = 0x782,
  kVInL = 0x784,
  kVInR = 0x786,
};

}  // namespace

void Spu2Synth::processReverb(int c, int32_t wetLeft, int32_t wetRight, int32_t& outLeft, int32_t& outRight) {
  Spu2Core& core = cores[c];
  if (!core.reverbOddSample) {
    core.reverbInLeft = wetLeft;
    core.reverbInRight = wetRight;
    core.reverbOddSample = true;
    outLeft = (core.reverbPrevLeft + core.reverbOutLeft) >> 1;
    outRight = (core.reverbPrevRight + core.reverbOutRight) >> 1;
    return;
  }
  int64_t inL = (core.reverbInLeft + wetLeft) >> 1;
  int64_t inR = (core.reverbInRight + wetRight) >> 1;
  core.reverbOddSample = false;

  const uint32_t base = kSpu2CoreStride * static_cast<uint32_t>(c);
  const uint32_t coefficients = kSpu2CoreVolumeStride * static_cast<uint32_t>(c);
  const uint32_t start = spu2Address(reg(base + kSpu2EsaHigh), reg(base + kSpu2EsaLow));
  const uint32_t end = (uint32_t{reg(base + kSpu2Eea) & 0xFu} << 16) | 0xFFFF;
  if (voiceTraceConfig().core >= 0 && (core.tracedAreaStart != start || core.tracedAreaEnd != end)) {
    core.tracedAreaStart = start;
    core.tracedAreaEnd = end;
    spu2VoiceLine("hilo s=%llu reverb nucleo=%d area=%x-%x", static_cast<unsigned long long>(sampleTime), c, start,
                  end);
  }
  if (end <= start + 32) {
    outLeft = outRight = 0;
    return;
  }
  const uint32_t size = end - start + 1;
  if (static_cast<uint32_t>(core.reverbPos) >= size) core.reverbPos = 0;
  const uint32_t pos = static_cast<uint32_t>(core.reverbPos);
  auto address = [&](uint32_t offset) { return spu2Address(reg(base + offset), reg(base + offset + 2)); };
  // Offsets taken modulo the area's size; the registers nearly always lie
  // inside it, so the division is done only when one does not.
  auto reduce = [size](uint32_t offset) { return offset < size ? offset : offset % size; };
  auto word = [&](uint32_t offset) -> uint16_t& {
    uint32_t index = pos + reduce(offset);
    if (index >= size) index -= size;
    return ramCopy[(index + start) & kSpu2AddressMask];
  };
  auto at = [&](uint32_t offset) -> int64_t { return static_cast<int16_t>(word(offset)); };
  auto before = [&](uint32_t x, uint32_t y) {
    const uint32_t a = reduce(x), b = reduce(y);
    return a >= b ? a - b : a + size - b;
  };
  auto store = [&](uint32_t offset, int64_t value) {
    word(offset) = static_cast<uint16_t>(std::clamp<int64_t>(value, -32768, 32767));
  };
  auto coefficient = [&](uint32_t offset) -> int64_t { return sreg(offset + coefficients); };

  const uint32_t sameDstL = address(kSameDstL), sameDstR = address(kSameDstR);
  const uint32_t diffDstL = address(kDiffDstL), diffDstR = address(kDiffDstR);
  const int64_t sameL1 = at(before(sameDstL, 1)), sameR1 = at(before(sameDstR, 1));
  const int64_t diffL1 = at(before(diffDstL, 1)), diffR1 = at(before(diffDstR, 1));
  inL = inL * coefficient(kVInL) >> 15;
  inR = inR * coefficient(kVInR) >> 15;
  const int64_t iir = coefficient(kVIir), wall = coefficient(kVWall);
  store(sameDstL, sameL1 + (iir * ((wall * at(address(kSameSrcL)) >> 15) + inL - sameL1) >> 15));
  store(sameDstR, sameR1 + (iir * ((wall * at(address(kSameSrcR)) >> 15) + inR - sameR1) >> 15));
  store(diffDstL, diffL1 + (iir * ((wall * at(address(kDiffSrcR)) >> 15) + inL - diffL1) >> 15));
  store(diffDstR, diffR1 + (iir * ((wall * at(address(kDiffSrcL)) >> 15) + inR - diffR1) >> 15));

  const int64_t comb1 = coefficient(kVComb1), comb2 = coefficient(kVComb2), comb3 = coefficient(kVComb3),
                comb4 = coefficient(kVComb4), apf1 = coefficient(kVApf1), apf2 = coefficient(kVApf2);
  const int64_t combR = comb1 * at(address(kComb1R)) + comb2 * at(address(kComb2R)) + comb3 * at(address(kComb3R)) +
                        comb4 * at(address(kComb4R));
  const uint32_t apfOffset1 = address(kApfOffset1), apfOffset2 = address(kApfOffset2);
  const int64_t p1L = at(before(address(kApf1L), apfOffset1));
  const int64_t aL = ((comb1 * at(address(kComb1L)) + comb2 * at(address(kComb2L)) + comb3 * at(address(kComb3L)) +
                       comb4 * at(address(kComb4L))) >>
                      15) -
                     (apf1 * p1L >> 15);
  store(address(kApf1L), aL);
  const int64_t p1R = at(before(address(kApf1R), apfOffset1));
  const int64_t aR = (combR >> 15) - (apf1 * p1R >> 15);
  store(address(kApf1R), aR);
  const int64_t p2L = at(before(address(kApf2L), apfOffset2));
  const int64_t bL = p1L + (apf1 * aL >> 15) - (apf2 * p2L >> 15);
  store(address(kApf2L), bL);
  const int64_t p2R = at(before(address(kApf2R), apfOffset2));
  const int64_t bR = p1R + (apf1 * aR >> 15) - (apf2 * p2R >> 15);
  store(address(kApf2R), bR);

  core.reverbPrevLeft = core.reverbOutLeft;
  core.reverbPrevRight = core.reverbOutRight;
  core.reverbOutLeft = static_cast<int32_t>(std::clamp<int64_t>(p2L + (apf2 * bL >> 15), -32768, 32767));
  core.reverbOutRight = static_cast<int32_t>(std::clamp<int64_t>(p2R + (apf2 * bR >> 15), -32768, 32767));
  core.reverbPos = static_cast<int32_t>((pos + 1) % size);
  outLeft = (core.reverbPrevLeft + core.reverbOutLeft) >> 1;
  outRight = (core.reverbPrevRight + core.reverbOutRight) >> 1;
}

}  // namespace velk::media
