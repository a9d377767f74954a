// The display registers a GPU backend scans out with: the guest writes them
// into the GS's privileged block and nowhere else, and the GS hands that
// block to every GPU backend it installs, the one it starts with (initialize)
// and one that replaces another later (setRasterBackend). The picture the GS
// presents shows the buffer PMODE, DISPFB and DISPLAY name, placed on the
// screen of the video mode SMODE1 gives.
#include "gif_builder.h"
#include "gpu_fixture.h"

#include "gs/cpu_backend.h"
#include "gs/gs.h"

#include <cstring>
#include <thread>

namespace {

// A 640 x 448 PSMCT32 buffer is 10 x 14 pages: the second starts at page 140.
constexpr uint32_t kFirstBuffer = 0, kSecondBuffer = 140, kBufferWidth = 10;
// RGBAQ colours; a PSMCT32 pixel keeps them as they are (R in the low byte).
constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0xFFFF0000, kBlack = 0xFF000000;

// SMODE1 as the GS library sets it for PAL (CMOD 3: 50 Hz, 576 visible lines).
constexpr uint64_t kPalSmode1 = 0x7'4083'6504;

uint64_t dispfb(uint32_t fbp) { return uint64_t(fbp) | uint64_t(kBufferWidth) << 9; }

// A window of 640 picture pixels (DW 2559 clocks at MAGH 3, four clocks a
// pixel) by 400 lines, at PAL's standard display position: clock 676, line 72.
constexpr uint64_t kPalDisplay =
    676 | uint64_t(72) << 12 | uint64_t(3) << 23 | uint64_t(2559) << 32 | uint64_t(399) << 44;

// The whole 640 x 448 of buffer `fbp` in one colour.
std::vector<uint8_t> fillBuffer(uint32_t fbp, uint32_t rgba) {
  GifBuilder b;
  b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE}, true)
      .ad(kGsRegFrame1, uint64_t(fbp) | uint64_t(kBufferWidth) << 16)
      .ad(kGsRegTest1, uint64_t(1) << 16 | uint64_t(1) << 17)
      .ad(kGsRegPrim, 6)
      .ad(kGsRegRgbaq, rgba)
      .ad(kGsRegXyz2, xyz2(0, 0, 0))
      .ad(kGsRegXyz2, xyz2(640 * 16, 448 * 16, 0));
  return b.bytes;
}

struct Picture {
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  uint32_t at(uint32_t x, uint32_t y) const {
    uint32_t pixel = 0;
    if (x < width && y < height) std::memcpy(&pixel, rgba.data() + (size_t(y) * width + x) * 4, 4);
    return pixel;
  }
};

// The GS's presented picture once the backend has published one. The scan-out
// is asynchronous: each present asks for one and shows the newest finished
// (all of the same registers here). A picture that never comes ends the test
// at its time limit.
Picture presentedPicture(GS& gs, GSGpuBackend& gpu) {
  Picture picture;
  for (;;) {
    gs.presentGsFrame();
    gpu.WaitIdle();
    if (gs.copyPresentedFrame(picture.rgba, picture.width, picture.height)) return picture;
    std::this_thread::yield();
  }
}

enum class Road : uint8_t { StartedWith, InstalledLater };

// The overscan switch makes the picture the television's whole visible area,
// 712 mode pixels by 576 lines in PAL from clock 532 and line 40 (480 lines
// from line 34 in NTSC): where a display window lies in it is the video
// mode's, which only SMODE1 says. An interlaced display goes to the scan-out
// with its DISPLAY as written (a progressive one of more than 300 lines is
// put at its mode's standard place and shown without a border). Circuit 2
// shows the second buffer; circuit 1 names the first but PMODE leaves it off.
TEST(GpuDisplayRegisters, TheGsHandsItsBlockToEveryGpuBackendItInstalls) {
  for (const Road road : {Road::StartedWith, Road::InstalledLater}) {
    SCOPED_TRACE(road == Road::StartedWith ? "the backend the GS starts with" : "a backend installed later");
    ScopedEnvironment env{{"VELK_GS_GPU_BANDERAS", "0x13"}, {"VELK_GS_GPU_ESCANEO", nullptr}};
    GPU_BACKEND(backend);
    GSGpuBackend& gpu = *backend;
    std::vector<uint8_t> vram(kGsVramBytes);
    uint64_t privileged[kGsPrivSlotCount] = {};
    privileged[kGsPrivPmode] = 2;  // EN2
    privileged[kGsPrivSmode1] = kPalSmode1;
    privileged[kGsPrivSmode2] = 3;  // interlaced (INT), whole frames (FFMD)
    privileged[kGsPrivDispfb1] = dispfb(kFirstBuffer);
    privileged[kGsPrivDisplay1] = kPalDisplay;
    privileged[kGsPrivDispfb2] = dispfb(kSecondBuffer);
    privileged[kGsPrivDisplay2] = kPalDisplay;
    std::unique_ptr<GS> gs;
    if (road == Road::StartedWith) {
      gs = std::make_unique<GS>(std::move(backend));
      gs->setGifMode(GsGifMode::Synchronous);
      gs->initialize(vram.data(), uint32_t(vram.size()), privileged);
    } else {
      gs = std::make_unique<GS>(std::make_unique<GSCpuBackend>());
      gs->setGifMode(GsGifMode::Synchronous);
      gs->initialize(vram.data(), uint32_t(vram.size()), privileged);
      gs->setRasterBackend(std::move(backend));
    }
    ASSERT_EQ(gs->rasterBackend(), &gpu);
    for (const std::vector<uint8_t>& packet : {fillBuffer(kFirstBuffer, kRed), fillBuffer(kSecondBuffer, kBlue)})
      gs->processGIFPacket(packet.data(), uint32_t(packet.size()));

    // The window (clock 676, line 72) lies 36 pixels and 32 lines into PAL's
    // overscan area: columns 36 on, rows 32 to 431; no circuit shows around
    // it. (NTSC's area would put it 46 pixels and 38 lines in.)
    const Picture picture = presentedPicture(*gs, gpu);
    ASSERT_GE(picture.width, 640u);
    ASSERT_GE(picture.height, 480u);
    const struct {
      uint32_t x, y, expected;
      const char* where;
    } points[] = {{20, 200, kBlack, "left of the window"},     {40, 200, kBlue, "the window's first columns"},
                  {100, 24, kBlack, "above the window"},       {100, 34, kBlue, "the window's first lines"},
                  {320, 240, kBlue, "the window's middle"},    {100, 430, kBlue, "the window's last lines"},
                  {100, 434, kBlack, "just below the window"}, {600, 480, kBlack, "well below the window"}};
    for (const auto& point : points)
      EXPECT_EQ(picture.at(point.x, point.y), point.expected) << point.where << " at (" << point.x << ", " << point.y
                                                              << ") of " << picture.width << " x " << picture.height;
  }
}

}  // namespace
