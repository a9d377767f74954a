// The game's bit reader: the native reader against the translated function,
// ns per call (the Time column), for the bit counts the game's decoders ask
// for most (1, 8, 13, 32). Both are called as the game's JAL calls them,
// through the runtime's branch dispatch and the function table (the hook in
// the table for the native reader, the translated function for the other).
// Each call reads from the same place of a full buffer (no refill), so both
// do the same work every time; the record is put back before each call.
#include "core/guest_branch.h"
#include "core/ps2_runtime.h"
#include "game/bit_reader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kRecord = 0x60'0000, kBuffer = 0x61'0000, kStackTop = 0x62'0000;

struct Guest {
  Guest() {
    runtime = std::make_unique<PS2Runtime>();
    if (!runtime->memory.initialize() || !runtime->loadElfFile(BENCH_ELF)) std::abort();
    setGuestCheckpointBatch(kDefaultGuestCheckpointBatch);
    ram = runtime->memory.getRDRAM();
    std::memcpy(ram + velk::game::kBitReaderBufferWord, &kBuffer, 4);
    for (uint32_t i = 0; i < velk::game::kBitReaderBufferSize; ++i)
      ram[kBuffer + i] = static_cast<uint8_t>(i * 151 + 7);
    translated = runtime->lookupGuestFunction(velk::game::kBitReader);
    velk::game::installBitReaderHook(runtime.get());  // the hook's slot: the translated function
    native = runtime->lookupGuestFunction(velk::game::kBitReader);
  }
  // The game's call: a JAL from 0x100190 that returns to 0 (ends the run).
  void call(R5900Context& ctx) {
    runtime->dispatchGuestBranch(ram, &ctx, velk::game::kBitReader, 0x10'0190, 0, DirectCall, "JAL");
    while (ctx.pc != 0) runtime->lookupGuestFunction(ctx.pc)(ram, &ctx, runtime.get());
  }
  // One call from the function's entry, returning to 0.
  void prepare(R5900Context& ctx, uint32_t n) {
    ram[kRecord + 36] = 128;
    const uint32_t count = 100;
    std::memcpy(ram + kRecord + 60, &count, 4);
    ctx.gpr[kRegA0].u64[0] = kRecord;
    ctx.gpr[kRegA1].u64[0] = n;
    ctx.gpr[kRegSp].u64[0] = kStackTop;
    ctx.gpr[kRegRa].u64[0] = 0;
    ctx.pc = velk::game::kBitReader;
  }
  std::unique_ptr<PS2Runtime> runtime;
  uint8_t* ram = nullptr;
  GuestFunction translated = nullptr, native = nullptr;
};

Guest& guest() {
  static Guest instance;
  return instance;
}

void bitReader(benchmark::State& state, bool native) {
  Guest& g = guest();
  R5900Context ctx{};
  resetR5900Context(ctx);
  g.runtime->replaceGuestFunction(velk::game::kBitReader, native ? g.native : g.translated);
  for (auto _ : state) {
    g.prepare(ctx, static_cast<uint32_t>(state.range(0)));
    g.call(ctx);
    benchmark::DoNotOptimize(ctx.gpr[kRegV0].u64[0]);
  }
}
void BM_BitReaderNative(benchmark::State& state) { bitReader(state, true); }
void BM_BitReaderTranslated(benchmark::State& state) { bitReader(state, false); }

BENCHMARK(BM_BitReaderNative)->Arg(1)->Arg(8)->Arg(13)->Arg(32);
BENCHMARK(BM_BitReaderTranslated)->Arg(1)->Arg(8)->Arg(13)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
