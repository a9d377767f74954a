// Pixels per second of the bridge's drawing: the GPU rasteriser
// (VELK_GS_GPU_DIBUJO=1) against the CPU GS with its band workers, on the
// same GIF packets, each iteration ending when everything is in GS memory.
// Under lavapipe the "device" is itself a CPU Vulkan driver sharing these
// cores, so the figures say what the compute path costs there, not what a
// GPU would do. The _GpuX4 and _GpuX16 cases draw super-sampled (4 and 16
// samples per pixel into the buffers' shadows).
#include <benchmark/benchmark.h>

#include "context.h"
#include "gif_builder.h"

#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <random>

namespace {

constexpr uint8_t kPrim = 0x00, kRgbaq = 0x01, kUv = 0x03, kXyz2 = 0x05, kTex0 = 0x06, kTex1 = 0x14, kXyoffset = 0x18,
                  kPrmodecont = 0x1A, kScissor = 0x40, kAlpha = 0x42, kTest = 0x47, kFrame = 0x4C, kZbuf = 0x4E,
                  kBitbltbuf = 0x50, kTrxpos = 0x51, kTrxreg = 0x52, kTrxdir = 0x53;

// CPU time of the whole process (the caller, the band workers, the Vulkan
// driver's threads), in milliseconds: on a shared machine it moves far less
// with the load than the real time does.
double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct ContextDeleter {
  void operator()(PgsContext* ctx) const { pgs_destroy(ctx); }
};

std::unique_ptr<PgsContext, ContextDeleter> makeContext(bool gpu, uint32_t factor) {
  if (gpu)
    setenv("VELK_GS_GPU_DIBUJO", "1", 1);
  else
    unsetenv("VELK_GS_GPU_DIBUJO");
  char error[256] = "";
  PgsCreateInfo info{};
  info.size = sizeof info;
  info.superSampling = factor;
  std::unique_ptr<PgsContext, ContextDeleter> ctx(pgs_create(&info, error, sizeof error));
  unsetenv("VELK_GS_GPU_DIBUJO");
  return ctx;
}

// 640 x 448 PSMCT32 frame at page 0, Z24 at page 150; ztst as given.
void setUp(GifBuilder& b, uint32_t ztst, uint64_t alpha) {
  b.tag(7, 0, {0xE})
      .ad(kFrame, uint64_t(10) << 16)
      .ad(kZbuf, 150 | uint64_t(1) << 24)
      .ad(kXyoffset, 0)
      .ad(kScissor, uint64_t(639) << 16 | uint64_t(447) << 48)
      .ad(kPrmodecont, 1)
      .ad(kTest, uint64_t(1) << 16 | uint64_t(ztst) << 17)
      .ad(kAlpha, alpha);
}

// `count` full-frame sprites, blended or not.
std::vector<uint8_t> sprites(uint32_t count, bool blend, uint64_t& pixels) {
  GifBuilder b;
  setUp(b, 1, 0x44);
  for (uint32_t i = 0; i < count; ++i) {
    b.tag(1, 0, {0xE, 0xE, 0xE, 0xE})
        .ad(kPrim, 6 | (blend ? 1 << 6 : 0))
        .ad(kRgbaq, 0x40102030u + i)
        .ad(kXyz2, xyz2(0, 0, 100))
        .ad(kXyz2, xyz2(640 * 16, 448 * 16, 100));
  }
  pixels = uint64_t(count) * 640 * 448;
  return b.bytes;
}

// A 256 x 256 CT32 texture at page 300, bound with the filter asked for.
void texture(GifBuilder& b, bool bilinear) {
  b.tag(4, 0, {0xE})
      .ad(kBitbltbuf, uint64_t(300 * 32) << 32 | uint64_t(4) << 48)
      .ad(kTrxpos, 0)
      .ad(kTrxreg, 256 | uint64_t(256) << 32)
      .ad(kTrxdir, 0);
  std::vector<uint32_t> texels(256 * 256);
  std::mt19937 random(7);
  for (uint32_t& t : texels) t = random();
  b.tag(uint32_t(texels.size() / 4), 2, {});
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(texels.data());
  b.bytes.insert(b.bytes.end(), bytes, bytes + texels.size() * 4);
  b.tag(2, 0, {0xE})
      .ad(kTex0, uint64_t(300 * 32) | uint64_t(4) << 14 | uint64_t(8) << 26 | uint64_t(8) << 30 | uint64_t(1) << 34)
      .ad(kTex1, bilinear ? uint64_t(1) << 5 : 0);
}

// `count` full-frame sprites magnifying the texture (UV, modulated).
std::vector<uint8_t> texturedSprites(uint32_t count, bool bilinear, uint64_t& pixels) {
  GifBuilder b;
  setUp(b, 1, 0x44);
  texture(b, bilinear);
  for (uint32_t i = 0; i < count; ++i) {
    b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE})
        .ad(kPrim, 6 | 1 << 4 | 1 << 8)
        .ad(kRgbaq, 0x80808080u - i)
        .ad(kUv, 0)
        .ad(kXyz2, xyz2(0, 0, 100))
        .ad(kUv, uint64_t(200 * 16) | uint64_t(150 * 16) << 16)
        .ad(kXyz2, xyz2(640 * 16, 448 * 16, 100));
  }
  pixels = uint64_t(count) * 640 * 448;
  return b.bytes;
}

