// Throughput of the block handlers over guest RAM (bytes per second, one host
// block call per region chunk) and of the printf engine (formats per second).

#include <velkRuntime/core/ps2_runtime.h>
#include <velkRuntime/stubs/ps2_stubs.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

// Runs C library handlers straight on guest RAM, with a reset register context and no guest code
// around them. Each benchmark loads the argument registers again before every call, because the
// context is shared with the handler, which may change it. Results are read back from RAM or v0 so
// that the work is kept.
struct GuestMachine {
  GuestMachine() {
    runtime = std::make_unique<PS2Runtime>();
    runtime->memory.initialize();
    rdram = runtime->memory.getRDRAM();
    resetR5900Context(ctx);
    // A stack at 31 MB, near the top of the 32 MB of RAM and far above the buffers used below.
    ctx.gpr[kRegSp].u64[0] = 0x1F0'0000;
  }
  // Arguments left out are written as zero, so nothing stays behind from an earlier call.
  void args(uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    ctx.gpr[kRegA0].u64[0] = a0;
    ctx.gpr[kRegA1].u64[0] = a1;
    ctx.gpr[kRegA2].u64[0] = a2;
    ctx.gpr[kRegA3].u64[0] = a3;
  }
  std::unique_ptr<PS2Runtime> runtime;
  R5900Context ctx{};
  uint8_t* rdram = nullptr;
};

void BM_memcpy(benchmark::State& state) {
  GuestMachine m;
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    // Destination and source lie 4 MB apart, so even the 1 MB copy does not overlap.
    m.args(0x0080'0000, 0x0040'0000, size);
    ps2_stubs::memcpy(m.rdram, &m.ctx, m.runtime.get());
    benchmark::DoNotOptimize(m.rdram[0x80'0000]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_memcpy)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_memset(benchmark::State& state) {
  GuestMachine m;
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    m.args(0x8080'0000, 0x5A, size);  // a KSEG0 address: resolved once per chunk
    ps2_stubs::memset(m.rdram, &m.ctx, m.runtime.get());
    // The same byte through its physical address: 0x80800000 - 0x80000000 = 0x800000.
    benchmark::DoNotOptimize(m.rdram[0x80'0000]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_memset)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_printfFormats(benchmark::State& state) {
  GuestMachine m;
  // With the arguments below this gives "lap 3/5 time 01:12.345 car vexra speed   188 beef".
  const char* format = "lap %d/%d time %02d:%06.3f car %s speed %5u %x";
  std::strcpy(reinterpret_cast<char*>(m.rdram + 0x1000), format);
  std::strcpy(reinterpret_cast<char*>(m.rdram + 0x1100), "vexra");
  const double seconds = 12.345;
  uint64_t bits;
  std::memcpy(&bits, &seconds, 8);
  for (auto _ : state) {
    // sprintf(dest, fmt, 3, 5, 1, <double in slots 4-5>, "vexra", 188, 0xBEEF)
    m.args(0x20'0000, 0x1000, 3, 5);
    m.ctx.gpr[kRegT0].u64[0] = 1;
    m.ctx.gpr[kRegT0 + 1].u64[0] = 0;  // padding slot: the double starts at an even slot
    // The double travels as two 32-bit halves, low word first, in a pair of registers.
    m.ctx.gpr[kRegT0 + 2].u64[0] = static_cast<uint32_t>(bits);
    m.ctx.gpr[kRegT0 + 3].u64[0] = static_cast<uint32_t>(bits >> 32);
    const uint32_t sp = m.ctx.gpr[kRegSp].u32[0];
    // a0 to a3 and t0 to t3 are used up, so the last three arguments go on the stack, one 4-byte
    // word each from sp + 16. The bytes are little-endian: 00 11 00 00 is 0x1100.
    std::memcpy(m.rdram + sp + 16, "\x00\x11\x00\x00", 4);  // "vexra" at 0x1100
    const uint32_t speed = 188, hex = 0xBEEF;
    std::memcpy(m.rdram + sp + 20, &speed, 4);
    std::memcpy(m.rdram + sp + 24, &hex, 4);
    ps2_stubs::sprintf(m.rdram, &m.ctx, m.runtime.get());
    benchmark::DoNotOptimize(m.ctx.gpr[kRegV0].u64[0]);
  }
  // One item is one whole sprintf call, not one conversion.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_printfFormats);

}  // namespace

BENCHMARK_MAIN();
