// Pictures per second through the GPU bridge with the GS drawing on the CPU
// (the default): a fixed stream of pictures, each drawn into one of two
// 640 x 448 PSMCT32 buffers (a gradient background of two Gouraud triangles,
// sprites and triangles over it), then the vertical-blank step and a polling
// frame take, as the program's GS GPU worker does. `_Composed` is the
// program's default scan-out (pgs_vsync_composed of the one shown circuit),
// `_Merged` the plain pgs_vsync; `_ScanOutOnly` repeats the step on a picture
// already drawn, the bridge's own cost per picture without the drawing.
// `_SuperSampled` draws on the device (VELK_GS_GPU_DIBUJO=1) at 4 samples a
// pixel and scans out the high-resolution (1280 x 896) composed picture, as the
// program does with its options' defaults and device drawing.
// `cpu_ms_per_picture` counts the CPU time of every thread of the process.
#include <benchmark/benchmark.h>

#include "context.h"
#include "gif_builder.h"

#include <sys/resource.h>

#include <memory>
#include <random>

namespace {

constexpr uint8_t kPrim = 0x00, kRgbaq = 0x01, kXyz2 = 0x05, kXyoffset = 0x18, kPrmodecont = 0x1A, kScissor = 0x40,
                  kAlpha = 0x42, kTest = 0x47, kFrame = 0x4C, kZbuf = 0x4E;

// CPU time of the whole process (every thread: the caller, the band workers,
// the Vulkan driver's own), in milliseconds. On a machine shared with other
// work the real time per picture follows the load; this does not.
double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct ContextDeleter {
  void operator()(PgsContext* ctx) const { pgs_destroy(ctx); }
};

// The picture drawn into the buffer at page `fbp`: shapes move with `n`.
std::vector<uint8_t> picture(uint32_t fbp, uint32_t n) {
  GifBuilder b;
  b.tag(7, 0, {0xE})
      .ad(kFrame, fbp | uint64_t(10) << 16)
      .ad(kZbuf, 280 | uint64_t(1) << 32)
      .ad(kXyoffset, 0)
      .ad(kScissor, uint64_t(639) << 16 | uint64_t(447) << 48)
      .ad(kPrmodecont, 1)
      .ad(kTest, uint64_t(1) << 16 | uint64_t(1) << 17)
      .ad(kAlpha, 0x44);
  const uint32_t top = 0x80401808u, bottom = 0x80301040u;
  b.tag(1, 0, {0xE})
      .ad(kPrim, 4 | 1 << 3)
      .tag(4, 0, {0xE, 0xE})
      .ad(kRgbaq, top)
      .ad(kXyz2, xyz2(0, 0, 0))
      .ad(kRgbaq, top)
      .ad(kXyz2, xyz2(640 * 16, 0, 0))
      .ad(kRgbaq, bottom)
      .ad(kXyz2, xyz2(0, 448 * 16, 0))
      .ad(kRgbaq, bottom)
      .ad(kXyz2, xyz2(640 * 16, 448 * 16, 0));
  std::mt19937 random(n % 50);
  for (uint32_t i = 0; i < 24; ++i) {
    const uint32_t x = random() % 560, y = random() % 380;
    b.tag(1, 0, {0xE, 0xE, 0xE, 0xE})
        .ad(kPrim, 6 | (i % 3 == 0 ? 1 << 6 : 0))
        .ad(kRgbaq, random() | 0x80000000u)
        .ad(kXyz2, xyz2(x * 16, y * 16, 0))
        .ad(kXyz2, xyz2((x + 60) * 16, (y + 50) * 16, 0));
    b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE})
        .ad(kPrim, 3 | 1 << 3)
        .ad(kRgbaq, random() | 0x80000000u)
        .ad(kXyz2, xyz2(x * 16, (y + 60) * 16, 0))
        .ad(kRgbaq, random() | 0x80000000u)
        .ad(kXyz2, xyz2((x + 70) * 16 + 5, (y + 40) * 16, 0))
        .ad(kRgbaq, random() | 0x80000000u)
        .ad(kXyz2, xyz2((x + 20) * 16 + 9, (y + 100) * 16, 0));
  }
  return b.bytes;
}