// `count` small depth-tested Gouraud triangles scattered over the frame
// (about 136 pixels each).
std::vector<uint8_t> triangles(uint32_t count, uint64_t& pixels) {
  GifBuilder b;
  setUp(b, 2, 0x44);
  std::mt19937 random(5);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t x = random() % 600, y = random() % 420;
    b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE})
        .ad(kPrim, 3 | 1 << 3)
        .ad(kRgbaq, random() | 0x80000000u)
        .ad(kXyz2, xyz2(x * 16, y * 16, i))
        .ad(kRgbaq, random() | 0x80000000u)
        .ad(kXyz2, xyz2((x + 24) * 16 + 5, y * 16 + 3, i))
        .ad(kRgbaq, random() | 0x80000000u)
        .ad(kXyz2, xyz2(x * 16 + 9, (y + 12) * 16 + 7, i));
  }
  pixels = uint64_t(count) * 136;
  return b.bytes;
}

void run(benchmark::State& state, bool gpu, const std::vector<uint8_t>& packets, uint64_t pixels, uint32_t factor = 1) {
  auto ctx = makeContext(gpu, factor);
  if (!ctx) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  if (gpu && !ctx->device.hasFloat64()) {
    state.SkipWithError("the device cannot draw (no 64-bit floats)");
    return;
  }
  if (pgs_get_super_sampling(ctx.get()) != factor) {
    state.SkipWithError("the device does not super-sample this far");
    return;
  }
  // Once untimed: the driver builds the program on its first use.
  pgs_gif_transfer(ctx.get(), 3, packets.data(), packets.size());
  pgs_flush(ctx.get());
  const double cpuBefore = processCpuMs();
  for (auto _ : state) {
    pgs_gif_transfer(ctx.get(), 3, packets.data(), packets.size());
    pgs_flush(ctx.get());
  }
  state.counters["cpu_ms_per_pass"] = (processCpuMs() - cpuBefore) / double(state.iterations());
  state.counters["px_per_s"] =
      benchmark::Counter(double(state.iterations()) * double(pixels), benchmark::Counter::kIsRate);
  state.SetLabel(ctx->device.deviceName());
}

void BM_SpriteFlat(benchmark::State& state, bool gpu, uint32_t factor) {
  uint64_t pixels = 0;
  const std::vector<uint8_t> packets = sprites(8, false, pixels);
  run(state, gpu, packets, pixels, factor);
}

void BM_SpriteBlended(benchmark::State& state, bool gpu) {
  uint64_t pixels = 0;
  const std::vector<uint8_t> packets = sprites(8, true, pixels);
  run(state, gpu, packets, pixels);
}

void BM_SpriteTexturedNearest(benchmark::State& state, bool gpu) {
  uint64_t pixels = 0;
  const std::vector<uint8_t> packets = texturedSprites(8, false, pixels);
  run(state, gpu, packets, pixels);
}

void BM_SpriteTexturedBilinear(benchmark::State& state, bool gpu) {
  uint64_t pixels = 0;
  const std::vector<uint8_t> packets = texturedSprites(8, true, pixels);
  run(state, gpu, packets, pixels);
}

void BM_TrianglesGouraud(benchmark::State& state, bool gpu, uint32_t factor) {
  uint64_t pixels = 0;
  const std::vector<uint8_t> packets = triangles(10000, pixels);
  run(state, gpu, packets, pixels, factor);
}

BENCHMARK_CAPTURE(BM_SpriteFlat, Cpu, false, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpriteFlat, Gpu, true, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpriteFlat, GpuX4, true, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpriteBlended, Cpu, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpriteBlended, Gpu, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpriteTexturedNearest, Cpu, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpriteTexturedNearest, Gpu, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpriteTexturedBilinear, Cpu, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SpriteTexturedBilinear, Gpu, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TrianglesGouraud, Cpu, false, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TrianglesGouraud, Gpu, true, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TrianglesGouraud, GpuX4, true, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TrianglesGouraud, GpuX16, true, 16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
