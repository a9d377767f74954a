// VIF costs. UNPACK: one command of 256 vectors per format, unmasked with
// MODE 0 (the plain routines) and masked in difference mode (the masked
// routines), in vectors per second, by three roads: path 0 the interpreter's
// own (the per-format routines, the generic path for what they leave), path
// 1 the generic path alone, path 2 the generic path building every lane one
// by one (experiment 24). VIF1 chain: a frame's worth
// of a typical model stream (positions V4-32, texture coordinates V2-16,
// colours V4-8 with a write cycle, STROW/STMASK, MSCAL, and a DIRECT GIF
// packet per object) through DMA channel 1, in MB per second.

#include <velkRuntime/core/gif_packet_queue.h>
#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/vu/vif_unpack.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uint32_t vifCode(uint32_t cmd, uint32_t immediate = 0, uint32_t num = 0) {
  return (immediate & 0xFFFF) | ((num & 0xFF) << 16) | ((cmd & 0x7F) << 24);
}

void pushWord(std::vector<uint8_t>& bytes, uint32_t word) {
  const size_t at = bytes.size();
  bytes.resize(at + 4);
  std::memcpy(bytes.data() + at, &word, 4);
}

struct Machine {
  PS2Memory memory;
  GifPacketQueue queue;
  Machine() {
    memory.initialize();
    queue.setSink([](const uint8_t*, uint32_t) { return true; });
    memory.setGifPacketQueue(&queue);
  }
};

// cmd 0x60 | vn << 2 | vl, with m (0x10) for the masked runs.
void BM_Unpack(benchmark::State& state) {
  const uint32_t format = static_cast<uint32_t>(state.range(0));  // vn + 4 vl, 15 = V4-5
  const bool masked = state.range(1) != 0;
  const int64_t path = state.range(2);
  const uint32_t vl = format / 4, vn = format % 4;
  Machine machine;
  std::vector<uint8_t> block;
  pushWord(block, vifCode(0x01, 0x0101));
  pushWord(block, vifCode(0x05, masked ? 2 : 0));
  pushWord(block, vifCode(0x20));
  pushWord(block, masked ? 0x0000'00E4 : 0);
  const uint32_t vectorBytes = vl == 3 ? 2 : (4u >> vl) * (vn + 1);
  pushWord(block, vifCode(0x60 | (masked ? 0x10 : 0) | (vn << 2) | vl, 0, 0));
  for (uint32_t i = 0; i < (256 * vectorBytes + 3) / 4; ++i) pushWord(block, i * 0x0101'0101u);
  if (path == 1) {
    machine.memory.processVif1(block.data(), 16);  // the registers the UNPACK reads
    VifRegisterBlock& regs = machine.memory.vifRegisterBlock(1);
    VifUnpackJob job;
    job.shape = vifUnpackShape(vifCode(0x60 | (masked ? 0x10 : 0) | (vn << 2) | vl), regs.words[kVifCycle]);
    job.data = block.data() + 20;
    job.end = block.data() + block.size();
    job.mode = regs.words[kVifMode];
    job.mask = regs.words[kVifMask];
    job.memory = machine.memory.vu1Data;
    job.quadwords = 1024;
    job.row = &regs.words[kVifR0];
    job.column = &regs.words[kVifC0];
    for (auto _ : state) {
      VifMaskTables tables;
      buildVifMaskTables(job.mask, job.shape.masked, job.column, false, tables);
      vifUnpackGeneric(job, tables, 0, 0, VifCyclePosition{0, -1}, nullptr);
      benchmark::DoNotOptimize(machine.memory.vu1Data[0]);
    }
  } else {
    abExperimentMode.store(path == 2 ? 24 : 0);
    for (auto _ : state) {
      machine.memory.processVif1(block.data(), static_cast<uint32_t>(block.size()));
      benchmark::DoNotOptimize(machine.memory.vu1Data[0]);
    }
    abExperimentMode.store(0);
  }
  state.counters["vectors/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 256,
                                                   benchmark::Counter::kIsRate);
}

void unpackArguments(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"format", "masked", "path"});
  for (int64_t format : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15})
    for (int64_t masked : {0, 1})
      for (int64_t path : {0, 1, 2}) bench->Args({format, masked, path});
}
BENCHMARK(BM_Unpack)->Apply(unpackArguments);

