// The main thread's presentation pass: presentFrame (fetch and upload when
// the guest reached a new vblank), the clear and the filtered draw of a
// 640 x 448 picture into a 1440 x 1080 rectangle, waited for with glFinish so
// that the GPU's share counts. Relative figures: Mesa's llvmpipe draws on
// the CPU, a real GPU is far faster at the shader filters.
#include "present/present.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velk {
namespace {

class StillSource final : public FrameSource {
 public:
  StillSource() : m_pixels(640 * 448 * 4) {
    for (size_t i = 0; i < m_pixels.size(); ++i) m_pixels[i] = uint8_t(i * 2654435761u >> 24);
  }
  uint64_t vblanks = 0;
  uint64_t vblankCount() override { return vblanks; }
  uint64_t gpuFrameNumber() override { return 0; }
  void presentGsFrame() override {}
  bool copyPresentedFrame(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) override {
    rgba = m_pixels;
    width = 640;
    height = 448;
    return true;
  }
  const uint8_t* guestRam() override { return nullptr; }

 private:
  std::vector<uint8_t> m_pixels;
};

// args: filter code, 1 for a new picture every pass.
void PresentationPass(benchmark::State& state) {
  const int32_t filter = int32_t(state.range(0));
  const bool newPicture = state.range(1) != 0;
  std::string error;
  std::optional<host::RenderTarget> target =
      host::RenderTarget::create(1920, 1080, host::TextureFilter::Nearest, error);
  std::optional<host::Texture> texture = makeFrameTexture(error);
  if (!target || !texture) {
    state.SkipWithError(error.c_str());
    return;
  }
  DisplayPresenter presenter(makeRenderTargetPresenterWindow(*target));
  DisplaySettings settings;
  settings.filter = filter;
  presenter.start(settings, true);
  StillSource source;
  FrameUpload upload;
  const host::Rect rect = letterboxRect(1920, 1080, 4.0f / 3.0f);
  for (auto _ : state) {
    if (newPicture) ++source.vblanks;
    uint32_t width = 640, height = 448;
    presentFrame(*texture, source, upload, nullptr, width, height);
    host::clear(target->target(), {0, 0, 0, 1});
    presenter.drawGamePicture(*texture, float(width), float(height), rect.x, rect.y, rect.width, rect.height);
    host::finishGl();
  }
  state.SetLabel(std::string(displayFilterName(filter)) + (newPicture ? ", imagen nueva" : ", misma imagen"));
  presenter.releaseResources();
}
BENCHMARK(PresentationPass)
    ->ArgsProduct({{kFilterNearest, kFilterBilinear, kFilterSharp, kFilterFsr, kFilterCrt}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velk

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("VELK_BANCO_SIN_PANTALLA")) {
    // Restart under a private display, once.
    setenv("VELK_BANCO_SIN_PANTALLA", "1", 1);
    std::vector<char*> args{const_cast<char*>(VEXRA_WITH_DISPLAY), argv[0]};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(VEXRA_WITH_DISPLAY, args.data());
    std::perror("bench_present: no display");
    return 1;
  }
  std::string error;
  velk::host::WindowOptions options;
  options.title = "bench present";
  options.width = 320;
  options.height = 240;
  options.placement = velk::host::WindowPlacement::Hidden;
  std::unique_ptr<velk::host::Window> window = velk::host::Window::open(options, error);
  if (!window) {
    std::fprintf(stderr, "bench_present: %s\n", error.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
