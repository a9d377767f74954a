#pragma once
// A stepped SPU2 on a private output ring with an IOP clock of the test's
// own: writes are stamped with that clock, and `advanceTo` renders up to it,
// keeping every mixed frame (after the master volume, as the WAV dump gets
// them) indexed by sample time from the engine's first sample. The
// statistics line's steady clock is `clockNs`, which only the test moves.

#include <velkRuntime/media/spu2.h>
#include <velkRuntime/media/spu2_output.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace spu2_test {

using namespace velk::media;

// PS-ADPCM block: the header word (shift, filter, flags) and 28 nibbles.
inline std::vector<uint16_t> adpcmBlock(const int8_t (&nibbles)[28], uint8_t shift, uint8_t filter, uint8_t flags) {
  std::vector<uint16_t> words(8);
  words[0] = static_cast<uint16_t>((flags << 8) | (filter << 4) | shift);
  for (int i = 0; i < 28; ++i)
    words[1 + i / 4] |= static_cast<uint16_t>((nibbles[i] & 0xF) << (4 * (i % 4)));
  return words;
}

// A square wave, 14 samples at +7 << 12 >> shift then 14 at -7: one period per block.
inline std::vector<uint16_t> squareBlock(uint8_t flags, uint8_t shift = 0) {
  int8_t nibbles[28];
  for (int i = 0; i < 28; ++i) nibbles[i] = i < 14 ? 7 : -7;
  return adpcmBlock(nibbles, shift, 0, flags);
}

// A constant block: every sample nibble << 12 >> shift (filter 0).
inline std::vector<uint16_t> constantBlock(int8_t nibble, uint8_t flags, uint8_t shift = 0) {
  int8_t nibbles[28];
  for (int8_t& n : nibbles) n = nibble;
  return adpcmBlock(nibbles, shift, 0, flags);
}

struct Spu2Fixture {
  uint64_t cycles = 0;
  Spu2OutputRing ring;
  std::vector<int16_t> left, right;  // by sample time
  uint64_t clockNs = 0;  // the statistics line's clock, nanoseconds
  std::unique_ptr<Spu2> spu;

  Spu2Fixture() {
    setSpu2DcFilter(false);
    Spu2Options options;
    options.engine = Spu2Engine::Stepped;
    options.ring = &ring;
    options.mixProbe = [this](const int16_t* frames, uint32_t count) {
      for (uint32_t i = 0; i < count; ++i) {
        left.push_back(frames[2 * i]);
        right.push_back(frames[2 * i + 1]);
      }
    };
    options.clock = [this] { return clockNs; };
    spu = std::make_unique<Spu2>(std::move(options));
    spu->iopCycles = &cycles;
  }
  ~Spu2Fixture() { setSpu2DcFilter(true); }

  void write(uint32_t offset, uint16_t value) { spu->writeRegister(0x1F90'0000 + offset, value); }
  uint16_t read(uint32_t offset) { return spu->readRegister(0x1F90'0000 + offset); }
  void write32(uint32_t offset, uint32_t value) {
    write(offset, static_cast<uint16_t>(value >> 16));
    write(offset + 2, static_cast<uint16_t>(value));
  }
  // An address register pair (high word first) of a core.
  void address(int core, uint32_t offset, uint32_t value) { write32(0x400 * core + offset, value); }

  // Moves the IOP clock to `sample` and lets the engine catch up.
  void advanceTo(uint64_t sample) {
    cycles = sample * kIopCyclesPerSample;
    spu->readRegister(0x1F90'07C2);  // any access publishes the IOP time
    while (spu->runSynthesisPass()) {
    }
  }
  void advance(uint64_t samples) { advanceTo(cycles / kIopCyclesPerSample + samples); }

  // Sound RAM words sent the way the IOP sends them: DMA channel 4 (core 0)
  // from IOP RAM at TSA.
  void dmaWords(uint32_t tsa, const std::vector<uint16_t>& words, int core = 0) {
    write32(0x400 * core + kSpu2TsaHigh, tsa);
    std::vector<uint8_t> iop(words.size() * 2 + 64);
    for (size_t i = 0; i < words.size(); ++i) {
      iop[32 + 2 * i] = static_cast<uint8_t>(words[i]);
      iop[32 + 2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    spu->dmaTransfer(core, iop.data(), static_cast<uint32_t>(iop.size()), 32,
                     static_cast<uint32_t>(words.size() * 2), true);
  }

  // Core 1 plays its voices dry at full master volume; a voice of core 1
  // with full volumes, pitch, ADSR and start address.
  void openCore1Output() {
    write(0x400 + kSpu2Mmix, 0x0C00);
    write(kSpu2MvolL + kSpu2CoreVolumeStride, 0x3FFF);
    write(kSpu2MvolR + kSpu2CoreVolumeStride, 0x3FFF);
  }
  void setVoice(int core, int v, uint32_t ssa, uint16_t pitch, uint16_t adsr1 = 0x00FF, uint16_t adsr2 = 0x1FC0,
                uint16_t volL = 0x3FFF, uint16_t volR = 0x3FFF) {
    const uint32_t base = 0x400 * core + 16 * v;
    write(base, volL);
    write(base + 2, volR);
    write(base + 4, pitch);
    write(base + 6, adsr1);
    write(base + 8, adsr2);
    address(core, kSpu2VoiceAddresses + 12 * v, ssa);
  }
  void mixVoice(int core, int v, bool dryLeft = true, bool dryRight = true) {
    const uint32_t base = 0x400 * core;
    const uint16_t bit = static_cast<uint16_t>(1u << (v & 15));
    const uint32_t high = v >= 16 ? 2 : 0;
    if (dryLeft) write(base + kSpu2VmixL + high, read(base + kSpu2VmixL + high) | bit);
    if (dryRight) write(base + kSpu2VmixR + high, read(base + kSpu2VmixR + high) | bit);
  }
  void keyOn(int core, int v) { write(0x400 * core + kSpu2Kon + (v >= 16 ? 2 : 0), static_cast<uint16_t>(1u << (v & 15))); }
  void keyOff(int core, int v) { write(0x400 * core + kSpu2Koff + (v >= 16 ? 2 : 0), static_cast<uint16_t>(1u << (v & 15))); }
  uint16_t envx(int core, int v) { return read(0x400 * core + 16 * v + 0xA); }
  uint32_t nax(int core, int v) {
    const uint32_t a = 0x400 * core + kSpu2VoiceAddresses + 12 * v + 8;
    return (uint32_t{read(a)} << 16) | read(a + 2);
  }
  uint32_t endx(int core) {
    return read(0x400 * core + kSpu2Endx) | (uint32_t{read(0x400 * core + kSpu2Endx + 2)} << 16);
  }
};

// Rising zero crossings of a signal between two indices.
inline int risingCrossings(const std::vector<int16_t>& s, size_t from, size_t to) {
  int count = 0;
  for (size_t i = from + 1; i < to && i < s.size(); ++i)
    if (s[i - 1] < 0 && s[i] >= 0) ++count;
  return count;
}

inline int peak(const std::vector<int16_t>& s, size_t from, size_t to) {
  int p = 0;
  for (size_t i = from; i < to && i < s.size(); ++i) p = std::max(p, std::abs(static_cast<int>(s[i])));
  return p;
}

}  // namespace spu2_test