constexpr uint32_t kChainBase = 0x0010'0000;

// `objects` model batches, each in a cnt tag with TTE, then an end tag.
uint32_t buildModelChain(PS2Memory& memory, uint32_t objects) {
  std::vector<uint8_t> bytes;
  for (uint32_t object = 0; object < objects; ++object) {
    std::vector<uint8_t> data;
    pushWord(data, vifCode(0x01, 0x0101));
    pushWord(data, vifCode(0x6C, 0x8000, 24));  // 24 positions V4-32 at TOPS
    for (uint32_t i = 0; i < 24 * 4; ++i) pushWord(data, 0x3F80'0000 + i);
    pushWord(data, vifCode(0x65, 0x8018, 24));  // texture coordinates V2-16
    for (uint32_t i = 0; i < 24; ++i) pushWord(data, i * 0x0001'0001u);
    pushWord(data, vifCode(0x30));  // colour offset row
    for (uint32_t i = 0; i < 4; ++i) pushWord(data, 0x10);
    pushWord(data, vifCode(0x20));
    pushWord(data, 0);
    pushWord(data, vifCode(0x01, 0x0102));  // colours V4-8, skipping every other quadword
    pushWord(data, vifCode(0x7E, 0xC030, 24));
    for (uint32_t i = 0; i < 24; ++i) pushWord(data, 0x8040'2010u + i);
    pushWord(data, vifCode(0x14, 0));  // MSCAL
    pushWord(data, vifCode(0x00));
    pushWord(data, vifCode(0x00));
    // The DIRECT data starts on a quadword in RAM: after the tag's 8 bytes.
    while ((data.size() + 12) % 16 != 8) pushWord(data, vifCode(0x00));
    pushWord(data, vifCode(0x00));
    pushWord(data, vifCode(0x00));
    pushWord(data, vifCode(0x50, 3));  // DIRECT: a GIFtag and two A+D quadwords
    const uint64_t tag = 2 | 0x8000 | (1ull << 60);
    for (uint64_t word : {tag, uint64_t{0xE}, uint64_t{0x1234}, uint64_t{0x3D}, uint64_t{0x5678}, uint64_t{0x3D}}) {
      pushWord(data, static_cast<uint32_t>(word));
      pushWord(data, static_cast<uint32_t>(word >> 32));
    }
    // The tag's upper half holds the first 8 bytes (TTE); the rest is its data.
    const uint32_t qwc = static_cast<uint32_t>((data.size() - 8) / 16);
    const uint64_t dmaTag = qwc | (1ull << 28);
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<uint8_t>(dmaTag >> (8 * k)));
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  for (int k = 0; k < 16; ++k) bytes.push_back(k == 3 ? 0x70 : 0);  // end tag
  for (size_t i = 0; i < bytes.size(); ++i) memory.write8(kChainBase + static_cast<uint32_t>(i), bytes[i]);
  return static_cast<uint32_t>(bytes.size());
}

void BM_Vif1ModelChain(benchmark::State& state) {
  Machine machine;
  const uint32_t bytes = buildModelChain(machine.memory, static_cast<uint32_t>(state.range(0)));
  uint32_t starts = 0;
  machine.memory.vu1StartCallback = [&starts](uint32_t, uint32_t, uint32_t) { ++starts; };
  for (auto _ : state) {
    machine.memory.write32(0x1000'9030, kChainBase);
    machine.memory.write32(0x1000'9000, 0x145);
    machine.memory.takePendingInterrupts();
  }
  if (starts != state.iterations() * state.range(0)) state.SkipWithError("the chain did not run whole");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_Vif1ModelChain)->Arg(64)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
