// The GPU backend over the real bridge: the command queue and its worker, the
// slots and GS memory coherence, scan-out and frame delivery, quality.
#include "gif_builder.h"
#include "gpu_fixture.h"

#include "core/ps2_runtime.h"
#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "gs/threaded_backend.h"
#include "options/options.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr uint8_t kPrim = 0x00, kRgbaq = 0x01, kXyz2 = 0x05, kTest = 0x47, kZbuf = 0x4E;

// A sprite over (x0,y0)-(x1,y1) of the default frame (page 0, 640 wide).
std::vector<uint8_t> spriteAt(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint64_t rgba) {
  GifBuilder b;
  b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE}, true)
      .ad(kZbuf, uint64_t(1) << 32)
      .ad(kTest, uint64_t(1) << 16 | uint64_t(1) << 17)
      .ad(kPrim, 6)
      .ad(kRgbaq, rgba)
      .ad(kXyz2, xyz2(x0 * 16, y0 * 16, 0))
      .ad(kXyz2, xyz2(x1 * 16, y1 * 16, 0));
  return b.bytes;
}

std::vector<uint8_t> sprite(uint32_t w, uint32_t h, uint64_t rgba) { return spriteAt(0, 0, w, h, rgba); }

GsDisplayRequest displayOf(uint32_t fbp) {
  GsDisplayRequest r;
  r.pmode = 1;
  r.smode2 = 0;
  r.dispfb1 = uint64_t(fbp) | uint64_t(10) << 9;
  r.display1 = uint64_t(3) << 23 | uint64_t(2559) << 32 | uint64_t(447) << 44;
  return r;
}

// Waits until a frame is published (the worker polls the bridge every
// cycle; a frame that never comes ends the test at its time limit); the frame.
GsDisplayFrame waitForFrame(GSGpuBackend& backend) {
  GsDisplayFrame frame;
  for (;;) {
    backend.WaitIdle();
    backend.latestFrame(frame);
    if (!frame.pixels.empty()) return frame;
    std::this_thread::yield();
  }
}

// Keeps the worker inside a closure, so commands queued meanwhile stay in
// the pending buffer where the test can look at them.
class HeldWorker {
 public:
  explicit HeldWorker(GSGpuBackend::Impl& impl) : m_impl(impl) {
    m_holder = std::thread([this] {
      m_impl.runOnWorker([this] {
        m_inside = true;
        while (!m_release) std::this_thread::yield();
      });
    });
    while (!m_inside) std::this_thread::yield();
  }
  ~HeldWorker() {
    m_release = true;
    m_holder.join();
  }
  size_t pendingBytes() {
    std::lock_guard<std::mutex> lock(m_impl.queueMutex);
    return m_impl.pendingCommands.size();
  }

 private:
  GSGpuBackend::Impl& m_impl;
  std::atomic<bool> m_inside{false}, m_release{false};
  std::thread m_holder;
};

TEST(GpuBackend, GifDataIsQueuedInWholeQuadwords) {
  GPU_BACKEND(backend);
  GSGpuBackend::Impl& impl = backend->impl();
  backend->WaitIdle();
  impl.gifBytes = 0;
  impl.gifPackets = 0;
  std::vector<uint8_t> data(40, 0);
  HeldWorker held(impl);
  const size_t before = held.pendingBytes();
  backend->gifTransfer(data.data(), 15);
  EXPECT_EQ(held.pendingBytes(), before) << "15 bytes queue nothing";
  backend->gifTransfer(data.data(), 40);
  EXPECT_EQ(held.pendingBytes() - before, 16u + 32u) << "a header and 32 bytes";
  EXPECT_EQ(impl.gifBytes.load(), 40u);
  EXPECT_EQ(impl.gifPackets.load(), 1u);
  const size_t withData = held.pendingBytes();
  backend->forwardRegister(0x80, 1);
  backend->forwardRegister(0x180, 1);
  EXPECT_EQ(held.pendingBytes(), withData) << "registers 0x80 and above queue nothing";
  backend->forwardRegister(0x14C, 1);
  EXPECT_EQ(held.pendingBytes(), withData + 16) << "the low byte counts";
  // A 20-byte payload is padded to 32.
  const size_t at = held.pendingBytes();
  impl.queueCommand(kGpuCommandGif, 16, 0, data.data(), 20);
  EXPECT_EQ(held.pendingBytes() - at, 16u + 32u);
}

TEST(GpuBackend, ReadsSeeTheDataQueuedBeforeThem) {
  GPU_BACKEND(backend);
  const std::vector<uint8_t> packet = sprite(8, 8, 0xFF112233);
  backend->gifTransfer(packet.data(), uint32_t(packet.size()));
  EXPECT_EQ(backend->ReadVram(0, 0, 10, 3, 3), 0xFF112233u);
  backend->WriteVram(0, 0, 10, 3, 3, 0x01020304);
  EXPECT_EQ(backend->ReadVram(0, 0, 10, 3, 3), 0x01020304u);
  std::vector<uint8_t> copy;
  backend->CopyVram(copy);
  ASSERT_EQ(copy.size(), size_t(kGsVramBytes));
  GSContext context;
  context.frame.fbw = 10;
  context.scissor = GsScissor{0, 15, 0, 15};
  EXPECT_TRUE(backend->ClearFramebuffer(context, 0xFFAABBCC));
  EXPECT_EQ(backend->ReadVram(0, 0, 10, 3, 3), 0xFFAABBCCu);
}

