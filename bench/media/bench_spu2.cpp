// The SPU2 engine under the heaviest load a game gives it: all 48 voices
// keyed on (looping ADPCM at assorted pitches, half of them into the
// reverb), both cores' reverb on, core 0 mixed into core 1, rendered by a
// stepped engine on the benchmark's thread. "x_real_time" is seconds of
// sound made per second of work.

#include <velkRuntime/media/spu2.h>
#include <velkRuntime/media/spu2_output.h>
#include <velkRuntime/media/spu2_synth.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace velk::media;

constexpr uint32_t kSampleAddress = 0x5000;
constexpr int kBlocks = 64;

struct LoadedSpu2 {
  uint64_t cycles = 0;
  Spu2OutputRing ring;
  std::unique_ptr<Spu2> spu;

  explicit LoadedSpu2(bool reverb) {
    Spu2Options options;
    options.engine = Spu2Engine::Stepped;
    options.ring = &ring;
    options.clock = [] { return uint64_t{0}; };
    spu = std::make_unique<Spu2>(std::move(options));
    spu->iopCycles = &cycles;
    // A looping sine, 64 blocks of filter-1 ADPCM nibbles.
    std::vector<uint8_t> iop(kBlocks * 16);
    for (int b = 0; b < kBlocks; ++b) {
      iop[16 * b] = 0x14;  // shift 4, filter 1
      iop[16 * b + 1] = b == 0 ? 0x04 : b == kBlocks - 1 ? 0x03 : 0x00;
      for (int i = 2; i < 16; ++i)
        iop[16 * b + i] = static_cast<uint8_t>(((b * 14 + i) * 37) & 0xFF);
    }
    write32(kSpu2TsaHigh, kSampleAddress);
    spu->dmaTransfer(0, iop.data(), static_cast<uint32_t>(iop.size()), 0, static_cast<uint32_t>(iop.size()), true);
    for (int core = 0; core < 2; ++core) {
      const uint32_t c = 0x400 * core;
      const uint32_t v = kSpu2CoreVolumeStride * core;
      for (int voice = 0; voice < kSpu2Voices; ++voice) {
        const uint32_t base = c + 16 * voice;
        write(base, 0x1000);
        write(base + 2, 0x1000);
        write(base + 4, static_cast<uint16_t>(0x0800 + 0x0111 * voice));
        write(base + 6, 0x00FF);
        write(base + 8, 0x1FC0);
        write32(c + kSpu2VoiceAddresses + 12 * voice, kSampleAddress);
      }
      write(c + kSpu2VmixL, 0xFFFF);
      write(c + kSpu2VmixL + 2, 0xFF);
      write(c + kSpu2VmixR, 0xFFFF);
      write(c + kSpu2VmixR + 2, 0xFF);
      write(c + kSpu2VmixEL, 0x5555);
      write(c + kSpu2VmixER, 0xAAAA);
      write(c + kSpu2Mmix, core == 0 ? 0x0F00 : 0x0F0F);
      write(kSpu2MvolL + v, 0x3FFF);
      write(kSpu2MvolR + v, 0x3FFF);
      write(kSpu2EvolL + v, 0x3000);
      write(kSpu2EvolR + v, 0x3000);
      write(kSpu2AvolL + v, 0x7FFF);
      write(kSpu2AvolR + v, 0x7FFF);
      // A work area of 0x8000 words per core with taps spread through it.
      write32(c + kSpu2EsaHigh, 0x80000 + 0x10000 * core);
      write(c + kSpu2Eea, static_cast<uint16_t>(0x8 + core));
      for (uint32_t r = 0x2E4; r < 0x33C; r += 4) write32(c + r, 0x40 + (r - 0x2E4) * 0x30);
      for (uint32_t r = 0x774; r <= 0x786; r += 2) write(r + v, 0x3000);
      write(c + kSpu2Attr, reverb ? 0x0080 : 0x0000);
      write(c + kSpu2Kon, 0xFFFF);
      write(c + kSpu2Kon + 2, 0xFF);
    }
  }
  void write(uint32_t offset, uint16_t value) { spu->writeRegister(offset, value); }
  void write32(uint32_t offset, uint32_t value) {
    write(offset, static_cast<uint16_t>(value >> 16));
    write(offset + 2, static_cast<uint16_t>(value));
  }
  // Renders `samples` more samples; the ring is drained as a sound card would.
  void render(uint64_t samples) {
    cycles += samples * kIopCyclesPerSample;
    spu->readRegister(kSpu2IrqStatus);
    while (spu->runSynthesisPass()) {
    }
    ring.readIndex.store(ring.writeIndex.load());
  }
};

void BM_Spu2Engine(benchmark::State& state) {
  LoadedSpu2 machine(state.range(0) != 0);
  constexpr uint64_t kChunk = 4800;  // 0.1 s of sound per iteration
  for (auto _ : state) machine.render(kChunk);
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()) * kChunk / kSpu2SampleRate,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Spu2Engine)->Arg(1)->Arg(0)->ArgName("reverb")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
