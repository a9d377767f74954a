// Costs of the EE hardware hot paths: a GIF chain walk of many small tags
// (tags per second) and of a few large ones (bytes per second), packets
// through the GIF queue in pass-through and in ordered batches, and a timer
// tick in its common (nothing due) and its applying form.

#include <velkRuntime/core/gif_packet_queue.h>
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

}  // namespace

BENCHMARK_MAIN();