TEST(GpuBackend, LocalToHostDataIsReadOnceAndServedInPieces) {
  GPU_BACKEND(backend);
  GsTransferSetup psmt4;
  psmt4.xdir = kGsXdirLocalToHost;
  psmt4.spsm = 20;
  psmt4.rrw = 3;
  psmt4.rrh = 3;
  backend->BeginTransfer(psmt4);
  EXPECT_EQ(backend->impl().localToHostBytes.size(), 4u);  // 36 bits, whole bytes

  GsTransferSetup ct32;
  ct32.xdir = kGsXdirLocalToHost;
  ct32.spsm = 0;
  ct32.rrw = 5;
  ct32.rrh = 5;  // 100 bytes
  backend->BeginTransfer(ct32);
  uint8_t buffer[64];
  EXPECT_EQ(backend->ConsumeLocalToHostBytes(buffer, 64), 64u);
  EXPECT_EQ(backend->ConsumeLocalToHostBytes(buffer, 64), 36u);
  EXPECT_EQ(backend->ConsumeLocalToHostBytes(buffer, 64), 0u);
  EXPECT_EQ(backend->impl().localToHostReads.load(), 1u);
  EXPECT_EQ(backend->impl().localToHostBytesRead.load(), 100u);
  backend->Reset();
  GsTransferState state;
  backend->GetTransferState(&state);
  EXPECT_EQ(state.xdir, kGsXdirNone);
  EXPECT_EQ(state.totalPixels, 0u);
}

TEST(GpuBackend, WaitIdleOnTheWorkerReturnsAtOnce) {
  GPU_BACKEND(backend);
  bool ran = false;
  backend->impl().runOnWorker([&] {
    backend->WaitIdle();
    ran = true;
  });
  EXPECT_TRUE(ran);
}

TEST(GpuBackend, ScanOutsWithNothingBetweenThemMerge) {
  GPU_BACKEND(backend);
  GSGpuBackend::Impl& impl = backend->impl();
  GsDisplayFrame frame;
  EXPECT_TRUE(backend->ScanOutFrame(&frame, displayOf(0))->pixels.empty()) << "nothing published yet";
  backend->WaitIdle();
  const uint64_t executed = impl.scanOutsExecutedPublished.load();
  const uint64_t merged = impl.mergedScanOuts;
  {
    HeldWorker held(impl);
    backend->requestScanOut(displayOf(0));
    backend->requestScanOut(displayOf(0));
  }
  backend->WaitIdle();  // a closure: the merged scan-out runs before it
  EXPECT_EQ(impl.scanOutsExecutedPublished.load() - executed, 1u);
  EXPECT_EQ(impl.mergedScanOuts - merged, 1u);
}

// A device slower than the guest must not fall further behind with every
// frame: the guest's third display change waits until the worker reaches the
// first; the presenter's own scan-out request never waits.
TEST(GpuBackend, TheGuestWaitsWhileTheWorkerIsTwoFlipsBehind) {
  GPU_BACKEND(backend);
  GSGpuBackend::Impl& impl = backend->impl();
  std::atomic<bool> thirdQueued{false};
  std::thread guest;
  {
    HeldWorker held(impl);
    backend->requestScanOut(displayOf(0));
    backend->requestScanOut(displayOf(0));
    guest = std::thread([&] {
      backend->requestScanOut(displayOf(0));
      thirdQueued = true;
    });
    GsDisplayFrame frame;
    backend->ScanOutFrame(&frame, displayOf(0));
    // The guest's third change waits for the worker to reach the first.
    for (;;) {
      std::lock_guard<std::mutex> lock(impl.queueMutex);
      if (impl.flipWaiters == 1) break;
    }
    EXPECT_FALSE(thirdQueued) << "queued while the worker was two flips behind";
    {
      std::lock_guard<std::mutex> lock(impl.queueMutex);
      EXPECT_EQ(impl.flipsQueued, 2u) << "the presenter's own request is no flip";
    }
  }
  guest.join();
  EXPECT_TRUE(thirdQueued);
  backend->WaitIdle();
  std::lock_guard<std::mutex> lock(impl.queueMutex);
  EXPECT_EQ(impl.flipsQueued, 3u);
  EXPECT_EQ(impl.flipsReached, 3u);
}

TEST(GpuBackend, TheDisplayedBufferArrivesAsAPicture) {
  GPU_BACKEND(backend);
  const std::vector<uint8_t> packet = sprite(640, 448, 0xFF4080C0);
  backend->gifTransfer(packet.data(), uint32_t(packet.size()));
  backend->requestScanOut(displayOf(0));
  const GsDisplayFrame frame = waitForFrame(*backend);
  ASSERT_FALSE(frame.pixels.empty());
  EXPECT_EQ(frame.width, 640u);
  EXPECT_EQ(frame.height, 448u);
  EXPECT_EQ(frame.rowPitch, 0u);
  EXPECT_EQ(frame.pixels.size(), size_t(640) * 512 * 4);
  uint32_t pixel;
  std::memcpy(&pixel, frame.pixels.data() + (size_t(100) * 640 + 100) * 4, 4);
  EXPECT_EQ(pixel, 0xFF4080C0u);
  EXPECT_GT(gpuFramesPublished(), 0u);
}

// An upload of w x h pixels of psm to block dbp (buffer width dbw pages).
std::vector<uint8_t> upload(uint32_t dbp, uint32_t dbw, uint32_t psm, uint32_t w, uint32_t h,
                            const std::vector<uint8_t>& data) {
  GifBuilder b;
  b.tag(4, 0, {0xE}, false)
      .ad(0x50, uint64_t(dbp) << 32 | uint64_t(dbw) << 48 | uint64_t(psm) << 56)
      .ad(0x51, 0)
      .ad(0x52, uint64_t(w) | uint64_t(h) << 32)
      .ad(0x53, 0)
      .tag(uint32_t(data.size() / 16), 2, {}, true);
  b.bytes.insert(b.bytes.end(), data.begin(), data.end());
  return b.bytes;
}

// TEX0 of a 16 x 16 PSMT8 (or psm) texture at block tbp with its CLUT
// (PSMCT32) at block cbp, decal; cld and csa as given.
uint64_t paletteTex0(uint32_t tbp, uint32_t cbp, uint32_t cld, uint32_t psm = 0x13, uint32_t csa = 0) {
  return uint64_t(tbp) | uint64_t(1) << 14 | uint64_t(psm) << 20 | uint64_t(4) << 26 | uint64_t(4) << 30 |
         uint64_t(1) << 34 | uint64_t(1) << 35 | uint64_t(cbp) << 37 | uint64_t(csa) << 56 | uint64_t(cld) << 61;
}