// The registers the program passes for the demo's display: circuit 1 alone,
// interlaced frame mode, normalised to 640 x 448.
PgsPrivRegs registers(uint32_t fbp) {
  PgsPrivRegs regs{};
  regs.PMODE = 0xFF25;
  regs.SMODE1 = 0x740834504;
  regs.SMODE2 = 3;
  regs.DISPFB1 = fbp | uint64_t(10) << 9;
  regs.DISPLAY1 = 0x1BF9FF01824290;
  regs.DISPFB2 = regs.DISPFB1;
  regs.DISPLAY2 = regs.DISPLAY1;
  return regs;
}

enum class Form { Composed, Merged, SuperSampled };

int32_t verticalBlank(PgsContext* ctx, Form form, uint32_t fbp, uint32_t n) {
  const PgsPrivRegs regs = registers(fbp);
  if (form == Form::Merged) return pgs_vsync(ctx, &regs, int32_t(n & 1), PGS_SCAN_DEFAULT);
  const uint32_t flags = PGS_SCAN_DEFAULT | (form == Form::SuperSampled ? PGS_SCAN_HIGH_RESOLUTION : 0);
  PgsComposeInfo compose{};
  compose.size = sizeof compose;
  compose.circuitMask = 1;
  compose.width = compose.width1 = 640;
  compose.height = compose.height1 = 448;
  return pgs_vsync_composed(ctx, &regs, int32_t(n & 1), flags, &compose);
}

void run(benchmark::State& state, Form form, bool draw) {
  const bool device = form == Form::SuperSampled;
  if (device)
    setenv("VELK_GS_GPU_DIBUJO", "1", 1);
  else
    unsetenv("VELK_GS_GPU_DIBUJO");
  char error[256] = "";
  PgsCreateInfo info{};
  info.size = sizeof info;
  info.superSampling = device ? 4 : 1;
  std::unique_ptr<PgsContext, ContextDeleter> ctx(pgs_create(&info, error, sizeof error));
  unsetenv("VELK_GS_GPU_DIBUJO");
  if (!ctx) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  if (pgs_get_super_sampling(ctx.get()) != info.superSampling) {
    state.SkipWithError("the device does not draw at 4 samples a pixel");
    return;
  }
  std::vector<std::vector<uint8_t>> pictures;
  for (uint32_t n = 0; n < 50; ++n) pictures.push_back(picture(n % 2 ? 140 : 0, n));
  // Once untimed: the driver builds the programs on their first use.
  for (uint32_t n = 0; n < 2; ++n) {
    pgs_gif_transfer(ctx.get(), 3, pictures[n].data(), pictures[n].size());
    verticalBlank(ctx.get(), form, n % 2 ? 140 : 0, n);
  }
  PgsFrame frame{};
  pgs_get_frame(ctx.get(), 1, &frame);
  const uint64_t deliveredBefore = ctx->framesDelivered;
  const double cpuBefore = processCpuMs();
  uint32_t n = 0;
  for (auto _ : state) {
    const uint32_t fbp = draw ? (n % 2 ? 140 : 0) : 0;
    if (draw) pgs_gif_transfer(ctx.get(), 3, pictures[n % 50].data(), pictures[n % 50].size());
    if (verticalBlank(ctx.get(), form, fbp, n) != 1) {
      state.SkipWithError("no picture scheduled");
      return;
    }
    pgs_get_frame(ctx.get(), 0, &frame);
    ++n;
  }
  // Every picture scheduled has finished once the last one has.
  pgs_get_frame(ctx.get(), 1, &frame);
  state.counters["cpu_ms_per_picture"] = (processCpuMs() - cpuBefore) / double(state.iterations());
  state.counters["pictures_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["delivered"] = double(ctx->framesDelivered - deliveredBefore);
  state.SetLabel(ctx->device.deviceName());
}

void BM_Pictures(benchmark::State& state, Form form) { run(state, form, true); }
void BM_ScanOutOnly(benchmark::State& state, Form form) { run(state, form, false); }

BENCHMARK_CAPTURE(BM_Pictures, Composed, Form::Composed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pictures, Merged, Form::Merged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScanOutOnly, Composed, Form::Composed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScanOutOnly, Merged, Form::Merged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pictures, SuperSampled, Form::SuperSampled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScanOutOnly, SuperSampled, Form::SuperSampled)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
