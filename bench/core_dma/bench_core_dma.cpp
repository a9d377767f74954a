// Costs of the EE hardware hot paths: a GIF chain walk of many small tags
// (tags per second) and of a few large ones (bytes per second), packets
// through the GIF queue in pass-through and in ordered batches, a timer tick
// in its common (nothing due) and its applying form, VIF1 DIRECT streams, and
// a VIF1 interrupt stall with its resume (the stall taking the chain's bytes
// over, against experiment 6, which copies them).

#include <velkRuntime/core/gif_packet_queue.h>
#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kGif = 0x1000'A000;
constexpr uint32_t kChainBase = 0x0010'0000;

uint64_t dmaTag(uint32_t id, uint32_t qwc, uint32_t address = 0) {
  return qwc | (static_cast<uint64_t>(id) << 28) | (static_cast<uint64_t>(address) << 32);
}

struct Machine {
  PS2Memory memory;
  GifPacketQueue queue;
  uint64_t delivered = 0;
  Machine() {
    memory.initialize();
    queue.setSink([this](const uint8_t*, uint32_t size) {
      delivered += size;
      return true;
    });
    memory.setGifPacketQueue(&queue);
  }
};

// `tags` cnt tags of `qwc` quadwords each, then an end tag.
void buildCntChain(PS2Memory& memory, uint32_t tags, uint32_t qwc) {
  uint32_t at = kChainBase;
  for (uint32_t i = 0; i < tags; ++i) {
    memory.write64(at, dmaTag(1, qwc));
    at += 16 + qwc * 16;
  }
  memory.write64(at, dmaTag(7, 0));
}

void BM_ChainWalkSmallTags(benchmark::State& state) {
  Machine machine;
  const uint32_t tags = static_cast<uint32_t>(state.range(0));
  buildCntChain(machine.memory, tags, 1);
  for (auto _ : state) {
    machine.memory.write32(kGif + 0x30, kChainBase);
    machine.memory.write32(kGif, 0x105);
    machine.memory.takePendingInterrupts();
  }
  state.counters["tags/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * (tags + 1),
                                                benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(machine.delivered));
}
BENCHMARK(BM_ChainWalkSmallTags)->Arg(1024)->Arg(32768);