// A 16 x 16 texture of TEX0 tex0 (CLD as it says) drawn at (x, y).
std::vector<uint8_t> texturedSprite(uint64_t tex0, uint32_t x, uint32_t y) {
  GifBuilder b;
  b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE}, true)
      .ad(0x06, tex0)
      .ad(kPrim, 6 | 1 << 4 | 1 << 8)
      .ad(0x03, 0)
      .ad(kXyz2, xyz2(x * 16, y * 16, 0))
      .ad(0x03, uint64_t(16 * 16) | uint64_t(16 * 16) << 16)
      .ad(kXyz2, xyz2((x + 16) * 16, (y + 16) * 16, 0));
  return b.bytes;
}

// 16 x 16 pixels of one PSMCT32 colour (a palette of one colour).
std::vector<uint8_t> oneColour(uint32_t colour) {
  std::vector<uint8_t> pixels(256 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &colour, 4);
  return pixels;
}

uint32_t presentedPixel(GS& gs, uint32_t x, uint32_t y) {
  gs.presentGsFrame();
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  if (!gs.copyPresentedFrame(rgba, width, height) || x >= width || y >= height) return 0;
  uint32_t pixel;
  std::memcpy(&pixel, rgba.data() + (size_t(y) * width + x) * 4, 4);
  return pixel;
}

// A GS on the bridge's backend, synchronous, showing circuit 1 from page 0;
// a software GS (GSCpuBackend) is the one that takes over. The GS is the
// fixture's own, or a runtime's (runtime), as the options menu's live
// settings reach it.
enum class GsOwner : uint8_t { Fixture, Runtime };
struct GsOverTheBridge {
  explicit GsOverTheBridge(std::unique_ptr<GSGpuBackend> backend, GsOwner owner = GsOwner::Fixture)
      : runtime(owner == GsOwner::Runtime ? std::make_unique<PS2Runtime>() : nullptr),
        own(owner == GsOwner::Runtime ? nullptr : std::make_unique<GS>()),
        gs(runtime ? *runtime->gs : *own),
        gpu(backend.get()) {
    setGsBackendFactory([]() -> std::unique_ptr<GSRasterBackend> { return std::make_unique<GSCpuBackend>(); });
    privileged[kGsPrivPmode] = display.pmode;
    privileged[kGsPrivDispfb1] = display.dispfb1;
    privileged[kGsPrivDisplay1] = display.display1;
    gs.setGifMode(GsGifMode::Synchronous);
    gs.initialize(vram.data(), uint32_t(vram.size()), privileged);
    gs.setRasterBackend(std::move(backend));
  }
  ~GsOverTheBridge() { setGsBackendFactory(nullptr); }
  // Draws the packet and flips, until the bridge has answered that the device
  // is lost (on a hanging device); each flip's scan-out is done before the
  // next (WaitIdle), so the loss is seen before the flip that hands over.
  // Whether it was. It calls the backend through its pointer: only while no
  // other thread can flip (and so hand over, which deletes the backend).
  bool flipUntilLost(const std::vector<uint8_t>& packet) {
    for (int flips = 0; !gpu->deviceLost() && flips < 200; ++flips) {
      gs.processGIFPacket(packet.data(), uint32_t(packet.size()));
      gs.deliverDisplayChange(display);
      gpu->WaitIdle();
    }
    return gpu->deviceLost();
  }
  std::vector<uint8_t> vram = std::vector<uint8_t>(PGS_VRAM_BYTES);
  uint64_t privileged[kGsPrivSlotCount] = {};
  const GsDisplayRequest display = displayOf(0);
  std::unique_ptr<PS2Runtime> runtime;
  std::unique_ptr<GS> own;
  GS& gs;
  // The bridge's backend until the hand-over deletes it.
  GSGpuBackend* gpu;
};

