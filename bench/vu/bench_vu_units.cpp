// The vector units on the reference path: pairs per second of the kit's VU1
// transform program (a 4 x 4 matrix on each vertex, FTOI4, stores, and the
// XGKICK of the packet to a GIF sink that only counts).

#include <velkRuntime/core/gif_packet_queue.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/vu/vu_runner.h>
#include <velkRuntime/vu/vu_switches.h>

#include "../../guest/kit/include/kit/vu1_transform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// 0 the reference path, 1 the block interpreter, 2 generated code.
VuSwitches engineSwitches(int64_t engine) {
  VuSwitches s;
  s.vu1Blocks = engine != 0;
  s.jit = engine == 2;
  return s;
}

// range(0): vertices; range(1): 0 the reference path, 1 the block
// interpreter, 2 the block engine with generated code.
void BM_Vu1TransformWithXgkick(benchmark::State& state) {
  const uint32_t vertices = static_cast<uint32_t>(state.range(0));
  const VuSwitches engine = engineSwitches(state.range(1));
  setVuSwitchesForTest(&engine);
  PS2Memory memory;
  if (!memory.initialize()) {
    state.SkipWithError("no guest memory");
    return;
  }
  GifPacketQueue queue;
  uint64_t packets = 0;
  queue.setSink([&](const uint8_t*, uint32_t) {
    ++packets;
    return true;
  });
  memory.setGifPacketQueue(&queue);
  memory.writeVuMicro(1, 0, vu1_transform_program, sizeof vu1_transform_program);
  const float matrix[16] = {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 320, 224, 0, 0};
  std::memcpy(memory.vu1Data + VU1_TRANSFORM_MATRIX * 16, matrix, 64);
  const uint32_t count[4] = {vertices, 0, 0, 0};
  std::memcpy(memory.vu1Data + VU1_TRANSFORM_COUNT * 16, count, 16);
  for (uint32_t v = 0; v < vertices; ++v) {
    const float position[4] = {float(v % 17), float(v % 5), 0, 1};
    const uint32_t colour[4] = {v & 0xFF, 0x40, 0x80, 0x80};
    std::memcpy(memory.vu1Data + (VU1_TRANSFORM_INPUT + 2 * v) * 16, position, 16);
    std::memcpy(memory.vu1Data + (VU1_TRANSFORM_INPUT + 2 * v + 1) * 16, colour, 16);
  }
  const uint64_t tag[2] = {vertices | (1ull << 15) | (2ull << 60), 0x51};
  std::memcpy(memory.vu1Data + VU1_TRANSFORM_OUTPUT * 16, tag, 16);
  const VuRunMemories run{memory.vu1Micro, 0x4000, memory.vu1Data, 0x4000, nullptr, &memory};
  VuState vu(1);
  const uint64_t pairsPerRun = 7 + 8ull * vertices + 4;
  for (auto _ : state) {
    vuStartProgram(vu, run, 0, 0, 0, 1u << 20);
    benchmark::DoNotOptimize(memory.vu1Data[0]);
  }
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(pairsPerRun * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["packets"] = static_cast<double>(packets);
  setVuSwitchesForTest(nullptr);
}
BENCHMARK(BM_Vu1TransformWithXgkick)
    ->ArgNames({"vertices", "engine"})
    ->ArgsProduct({{6, 64}, {0, 1, 2}});

// The fixed cost of one MSCAL: a straight program of range(0) pairs (MADDs
// and integer adds, then the end) started again and again; range(1) as above.
// range(2): 1 the micro memory of a PS2Memory, whose code-generation word
// tells a start that nothing changed (the game's case); 0 a buffer of its
// own, which every start compares with the code it last analysed (what
// every start cost before all writers moved the word). Measured (one CPU,
// a loaded machine), 10 / 50 pairs: generated code 1.36 / 1.71 us with the
// comparison, 0.80 / 1.16 us with the word; block interpreter 2.33 / 6.8 us
// against 1.95 / 5.9 us.
void BM_Vu1ShortProgramStart(benchmark::State& state) {
  const uint32_t pairs = static_cast<uint32_t>(state.range(0));
  const VuSwitches engine = engineSwitches(state.range(1));
  setVuSwitchesForTest(&engine);
  PS2Memory memory;
  if (state.range(2) && !memory.initialize()) {
    state.SkipWithError("no guest memory");
    return;
  }
  std::vector<uint8_t> micro(0x4000), data(0x4000);
  std::vector<uint32_t> words;
  uint32_t add = 0, upperNop = 0;
  encodeVuLower("IADDIU", {.is = 1, .it = 1, .imm = 1}, add);
  encodeVuUpper("NOP", {}, upperNop);
  for (uint32_t n = 0; n + 2 < pairs; ++n) {
    uint32_t madd = 0;
    encodeVuUpper("MADDx", {.dest = 15, .fd = static_cast<uint8_t>(2 + n % 6), .fs = 1, .ft = 1}, madd);
    words.push_back(add);
    words.push_back(madd);
  }
  const uint32_t nop = 0x8000033Cu;
  words.insert(words.end(), {nop, upperNop | (1u << 30), nop, upperNop});
  std::memcpy(micro.data(), words.data(), words.size() * 4);
  VuRunMemories run{micro.data(), 0x4000, data.data(), 0x4000, nullptr, nullptr};
  if (state.range(2)) {
    memory.writeVuMicro(1, 0, micro.data(), 0x4000);
    run = {memory.vu1Micro, 0x4000, memory.vu1Data, 0x4000, nullptr, &memory};
  }
  VuState vu(1);
  vu.regs.vf[1].u[0] = 0x3F800000u;
  for (auto _ : state) {
    vuStartProgram(vu, run, 0, 0, 0, 1u << 16);
    benchmark::DoNotOptimize(vu.regs.vi[1]);
  }
  state.counters["ns/run"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  setVuSwitchesForTest(nullptr);
}
BENCHMARK(BM_Vu1ShortProgramStart)
    ->ArgNames({"pairs", "engine", "generation"})
    ->ArgsProduct({{10, 50}, {0, 1, 2}, {0, 1}});

}  // namespace
