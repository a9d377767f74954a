// GIF parsing throughput (PACKED, REGLIST, IMAGE) and the EE wait per
// synthetic frame with the "GS GIF" worker.
#include "gs/gs.h"
#include "gs/gs_gif_worker.h"
#include "gs/gs_null_backend.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

void put(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t b[8];
  std::memcpy(b, &v, 8);
  out.insert(out.end(), b, b + 8);
}

uint64_t tag(uint64_t nloop, uint64_t flg, uint64_t nreg, bool pre = false, uint64_t prim = 0) {
  return nloop | (uint64_t(pre) << 46) | (prim << 47) | (flg << 58) | (nreg << 60);
}

// Triangle strips in PACKED form: RGBAQ, ST, XYZ2 per vertex.
std::vector<uint8_t> packedStrip(uint32_t vertices) {
  std::vector<uint8_t> p;
  put(p, tag(vertices, 0, 3, true, 4));
  put(p, 0x1 | (0x2 << 4) | (0x5 << 8));
  for (uint32_t i = 0; i < vertices; ++i) {
    put(p, 0x80 | (0x80ull << 32));
    put(p, 0x80 | (0x80ull << 32));
    put(p, 0x3F80'0000ull | (0x3F80'0000ull << 32));
    put(p, 0x3F80'0000ull);
    put(p, uint64_t((i * 16) & 0xFFFF) | (uint64_t((i & 1) * 256) << 32));
    put(p, i);
  }
  return p;
}

// The same strip in REGLIST form: RGBAQ, XYZ2 per vertex.
std::vector<uint8_t> reglistStrip(uint32_t vertices) {
  std::vector<uint8_t> p;
  put(p, tag(vertices, 1, 2, true, 4));
  put(p, 0x1 | (0x5 << 4));
  for (uint32_t i = 0; i < vertices; ++i) {
    put(p, 0x8080'8080ull | (0x3F80'0000ull << 32));
    put(p, uint64_t((i * 16) & 0xFFFF) | (uint64_t((i & 1) * 256) << 16) | (uint64_t(i) << 32));
  }
  return p;
}

std::vector<uint8_t> imagePacket(uint32_t quadwords) {
  std::vector<uint8_t> p;
  put(p, tag(4, 0, 1));
  put(p, 0xE);
  put(p, 0x0A00ull << 32);  put(p, 0x50);
  put(p, 0);                put(p, 0x51);
  put(p, 64 | (64ull << 32)); put(p, 0x52);
  put(p, 0);                put(p, 0x53);
  put(p, tag(quadwords, 2, 0));
  put(p, 0);
  p.resize(p.size() + quadwords * 16, 0x5A);
  return p;
}

void runParse(benchmark::State& state, const std::vector<uint8_t>& packet) {
  GS gs(std::make_unique<GsNullBackend>());
  gs.setGifMode(GsGifMode::Synchronous);
  for (auto _ : state) gs.processGIFPacket(packet.data(), uint32_t(packet.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packet.size()));
}

void BM_GifParsePacked(benchmark::State& state) { runParse(state, packedStrip(4096)); }
void BM_GifParseReglist(benchmark::State& state) { runParse(state, reglistStrip(4096)); }
void BM_GifParseImage(benchmark::State& state) { runParse(state, imagePacket(16384)); }

// A synthetic frame: 400 strip packets queued to the worker, then one VRAM
// read (the EE wait) as a game does when it reads back or flips.
void BM_GifEeWaitPerFrame(benchmark::State& state) {
  GS gs(std::make_unique<GsNullBackend>());
  gs.setGifMode(GsGifMode::Worker);
  const std::vector<uint8_t> packet = packedStrip(64);
  uint64_t waited = 0;
  for (auto _ : state) {
    for (int i = 0; i < 400; ++i) gs.submitGifPacket(packet.data(), uint32_t(packet.size()));
    const uint64_t before = gsEeWaitNanoseconds.load();
    benchmark::DoNotOptimize(gs.ReadVram(0, 0, 1, 0, 0));
    waited += gsEeWaitNanoseconds.load() - before;
  }
  state.counters["espera_ee_us_por_cuadro"] =
      benchmark::Counter(double(waited) / 1000.0 / double(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * 400 * int64_t(packet.size()));
}

}  // namespace

BENCHMARK(BM_GifParsePacked);
BENCHMARK(BM_GifParseReglist);
BENCHMARK(BM_GifParseImage);
BENCHMARK(BM_GifEeWaitPerFrame)->UseRealTime();

BENCHMARK_MAIN();