// The same on a device that hangs after three scan-outs.
#define HUNG_BRIDGE(bridge)                                        \
  ScopedEnvironment bridge##_hang{{"VEXRA_GS_GPU_COLGAR", "3"}}; \
  GPU_BACKEND(bridge##_backend);                                 \
  GsOverTheBridge bridge(std::move(bridge##_backend))

// A device that hangs (no fence signals after the third scan-out, and a
// wait gives up after 2 s): the bridge answers that the device is lost, one
// line says the software GS takes over, and at the next flip it does, with
// the GS memory the bridge drew and the CLUT it had loaded: the picture
// goes on, the software GS's.
TEST(GpuBackend, ALostDeviceHandsTheGsToTheSoftwareGs) {
  HUNG_BRIDGE(bridge);
  GS& gs = bridge.gs;
  GSGpuBackend* gpu = bridge.gpu;
  const GsDisplayRequest& display = bridge.display;
  {
    testing::internal::CaptureStderr();
    // A green palette and a texture of index 0x35, loaded into the CLUT;
    // then two 4-bit palettes over its first entries, at CSA 0 (remembered
    // as CBP0) and CSA 1, and a CLD 4 of CBP0 at CSA 2, which loads
    // nothing; a 4-bit texture of index 7.
    constexpr uint32_t kClut = 0x3000, kTexture = 0x3100, kGreen = 0xFF00FF00;
    constexpr uint32_t kYellowClut = 0x3200, kMagentaClut = 0x3280, kTexture4 = 0x3300;
    constexpr uint32_t kYellow = 0xFF00FFFF, kMagenta = 0xFFFF00FF, kPsmt4 = 20;
    for (const std::vector<uint8_t>& packet :
         {upload(kClut, 1, 0, 16, 16, oneColour(kGreen)),
          upload(kTexture, 1, 0x13, 16, 16, std::vector<uint8_t>(256, 0x35)),
          upload(kYellowClut, 1, 0, 16, 16, oneColour(kYellow)), upload(kMagentaClut, 1, 0, 16, 16, oneColour(kMagenta)),
          upload(kTexture4, 1, kPsmt4, 16, 16, std::vector<uint8_t>(128, 0x77))})
      gs.processGIFPacket(packet.data(), uint32_t(packet.size()));
    gs.writeRegister(0x06, paletteTex0(kTexture, kClut, 1));
    gs.writeRegister(0x06, paletteTex0(kTexture4, kYellowClut, 2, kPsmt4, 0));
    gs.writeRegister(0x06, paletteTex0(kTexture4, kMagentaClut, 1, kPsmt4, 1));
    gs.writeRegister(0x06, paletteTex0(kTexture4, kYellowClut, 4, kPsmt4, 2));
    const std::vector<uint8_t> red = spriteAt(0, 0, 640, 448, 0xFF0000FF);
    gs.processGIFPacket(red.data(), uint32_t(red.size()));
    gs.deliverDisplayChange(display);
    EXPECT_EQ(waitForFrame(*gpu).pixels.empty(), false);
    // Flips until the bridge has answered that the device is lost (the hang
    // needs three more steps to fill the readback slots, then one that
    // waits out the limit).
    ASSERT_TRUE(bridge.flipUntilLost(red)) << testing::internal::GetCapturedStderr();
    // Half a frame and the presenter's picture: the GS stays with the
    // bridge until the flip, the frame drawn whole by one side.
    gs.processGIFPacket(red.data(), uint32_t(red.size()));
    gs.presentGsFrame();
    EXPECT_EQ(gs.rasterBackend(), gpu) << "the presenter handed over mid-frame";
    gs.deliverDisplayChange(display);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(dynamic_cast<GSGpuBackend*>(gs.rasterBackend()), nullptr) << log;
    EXPECT_NE(dynamic_cast<GSCpuBackend*>(gs.rasterBackend()), nullptr);
    const std::string line = "[gs:gpu] dispositivo perdido (";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "one line\n" << log;
    EXPECT_NE(log.find("el GS de CPU dibuja desde el siguiente fotograma"), std::string::npos) << log;
    // The software GS draws the next frame over what the bridge drew.
    const std::vector<uint8_t> blue = spriteAt(0, 0, 320, 224, 0xFFFF0000);
    gs.processGIFPacket(blue.data(), uint32_t(blue.size()));
    gs.deliverDisplayChange(display);
    EXPECT_EQ(presentedPixel(gs, 100, 100), 0xFFFF0000u);
    EXPECT_EQ(presentedPixel(gs, 500, 400), 0xFF0000FFu) << "the bridge's GS memory came over";
    // The textures drawn without loading the CLUT again show the palettes:
    // the 8-bit one green, the 4-bit one yellow at CSA 0, magenta at CSA 1,
    // green at CSA 2 (the CLD 4 loaded nothing); and a CLD 4 of CBP0 at
    // CSA 3 loads nothing either (CBP0 came over).
    const struct {
      uint64_t tex0;
      uint32_t x, expected;
    } textures[] = {{paletteTex0(kTexture, kClut, 0), 400, kGreen},
                    {paletteTex0(kTexture4, kYellowClut, 0, kPsmt4, 0), 440, kYellow},
                    {paletteTex0(kTexture4, kYellowClut, 0, kPsmt4, 1), 480, kMagenta},
                    {paletteTex0(kTexture4, kYellowClut, 0, kPsmt4, 2), 520, kGreen},
                    {paletteTex0(kTexture4, kYellowClut, 4, kPsmt4, 3), 560, kGreen}};
    for (const auto& texture : textures) {
      const std::vector<uint8_t> textured = texturedSprite(texture.tex0, texture.x, 300);
      gs.processGIFPacket(textured.data(), uint32_t(textured.size()));
    }
    gs.deliverDisplayChange(display);
    for (const auto& texture : textures)
      EXPECT_EQ(presentedPixel(gs, texture.x + 8, 308), texture.expected) << "the CLUT came over, at x " << texture.x;
  }
}

// A program that never flips, on a device that hangs: the presenter's own
// scan-outs find the device lost, and with no flip to hand over at, the
// software GS takes over at the first packet after a vblank once half a
// second of vblanks has passed, and draws that packet.
TEST(GpuBackend, AProgramThatNeverFlipsIsHandedOverAfterAVblank) {
  HUNG_BRIDGE(bridge);
  GS& gs = bridge.gs;
  GSGpuBackend* gpu = bridge.gpu;
  {
    testing::internal::CaptureStderr();
    const std::vector<uint8_t> red = spriteAt(0, 0, 640, 448, 0xFF0000FF);
    int presents = 0;
    while (!gpu->deviceLost() && presents < 200) {
      gs.processGIFPacket(red.data(), uint32_t(red.size()));
      gs.presentGsFrame();
      gpu->WaitIdle();
      ++presents;
    }
    ASSERT_TRUE(gpu->deviceLost()) << testing::internal::GetCapturedStderr();
    // Packets within a vblank, and after 29: the bridge's still.
    const std::vector<uint8_t> blue = spriteAt(0, 0, 320, 224, 0xFFFF0000);
    for (uint64_t vblank : {0, 0, 29, 29}) {
      bridge.privileged[kGsPrivVsyncCount] = vblank;
      gs.processGIFPacket(red.data(), uint32_t(red.size()));
      EXPECT_EQ(gs.rasterBackend(), gpu) << "vblank " << vblank;
    }
    // The first packet after the 30th vblank is the software GS's.
    bridge.privileged[kGsPrivVsyncCount] = 30;
    gs.processGIFPacket(blue.data(), uint32_t(blue.size()));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(dynamic_cast<GSCpuBackend*>(gs.rasterBackend()), nullptr) << log;
    EXPECT_EQ(presentedPixel(gs, 100, 100), 0xFFFF0000u);
    EXPECT_EQ(presentedPixel(gs, 500, 400), 0xFF0000FFu) << "the bridge's GS memory came over";
  }
}

// The hand-over while the guest flips: its display-change notifications come
// on its own thread, without the GS lock, and race the GS's feeding thread
// for the hand-over, which replaces (and deletes) the backend on whichever
// of them flips first after the loss (run under ThreadSanitizer, the
// notification's look at the backend must not race with the replacement).
// The notifications start once the loss is seen: until then this thread
// calls the backend through its pointer (flipUntilLost), and a notification
// after the loss would hand over and delete it under that call.
TEST(GpuBackend, ALostDeviceIsHandedOverWhileTheGuestFlips) {
  HUNG_BRIDGE(bridge);
  GS& gs = bridge.gs;
  testing::internal::CaptureStderr();
  const std::vector<uint8_t> red = spriteAt(0, 0, 640, 448, 0xFF0000FF);
  gs.processGIFPacket(red.data(), uint32_t(red.size()));
  gs.presentGsFrame();  // saves the request the notifications reuse
  ASSERT_TRUE(bridge.flipUntilLost(red)) << testing::internal::GetCapturedStderr();
  // From here on the backend is reached only through the GS.
  bridge.gpu = nullptr;
  std::atomic<bool> started{false}, stop{false};
  std::atomic<uint64_t> notifications{0};
  std::thread guest([&] {
    started = true;
    while (!stop) {
      gs.notifyDisplayChanged();
      ++notifications;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (!started) std::this_thread::yield();
  // The next flips hand over (on whichever thread flips first); the guest
  // keeps notifying meanwhile, and after.
  for (int i = 0; i < 3; ++i) {
    gs.processGIFPacket(red.data(), uint32_t(red.size()));
    gs.deliverDisplayChange(bridge.display);
  }
  const uint64_t before = notifications.load();
  while (notifications.load() < before + 20) std::this_thread::yield();
  stop = true;
  guest.join();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(dynamic_cast<GSCpuBackend*>(gs.rasterBackend()), nullptr) << log;
  EXPECT_EQ(presentedPixel(gs, 100, 100), 0xFF0000FFu);
}

// The options menu changes the GPU renderer's quality on its own thread,
// through the runtime's live settings as the menu does, while the device is
// lost and the GS's feeding thread hands over, which deletes the backend
// (run under ThreadSanitizer: the change must reach the backend through the
// GS, under its lock, never through a pointer the hand-over frees). The
// backend is the one in use, made from the environment as the runtime makes
// it. The first change, before the device hangs, is applied; once the
// software GS draws, the menu sees no GPU renderer and a change does nothing.
TEST(GpuBackend, ALostDeviceIsHandedOverWhileTheMenuChangesTheQuality) {
  ScopedEnvironment env{{"VELK_GS", "gpu"},
                        {"VELK_GS_GPU_DLL", VANTOR_LIBRARY},
                        {"VELK_GS_GPU_CACHE", "0"},
                        {"VEXRA_GS_GPU_COLGAR", "3"},
                        {"VELK_GS_GPU_DIBUJO", nullptr}};
  testing::internal::CaptureStderr();
  std::unique_ptr<GSGpuBackend> backend = createGsBackendFromEnvironment();
  if (!backend) GTEST_SKIP() << "no GPU backend here: " << testing::internal::GetCapturedStderr();
  GsOverTheBridge bridge(std::move(backend), GsOwner::Runtime);
  GS& gs = bridge.gs;
  const velk::LiveSettingsTarget menu = velk::runtimeLiveSettings(*bridge.runtime);
  ASSERT_TRUE(menu.gpuBackendActive()) << testing::internal::GetCapturedStderr();
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> changes{0};
  std::thread menuThread([&] {
    for (uint32_t i = 0; !stop; ++i) {
      menu.setGpuQuality(i % 2 ? 1 : 2, false);
      ++changes;
      std::this_thread::yield();
    }
  });
  while (changes.load() == 0) std::this_thread::yield();
  // The menu never hands over: the pointer is safe until this thread does.
  const std::vector<uint8_t> red = spriteAt(0, 0, 640, 448, 0xFF0000FF);
  const bool lost = bridge.flipUntilLost(red);
  bridge.gpu = nullptr;
  for (int i = 0; lost && i < 3; ++i) {
    gs.processGIFPacket(red.data(), uint32_t(red.size()));
    gs.deliverDisplayChange(bridge.display);
  }
  const uint64_t before = changes.load();
  while (changes.load() < before + 5) std::this_thread::yield();
  stop = true;
  menuThread.join();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(lost) << log;
  EXPECT_NE(dynamic_cast<GSCpuBackend*>(gs.rasterBackend()), nullptr) << log;
  // The bridge's GS draws on the CPU: x2 asked for stays x1.
  EXPECT_NE(log.find("[gs:gpu] calidad: supersampling x1 (pedido x2)"), std::string::npos) << log;
  EXPECT_FALSE(menu.gpuBackendActive());
  EXPECT_FALSE(gs.setGpuQuality(2, false)) << "the software GS has no quality to change";
  EXPECT_EQ(presentedPixel(gs, 100, 100), 0xFF0000FFu);
}

// With the GPU backend bound the kick builds no record for it: no draw entry
// in the debug history, no preferred display source from a full-screen blend
// sprite (the bridge draws from the forwarded packets and registers); strips
// still shift.
TEST(GpuBackend, TheKickLeavesTheDrawingToTheBridge) {
  GPU_BACKEND(backend);
  GsOverTheBridge bridge(std::move(backend));
  GS& gs = bridge.gs;
  gs.setDebugHistoryPaused(false);
  // A strip of five vertices: three triangles for a software backend.
  gs.writeRegister(kGsRegPrim, 4);
  for (uint32_t i = 0; i < 5; ++i) gs.writeRegister(kGsRegXyz2, xyz2(16 * 16 * (i + 1), 16 * 16 * (i % 2), 0));
  EXPECT_EQ(gs.vertexCount(), 2);
  EXPECT_EQ(gs.queuedVertex(0).x, 64.0f);  // vertices 3 and 4 kept for the next triangle
  EXPECT_EQ(gs.queuedVertex(1).x, 80.0f);
  // A sprite from (0, 0) to (640, 448) with ALPHA 0x64 and FIX 0x80 into FBP
  // 0 from a texture at TBP0 0x1A40: the pattern that names a preferred
  // source for the software backends.
  gs.writeRegister(kGsRegFrame2, uint64_t(10) << 16);
  gs.writeRegister(kGsRegTex0_2, 0x1A40 | uint64_t(10) << 14);
  gs.writeRegister(kGsRegAlpha2, 0x64 | uint64_t(0x80) << 32);
  gs.writeRegister(kGsRegPrim, 6 | 1 << 4 | 1 << 6 | 1 << 8 | 1 << 9);
  gs.writeRegister(kGsRegXyz2, xyz2(0, 0, 0));
  gs.writeRegister(kGsRegXyz2, xyz2(640 * 16, 448 * 16, 0));
  GsPreferredSource source;
  uint32_t fbp = 99;
  EXPECT_FALSE(gs.getPreferredDisplaySource(source, fbp));
  const std::vector<GsDebugHistoryEntry> history = gs.getDebugHistory();
  size_t registers = 0, draws = 0;
  for (const GsDebugHistoryEntry& entry : history) {
    registers += entry.kind == GsHistoryKind::RegisterWrite;
    draws += entry.kind == GsHistoryKind::Draw;
  }
  EXPECT_EQ(registers, 5u) << "history capture was on: two PRIM writes, FRAME_2, TEX0_2 and ALPHA_2";
  EXPECT_EQ(draws, 0u);
}

// The presenter's GPU frame number: the number of the next frame the bridge
// publishes, only while the GPU backend is the GS's, outside experiments 103
// and 112, and within 100 ms of the last display change the GS delivered to
// it. The presenter's own scan-outs (a picture asked for when no change came
// for 100 ms) do not keep it alive, and a GS on a software backend answers 0
// even while another GS's GPU backend gets display changes.
TEST(GpuBackend, TheGpuFrameNumberFollowsTheDisplayChangesDelivered) {
  GPU_BACKEND(backend);
  GsOverTheBridge bridge(std::move(backend));
  GS& gs = bridge.gs;
  std::vector<uint8_t> softwareVram(PGS_VRAM_BYTES);
  uint64_t softwarePrivileged[kGsPrivSlotCount] = {};
  GS software(std::make_unique<GSThreadedBackend>(1));
  software.setGifMode(GsGifMode::Synchronous);
  software.initialize(softwareVram.data(), uint32_t(softwareVram.size()), softwarePrivileged);
  gs.presentGsFrame();
  waitForFrame(*bridge.gpu);
  struct Mode {
    int32_t saved;
    explicit Mode(int32_t mode) : saved(abExperimentMode.exchange(mode)) {}
    ~Mode() { abExperimentMode.store(saved); }
  };
  // The answer of `asked` taken less than 90 ms after a display change was
  // delivered to `flipped` (tried again on a machine too busy for that).
  const auto answerRightAfterAChange = [&](GS& asked, GS& flipped, uint64_t& publishedBefore) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      bridge.gpu->WaitIdle();  // no wait for the worker inside the delivery
      publishedBefore = gpuFramesPublished();
      const auto start = std::chrono::steady_clock::now();
      flipped.deliverDisplayChange(bridge.display);
      const uint64_t answer = asked.recentGpuFrameNumber();
      if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(90)) return answer;
    }
    ADD_FAILURE() << "never answered within 90 ms of a display change";
    return uint64_t(0);
  };
  uint64_t published = 0;
  {
    SCOPED_TRACE("the GPU backend, a change just delivered");
    const uint64_t answer = answerRightAfterAChange(gs, gs, published);
    EXPECT_GE(answer, published + 1);
    EXPECT_LE(answer, gpuFramesPublished() + 1);
  }
  for (const int32_t experiment : {103, 112}) {
    SCOPED_TRACE(testing::Message() << "experiment " << experiment);
    Mode mode(experiment);
    EXPECT_EQ(answerRightAfterAChange(gs, gs, published), 0u);
  }
  {
    SCOPED_TRACE("a software backend while the GPU GS gets changes");
    EXPECT_EQ(answerRightAfterAChange(software, gs, published), 0u);
    software.deliverDisplayChange(bridge.display);
    EXPECT_EQ(software.recentGpuFrameNumber(), 0u);
  }
  {
    SCOPED_TRACE("only the presenter's own scan-outs for 150 ms");
    bridge.gpu->WaitIdle();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(150)) {
      gs.presentGsFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < 5; ++i) {
      gs.presentGsFrame();
      EXPECT_EQ(gs.recentGpuFrameNumber(), 0u);
    }
  }
}

TEST(GpuBackend, QualityStaysAtTheBridgesFactor) {
  ScopedEnvironment env{{"VELK_GS_GPU_DIBUJO", nullptr}};
  GPU_BACKEND(backend);
  testing::internal::CaptureStderr();
  const GSGpuQuality result = backend->SetQuality({16, true, true});
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.superSampling, 1u);
  EXPECT_FALSE(result.textureSuperSampling) << "texture super-sampling needs a factor above 1";
  // The bridge says why (it draws on the CPU), then the backend what is in force.
  EXPECT_EQ(said,
            "[gs:gpu] supersampling x16 pedido, pero el GS del puente dibuja en la CPU (lo hace el dibujo en el "
            "dispositivo, VELK_GS_GPU_DIBUJO=1): se queda en x1\n"
            "[gs:gpu] calidad: supersampling x1 (pedido x16), alta_resolucion=1, texturas=0\n");
  EXPECT_EQ(backend->GetQuality(), result);
  EXPECT_TRUE(backend->impl().scanOutFlags.load() & PGS_SCAN_HIGH_RESOLUTION);
}

// With the device drawing, the factors asked for are the factors given, and
// at high resolution the picture arrives at twice the GS resolution.
TEST(GpuBackend, QualityOfTheDevicesDrawingAndTheHighResolutionPicture) {
  ScopedEnvironment env{{"VELK_GS_GPU_DIBUJO", "1"}, {"VELK_GS_SSAA", nullptr}, {"VELK_GS_SSAA_DINAMICO", nullptr}};
  GPU_BACKEND(backend);
  struct Case {
    GSGpuQuality wanted, given;
    const char* line;
  } cases[] = {
      {{2, false, true},
       {2, false, true},
       "[gs:gpu] calidad: supersampling x2 (pedido x2), alta_resolucion=0, texturas=1\n"},
      {{3, true, true},
       {1, true, false},
       "[gs:gpu] calidad: supersampling x1 (pedido x3), alta_resolucion=1, texturas=0\n"},
      {{4, true, false},
       {4, true, false},
       "[gs:gpu] calidad: supersampling x4 (pedido x4), alta_resolucion=1, texturas=0\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const GSGpuQuality result = backend->SetQuality(c.wanted);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.given) << c.line;
    EXPECT_NE(said.find(c.line), std::string::npos) << said;
    EXPECT_EQ(backend->GetQuality(), c.given);
  }
  const std::vector<uint8_t> packet = sprite(640, 448, 0xFF4080C0);
  backend->gifTransfer(packet.data(), uint32_t(packet.size()));
  GsDisplayFrame frame;
  for (int attempt = 0; attempt < 20 && frame.width != 1280; ++attempt) {
    backend->requestScanOut(displayOf(0));
    frame = waitForFrame(*backend);
  }
  ASSERT_EQ(frame.width, 1280u);
  EXPECT_EQ(frame.height, 896u);
  EXPECT_EQ(frame.rowPitch, 1280u);
  uint32_t pixel;
  std::memcpy(&pixel, frame.pixels.data() + (size_t(601) * 1280 + 1001) * 4, 4);
  EXPECT_EQ(pixel, 0xFF4080C0u);
}

TEST(GpuQuality, TheEnvironmentIsTakenExactly) {
  struct Case {
    const char *ssaa, *high, *textures;
    GSGpuQuality expected;
  } cases[] = {{"4", "1", "1", {4, true, true}},
               {"3", nullptr, nullptr, {1, false, false}},
               {" 4", "yes", "0", {1, false, false}},
               {"16", nullptr, "1", {16, false, true}}};
  for (const Case& c : cases) {
    ScopedEnvironment env{
        {"VELK_GS_SSAA", c.ssaa}, {"VELK_GS_ALTA_RES", c.high}, {"VELK_GS_SSAA_TEXTURAS", c.textures}};
    EXPECT_EQ(requestedGpuQuality(), c.expected) << c.ssaa;
  }
}

TEST(GpuQuality, CpuCompositionNeverRunsAtHighResolution) {
  GSGpuBackend::Impl impl;
  impl.cpuCompose = true;
  const GSGpuQuality q = impl.applyQuality({4, true, false}, 4);
  EXPECT_FALSE(q.highResolution);
  EXPECT_FALSE(impl.scanOutFlags.load() & PGS_SCAN_HIGH_RESOLUTION);
}

TEST(GpuQuality, TheSoftwareGsSaysTheSettingsAreIgnored) {
  ScopedEnvironment env{{"VELK_GS_SSAA", nullptr}, {"VELK_GS_ALTA_RES", nullptr}, {"VELK_GS_SSAA_TEXTURAS", "1"}};
  testing::internal::CaptureStderr();
  warnGpuQualityIgnored();
  warnGpuQualityIgnored();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[gs:gpu] supersampling = 1 y alta_resolucion = 0 son del GS por GPU: con el GS de CPU no se usan\n");
}

TEST(GpuScanOut, StandardModeRegisters) {
  EXPECT_EQ(standardSmode1(uint64_t(32) << 3 | 1, 447), uint64_t(32) << 3 | 1) << "LC 32 is kept";
  EXPECT_EQ(standardSmode1(0, 447), 0x740834504ull);
  EXPECT_EQ(standardSmode1(0, 511), 0x740836504ull);
  // DW + 1 = 2560 with MAGH 3 stays 2559; a narrow display becomes 640 x 448.
  const uint64_t wide = standardDisplayRegister(uint64_t(3) << 23 | uint64_t(2559) << 32 | uint64_t(447) << 44, false);
  EXPECT_EQ((wide >> 32) & 0xFFF, 2559u);
  EXPECT_EQ((wide >> 44) & 0x7FF, 447u);
  EXPECT_EQ(wide & 0xFFF, 636u);
  const uint64_t narrow = standardDisplayRegister(uint64_t(0) << 23 | uint64_t(40) << 32 | uint64_t(447) << 44, true);
  EXPECT_EQ((narrow >> 32) & 0xFFF, 2559u);
  EXPECT_EQ((narrow >> 44) & 0x7FF, 447u);
  EXPECT_EQ(narrow & 0xFFF, 676u);
  EXPECT_EQ((narrow >> 12) & 0x7FF, 72u);
}

TEST(GpuScanOut, SinglePicturesArePaddedOrCut) {
  std::vector<uint8_t> pixels(size_t(1500) * 1100 * 4, 7);
  PgsFrame frame{};
  frame.pixels = pixels.data();
  frame.width = 512;
  frame.height = 448;
  frame.scale = 1;
  GsDisplayFrame out;
  convertSingleFrame(frame, nullptr, GsDisplayRequest{}, out);
  EXPECT_EQ(out.width, 512u);
  EXPECT_EQ(out.rowPitch, 0u);
  EXPECT_EQ(out.pixels.size(), size_t(640) * 512 * 4);
  EXPECT_EQ(out.pixels[3], 255) << "opaque";
  EXPECT_EQ(out.pixels[512 * 4], 0) << "beyond the picture";
  frame.width = 1500;
  frame.height = 1100;
  frame.scale = 2;
  convertSingleFrame(frame, nullptr, GsDisplayRequest{}, out);
  EXPECT_EQ(out.width, 1280u);
  EXPECT_EQ(out.height, 1024u);
  EXPECT_EQ(out.rowPitch, 1280u);
  EXPECT_EQ(out.pixels.size(), size_t(1280) * 1024 * 4);
}

// The picture buffer is reused from one picture to the next: a smaller
// picture after a larger one is padded with black, never with what the
// larger one left there.
TEST(GpuScanOut, APaddedPictureAfterALargerOneIsBlackAroundIt) {
  std::vector<uint8_t> pixels(size_t(1280) * 1024 * 4, 7);
  PgsFrame frame{};
  frame.pixels = pixels.data();
  frame.scale = 1;
  struct Size {
    uint32_t width, height, scale;
  } sizes[] = {{640, 512, 1}, {512, 448, 1}, {1280, 1024, 2}, {600, 300, 1}};
  GsDisplayFrame out;
  for (const Size& s : sizes) {
    frame.width = s.width;
    frame.height = s.height;
    frame.scale = s.scale;
    ASSERT_TRUE(convertSingleFrame(frame, nullptr, GsDisplayRequest{}, out));
    const uint32_t pitch = s.scale == 2 ? s.width : 640, rows = s.scale == 2 ? s.height : 512;
    ASSERT_EQ(out.pixels.size(), size_t(pitch) * rows * 4) << s.width;
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < pitch; ++x) {
        const uint8_t* p = &out.pixels[(size_t(y) * pitch + x) * 4];
        const bool inside = x < s.width && y < s.height;
        const uint32_t expected = inside ? 0xFF070707u : 0u;  // opaque: the frame is not composed
        const uint32_t got = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        if (got != expected && wrong++ < 3) ADD_FAILURE() << s.width << "x" << s.height << " at " << x << "," << y;
      }
  }
}

TEST(GpuScanOut, SeparateCircuitsBlendOverTheBackground) {
  GsDisplayRequest r;
  r.pmode = 3 | 1 << 5 | 1 << 7 | 0x80 << 8;  // MMOD, SLBG, ALP 0x80
  r.bgcolor = 100;
  r.dispfb1 = uint64_t(10) << 9;
  r.dispfb2 = uint64_t(10) << 9;
  r.display1 = r.display2 = uint64_t(3) << 23 | uint64_t(255) << 32 | uint64_t(63) << 44;  // 64 x 64
  std::vector<uint8_t> pixels(size_t(64) * 128 * 4, 0);
  for (size_t i = 0; i < size_t(64) * 64; ++i) pixels[i * 4] = 200;  // circuit 1 R = 200
  const GsDisplayFrame out = composeSeparateCircuits(r, pixels.data(), 3, 64, 64);
  ASSERT_EQ(out.width, 64u);
  EXPECT_EQ(out.pixels[0], 100 + (200 - 100) * 128 / 255);
  EXPECT_EQ(out.pixels[3], 255);
}

// The statistics line comes at the first cycle 10 s or more after the last
// one, and its rates are over the time that really passed (here 25 s, the
// worker having been held up), whatever its fixed heading says.
TEST(GpuStatistics, RatesAreOverTheTimeThatPassed) {
  GSGpuBackend::Impl impl;
  const GpuClock::time_point start{};
  testing::internal::CaptureStderr();
  impl.reportStatistics(start);
  impl.gifPackets = 250;
  impl.gifBytes = 50'000'000;
  impl.scanOuts = 100;
  impl.framesReceived = 75;
  impl.vramReads = 3;
  impl.busyNs = 5'000'000'000;
  impl.scanOutNs = 200'000'000;
  impl.waitNs = 1'500'000'000;
  impl.reportStatistics(start + std::chrono::milliseconds(9999));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "not before 10 s";
  testing::internal::CaptureStderr();
  impl.reportStatistics(start + std::chrono::seconds(25));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[gs:gpu] 10 s: paquetes=10/s 2.00 MB/s escaneos=4.0/s (fusionados 0.0/s, 2.000 ms cada uno) "
            "fotogramas=3.0/s (0.000 ms cada uno) | lecturas: ReadVram=3 (copias de VRAM 0) SnapshotVram=0 "
            "local->host=0 (0 bytes) | hilo GS GPU=5000 ms (20.0 %), encolar=0 ms, esperas por lecturas=1500 ms\n");
  // Counted anew from that report.
  EXPECT_EQ(impl.gifPackets.load(), 0u);
  EXPECT_EQ(impl.busyNs, 0u);
  testing::internal::CaptureStderr();
  impl.reportStatistics(start + std::chrono::seconds(34));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(GpuTrace, ParsedFromItsSwitch) {
  GSGpuBackend::Impl impl;
  impl.parseTrace("100,50");
  EXPECT_FALSE(impl.trace.on);
  impl.parseTrace("100,50,0");
  EXPECT_TRUE(impl.trace.on);
  EXPECT_EQ(impl.trace.remaining, 20000u);
  const auto before = GpuClock::now();
  impl.parseTrace("100,50,2.5,10");
  const auto after = GpuClock::now();
  EXPECT_TRUE(impl.trace.on);
  EXPECT_EQ(impl.trace.remaining, 10u);
  // 2.5 s after the parse, however long the parse took.
  const auto delay = std::chrono::milliseconds(2500);
  EXPECT_GE(impl.trace.startTime, before + delay);
  EXPECT_LE(impl.trace.startTime, after + delay);
}

TEST(GpuTrace, DescribesPackets) {
  GifBuilder ad;
  ad.tag(1, 0, {0xE}).ad(0x4C, 0x1234);
  EXPECT_EQ(describeGifPacket(ad.bytes.data(), ad.bytes.size()), " 4c=1234");
  GifBuilder mixed;
  mixed.tag(1, 0, {0x1}, false, true, 6).qword(uint64_t(0x20) << 32 | 0x10, uint64_t(0x80) << 32 | 0x30);
  mixed.tag(2, 2, {});
  mixed.qword(0, 0).qword(0, 0);
  EXPECT_EQ(describeGifPacket(mixed.bytes.data(), mixed.bytes.size()), " PRE=0x6 IMAGE(2 qw) rgba=80302010");
}

TEST(GpuTrace, ReportsTheTracedPixelAsPacketsChangeIt) {
  ScopedEnvironment env{{"VEXRA_GS_GPU_TRAZA", "3,3,0,2"}, {"VELK_GS_GPU_CACHE", "0"}};
  GPU_BACKEND(backend);
  testing::internal::CaptureStderr();
  const std::vector<uint8_t> packet = sprite(8, 8, 0xFF112233);
  backend->gifTransfer(packet.data(), uint32_t(packet.size()));
  backend->gifTransfer(packet.data(), uint32_t(packet.size()));
  backend->WaitIdle();
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("[gs:traza] paquete 1 fbp=0 (3,3) 00000000 -> ff112233 (A 00 -> ff) |"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("[gs:traza] paquete 1 fbp=128 (3,3) 00000000 -> 00000000 (A 00 -> 00) |"), std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("[gs:traza] paquete 2"), std::string::npos) << "unchanged pixels are not reported";
  EXPECT_NE(lines.find("[gs:traza] fin (2 paquetes)"), std::string::npos) << lines;
}

}  // namespace