void BM_ChainWalkRefTags(benchmark::State& state) {
  Machine machine;
  // 64 ref tags of 64 KB each (4 MB a start) from one data block.
  uint32_t at = kChainBase;
  for (int i = 0; i < 64; ++i, at += 16) machine.memory.write64(at, dmaTag(3, 0x1000, 0x0100'0000));
  machine.memory.write64(at, dmaTag(7, 0));
  for (auto _ : state) {
    machine.memory.write32(kGif + 0x30, kChainBase);
    machine.memory.write32(kGif, 0x105);
    machine.memory.takePendingInterrupts();
  }
  state.SetBytesProcessed(static_cast<int64_t>(machine.delivered));
}
BENCHMARK(BM_ChainWalkRefTags);

void BM_GifPassThrough(benchmark::State& state) {
  Machine machine;
  std::vector<uint8_t> packet(256, 0);
  for (auto _ : state) machine.memory.sendGifPacket(2, packet.data(), 256, true, false);
  state.counters["packets/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GifPassThrough);

void BM_GifOrderedBatch(benchmark::State& state) {
  Machine machine;
  const int batch = static_cast<int>(state.range(0));
  std::vector<uint8_t> packet(256, 0);
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) machine.memory.sendGifPacket(3, packet.data(), 256, false, false);
    machine.memory.sendGifPacket(2, packet.data(), 256, true, true);  // joins and flushes the batch
  }
  state.counters["packets/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (batch + 1), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GifOrderedBatch)->Arg(8)->Arg(32)->Arg(256);

void BM_TimerTickNothingDue(benchmark::State& state) {
  PS2Memory memory;
  memory.initialize();
  memory.write32(0x1000'0010, 0x80);  // T0 counting, no interrupt enabled
  memory.tickEETimers(1);
  for (auto _ : state) benchmark::DoNotOptimize(memory.tickEETimers(32));
}
BENCHMARK(BM_TimerTickNothingDue);

void BM_TimerTickApplying(benchmark::State& state) {
  PS2Memory memory;
  memory.initialize();
  memory.write32(0x1000'0020, 0xFFFF);
  memory.write32(0x1000'0010, 0x1C0);  // T0: ZRET, CMPE; EQUF cleared below
  for (auto _ : state) {
    benchmark::DoNotOptimize(memory.tickEETimers(0x2'0000));  // passes comp: applies
    memory.eeTimers[0].mode &= ~0x400u;
  }
}
BENCHMARK(BM_TimerTickApplying);

void BM_TimerRegisterRead(benchmark::State& state) {
  PS2Memory memory;
  memory.initialize();
  memory.write32(0x1000'0010, 0x80);
  for (auto _ : state) {
    memory.tickEETimers(32);
    benchmark::DoNotOptimize(memory.readIoRegister(0x1000'0000));
  }
}
BENCHMARK(BM_TimerRegisterRead);

constexpr uint32_t kVif1 = 0x1000'9000;

// `tags` cnt tags with TTE, each carrying [NOP, DIRECT qwc] and a GIF packet
// of `qwc` quadwords (a PACKED GIFtag of qwc - 1 A+D registers); the first
// NOP has the interrupt bit when `stallFirst` is set.
void buildDirectChain(PS2Memory& memory, uint32_t tags, uint32_t qwc, bool stallFirst) {
  uint32_t at = kChainBase;
  for (uint32_t i = 0; i < tags; ++i) {
    const uint32_t nop = (i == 0 && stallFirst) ? 0x8000'0000u : 0u;
    memory.write64(at, dmaTag(1, qwc));
    memory.write64(at + 8, nop | (static_cast<uint64_t>(0x5000'0000u | qwc) << 32));
    memory.write64(at + 16, (qwc - 1) | 0x8000ull | (1ull << 60));  // NLOOP, EOP, NREG 1
    memory.write64(at + 24, 0xE);                                   // A+D
    at += 16 + qwc * 16;
  }
  memory.write64(at, dmaTag(7, 0));
}

void BM_Vif1DirectChain(benchmark::State& state) {
  Machine machine;
  const uint32_t tags = static_cast<uint32_t>(state.range(0));
  buildDirectChain(machine.memory, tags, 8, false);
  for (auto _ : state) {
    machine.memory.write32(kVif1 + 0x30, kChainBase);
    machine.memory.write32(kVif1, 0x145);
    machine.memory.takePendingInterrupts();
  }
  state.counters["packets/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * tags, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(machine.delivered));
}
BENCHMARK(BM_Vif1DirectChain)->Arg(1024)->Arg(16384);

// A 4 MB VIF1 chain stopped by an interrupt bit at its first code, then
// resumed by VIF1_FBRST.STC. Arg: the experiment mode (0 takes the chain's
// bytes over, 6 copies the rest).
void BM_Vif1StallAndResume(benchmark::State& state) {
  Machine machine;
  buildDirectChain(machine.memory, 2048, 128, true);
  abExperimentMode.store(static_cast<int32_t>(state.range(0)));
  vif1StallReset();
  for (auto _ : state) {
    machine.memory.write32(kVif1 + 0x30, kChainBase);
    machine.memory.write32(kVif1, 0x145);
    machine.memory.write32(0x1000'3C10, 0x8);
    machine.memory.takePendingInterrupts();
  }
  abExperimentMode.store(0);
  state.counters["stalls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(machine.delivered));
}
BENCHMARK(BM_Vif1StallAndResume)->Arg(0)->Arg(6);

}  // namespace

BENCHMARK_MAIN();
