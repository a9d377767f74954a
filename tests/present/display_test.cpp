// The picture's way into the window, with a real GL context (Xvfb + Mesa
// llvmpipe): the magenta placeholder, the letterbox, the new-picture rule,
// texture growth and each filter's look, read back pixel by pixel. The
// presenter draws into a render target of the size under test.
#include "present/presenter_state.h"
#include "test_services.h"
#include "test_window.h"
#include "../support/temp_folder.h"

#include <core/host_state.h>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <unistd.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>

namespace fs = std::filesystem;

namespace velk {
namespace {

using Rgb = std::array<int, 3>;

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Left half `left`, right half `right`, opaque.
Picture halves(uint32_t width, uint32_t height, Rgb left, Rgb right) {
  Picture p{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb& c = x < width / 2 ? left : right;
      uint8_t* px = &p.rgba[(size_t(y) * width + x) * 4];
      px[0] = uint8_t(c[0]);
      px[1] = uint8_t(c[1]);
      px[2] = uint8_t(c[2]);
      px[3] = 255;
    }
  return p;
}

class FakeSource final : public FrameSource {
 public:
  uint64_t vblanks = 0;
  std::optional<Picture> picture;  // what the GS shows; none: no picture yet
  int presented = 0;
  uint64_t vblankCount() override { return vblanks; }
  uint64_t gpuFrameNumber() override { return 0; }
  void presentGsFrame() override { ++presented; }
  bool copyPresentedFrame(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) override {
    if (!picture) return false;
    rgba = picture->rgba;
    width = picture->width;
    height = picture->height;
    return true;
  }
  const uint8_t* guestRam() override { return nullptr; }
};

class DisplayTest : public HiddenWindowSuite<DisplayTest> {
 public:
  static constexpr const char* kWindowTitle = "present test";

 protected:
  void SetUp() override {
    ASSERT_NE(s_window, nullptr);
    std::string error;
    texture = makeFrameTexture(error);
    ASSERT_TRUE(texture) << error;
    setColorBlindMode(0);
  }
  void TearDown() override {
    presenter.reset();
    target.reset();
    texture.reset();
  }

  // A presenter drawing into a `width` x `height` target with `filter`.
  void presenterFor(int width, int height, int32_t filter) {
    presenter.reset();
    std::string error;
    target = host::RenderTarget::create(width, height, host::TextureFilter::Nearest, error);
    ASSERT_TRUE(target) << error;
    presenter = std::make_unique<DisplayPresenter>(makeRenderTargetPresenterWindow(*target));
    DisplaySettings settings;
    settings.filter = filter;
    testing::internal::CaptureStderr();
    presenter->start(settings, true);
    testing::internal::GetCapturedStderr();
  }

  // One pass: the new picture, the clear, the letterboxed draw; the pixels.
  // `filtering` runs between the fetch and the draw (a slow filter).
  host::Image pass(float aspect) { return passFrom(source, aspect); }
  host::Image passFrom(FrameSource& from, float aspect, const std::function<void()>& filtering = {}) {
    uint32_t w = 640, h = 448;
    presentFrame(*texture, from, upload, nullptr, w, h);
    pictureWidth = w;
    pictureHeight = h;
    if (filtering) filtering();
    host::clear(target->target(), {0, 0, 0, 1});
    const host::Rect rect = letterboxRect(float(target->width()), float(target->height()), aspect);
    presenter->drawGamePicture(*texture, float(w), float(h), rect.x, rect.y, rect.width, rect.height);
    return host::readPixels(target->target());
  }

  static Rgb at(const host::Image& image, int x, int y) {
    const uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2]};
  }

  std::optional<host::Texture> texture;
  std::optional<host::RenderTarget> target;
  std::unique_ptr<DisplayPresenter> presenter;
  FakeSource source;
  FrameUpload upload;
  uint32_t pictureWidth = 0, pictureHeight = 0;
};

constexpr Rgb kMagenta{255, 0, 255}, kBlack{0, 0, 0}, kRed{255, 0, 0}, kBlue{0, 0, 255};

TEST_F(DisplayTest, MagentaPlaceholderLetterboxedAtSeveralSizes) {
  struct Case {
    int width, height;
    float aspect;
    host::PixelRect picture;  // where the placeholder must be
  };
  const Case cases[] = {
      {960, 720, 4.0f / 3.0f, {0, 0, 960, 720}},   {1280, 720, 4.0f / 3.0f, {160, 0, 960, 720}},
      {960, 720, 16.0f / 9.0f, {0, 90, 960, 540}}, {1000, 1000, 16.0f / 9.0f, {0, 219, 1000, 562}},
      {400, 900, 4.0f / 3.0f, {0, 300, 400, 300}},
  };
  for (const Case& c : cases) {
    presenterFor(c.width, c.height, kFilterBilinear);
    upload = FrameUpload{};
    const host::Image image = pass(c.aspect);
    EXPECT_EQ(pictureWidth, 640u);
    EXPECT_EQ(pictureHeight, 448u);
    const host::PixelRect& r = c.picture;
    EXPECT_EQ(at(image, r.x + 2, r.y + 2), kMagenta) << c.width << "x" << c.height;
    EXPECT_EQ(at(image, r.x + r.width - 3, r.y + r.height - 3), kMagenta) << c.width << "x" << c.height;
    EXPECT_EQ(at(image, r.x + r.width / 2, r.y + r.height / 2), kMagenta);
    if (r.x > 0) {
      EXPECT_EQ(at(image, r.x - 2, c.height / 2), kBlack);
      EXPECT_EQ(at(image, r.x + r.width + 1, c.height / 2), kBlack);
    }
    if (r.y > 0) {
      EXPECT_EQ(at(image, c.width / 2, r.y - 2), kBlack);
      EXPECT_EQ(at(image, c.width / 2, r.y + r.height + 1), kBlack);
    }
  }
}

TEST_F(DisplayTest, NoUploadWithoutANewVblank) {
  presenterFor(640, 448, kFilterNearest);
  source.picture = halves(640, 448, kRed, kRed);
  source.vblanks = 1;
  EXPECT_EQ(at(pass(4.0f / 3.0f), 100, 100), kRed);
  EXPECT_EQ(source.presented, 1);
  source.picture = halves(640, 448, kBlue, kBlue);  // drawn, but no vblank yet
  EXPECT_EQ(at(pass(4.0f / 3.0f), 100, 100), kRed);
  EXPECT_EQ(source.presented, 1);
  source.vblanks = 2;
  EXPECT_EQ(at(pass(4.0f / 3.0f), 100, 100), kBlue);
  EXPECT_EQ(source.presented, 2);
}

// The guest as the stream tap and the window see it, from two threads: the
// frame counter the guest advances, and each frame's flat picture whose red
// carries the frame's number (twice it).
class GuestFrames final : public FrameSource {
 public:
  std::atomic<uint64_t> vblanks{0};
  uint64_t scanOuts = 0, shown = 0;  // under the shared scan-out's lock
  uint64_t vblankCount() override { return vblanks.load(); }
  uint64_t gpuFrameNumber() override { return 0; }
  void presentGsFrame() override {
    ++scanOuts;
    shown = vblanks.load();
  }
  bool copyPresentedFrame(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) override {
    if (shown == 0) return false;
    width = 64;
    height = 48;
    rgba.assign(size_t(width) * height * 4, 255);
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i + 1] = 0, rgba[i] = uint8_t(2 * shown);
    return true;
  }
  const uint8_t* guestRam() override { return nullptr; }
};

// The guest, the scan-out the window and the tap share, and the frames the
// stream received, by the number their picture carries.
struct TappedGuest {
  GuestFrames guest;
  SharedScanOut scanOut{guest};
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<int> frames;
  bool wants = true;
  StreamTap tap{scanOut,
                [this] {
                  std::lock_guard hold(lock);
                  return wants;
                },
                [this](const uint8_t* rgba, uint32_t, uint32_t, uint32_t) {
                  {
                    std::lock_guard hold(lock);
                    frames.push_back(rgba[0] / 2);
                  }
                  arrived.notify_all();
                }};

  size_t count() {
    std::lock_guard hold(lock);
    return frames.size();
  }
  // Waits (a generous guard, not a measurement) until `n` pictures came.
  bool waitFor(size_t n) {
    std::unique_lock hold(lock);
    return arrived.wait_for(hold, std::chrono::seconds(20), [&] { return frames.size() >= n; });
  }
};

TEST_F(DisplayTest, ASlowWindowFilterDoesNotHoldTheStreamBack) {
  // FSR under llvmpipe: the window's passes come a few times a second. Here
  // each pass stays in its filter while the guest plays 30 frames.
  presenterFor(640, 448, kFilterFsr);
  TappedGuest stream;
  GuestFrames& guest = stream.guest;
  SharedScanOut& scanOut = stream.scanOut;
  stream.tap.start();
  constexpr int kFramesPerPass = 30, kPasses = 3;
  int played = 0;
  bool kept = true;
  const auto slowFilter = [&] {
    std::thread guestThread([&] {
      for (int i = 0; i < kFramesPerPass && kept; ++i) {
        guest.vblanks.store(uint64_t(++played));
        kept = stream.waitFor(size_t(played));
      }
    });
    guestThread.join();
  };
  for (int pass = 0; pass < kPasses; ++pass) {
    const host::Image image = passFrom(scanOut, 4.0f / 3.0f, slowFilter);
    ASSERT_TRUE(kept) << "the stream stopped at " << stream.count() << " of " << played << " guest frames";
    // The window shows the frame it fetched: the one before its filter.
    if (pass > 0) {
      EXPECT_NEAR(at(image, 320, 224)[0], 2 * pass * kFramesPerPass, 2);
    }
  }
  stream.tap.stop();
  // One picture per guest frame, in order, while the window made 3 passes.
  std::vector<int> expected(kPasses * kFramesPerPass);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(stream.frames, expected);
  // One scan-out per guest frame (and the first pass's, before any frame):
  // the window's fetches at frames 30 and 60 took the tap's pictures.
  EXPECT_EQ(scanOut.scanOuts(), uint64_t(kPasses * kFramesPerPass + 1));
  EXPECT_EQ(guest.scanOuts, scanOut.scanOuts());
}

TEST_F(DisplayTest, TheWindowAndTheStreamShareOneScanOutPerGuestFrame) {
  presenterFor(640, 448, kFilterNearest);
  TappedGuest stream;
  GuestFrames& guest = stream.guest;
  SharedScanOut& scanOut = stream.scanOut;
  StreamTap& tap = stream.tap;
  for (int frame = 1; frame <= 20; ++frame) {
    guest.vblanks.store(uint64_t(frame));
    // Either may come first in a frame.
    if (frame % 2) {
      EXPECT_TRUE(tap.poll());
    }
    EXPECT_EQ(at(passFrom(scanOut, 4.0f / 3.0f), 320, 224)[0], 2 * frame);
    if (!(frame % 2)) {
      EXPECT_TRUE(tap.poll());
    }
    EXPECT_FALSE(tap.poll());  // nothing new until the next frame
  }
  EXPECT_EQ(guest.scanOuts, 20u);
  EXPECT_EQ(stream.count(), 20u);
  // Not asked: no picture, and the window scans out alone.
  {
    std::lock_guard hold(stream.lock);
    stream.wants = false;
  }
  guest.vblanks.store(21);
  EXPECT_FALSE(tap.poll());
  EXPECT_EQ(at(passFrom(scanOut, 4.0f / 3.0f), 320, 224)[0], 42);
  EXPECT_EQ(guest.scanOuts, 21u);
  EXPECT_EQ(stream.count(), 20u);
}

TEST_F(DisplayTest, TextureGrowsAndNeverShrinks) {
  presenterFor(704, 480, kFilterNearest);
  source.picture = halves(704, 480, kRed, kBlue);
  source.vblanks = 1;
  testing::internal::CaptureStderr();
  host::Image image = pass(704.0f / 480.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ventana] textura del fotograma: 704x512\n");
  EXPECT_EQ(texture->width(), 704);
  EXPECT_EQ(texture->height(), 512);
  EXPECT_EQ(at(image, 703, 479), kBlue);
  EXPECT_EQ(at(image, 0, 0), kRed);
  source.picture = halves(640, 448, kBlue, kRed);
  source.vblanks = 2;
  pass(4.0f / 3.0f);
  EXPECT_EQ(texture->width(), 704);
  // Past the old 1280 x 1024 limit: the whole picture is uploaded and drawn.
  presenterFor(960, 540, kFilterNearest);
  source.picture = halves(1920, 1080, kRed, kBlue);
  source.vblanks = 3;
  testing::internal::CaptureStderr();
  image = pass(16.0f / 9.0f);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(pictureWidth, 1920u);
  EXPECT_EQ(pictureHeight, 1080u);
  EXPECT_EQ(at(image, 959, 539), kBlue);
  EXPECT_EQ(at(image, 470, 539), kRed);
}

TEST_F(DisplayTest, NearestKeepsEdgesBilinearBlendsThem) {
  source.picture = halves(8, 8, kRed, kBlue);  // the edge between texels 3 and 4
  source.vblanks = 1;
  presenterFor(64, 64, kFilterNearest);
  host::Image image = pass(1.0f);  // 8 output pixels per texel
  EXPECT_EQ(at(image, 31, 32), kRed);
  EXPECT_EQ(at(image, 32, 32), kBlue);
  upload = FrameUpload{};
  presenterFor(64, 64, kFilterBilinear);
  image = pass(1.0f);
  const Rgb left = at(image, 31, 32), right = at(image, 32, 32);
  EXPECT_GT(left[0], 100);
  EXPECT_GT(left[2], 50);  // a blend of both
  EXPECT_GT(right[2], 100);
  EXPECT_GT(right[0], 50);
  EXPECT_EQ(at(image, 4, 32), kRed);  // texel centres keep their colour
}

TEST_F(DisplayTest, SharpBilinearBlendsOnlyANarrowBandAtTexelEdges) {
  source.picture = halves(8, 8, kRed, kBlue);  // the edge at output x 30
  source.vblanks = 1;
  presenterFor(60, 60, kFilterBilinear);
  const host::Image bilinear = pass(1.0f);
  upload = FrameUpload{};
  presenterFor(60, 60, kFilterSharp);  // prescale 7
  const host::Image sharp = pass(1.0f);
  EXPECT_LT(at(bilinear, 27, 30)[0], 255);  // bilinear already blends here
  EXPECT_EQ(at(sharp, 27, 30), kRed);
  EXPECT_LT(at(bilinear, 29, 30)[0], 160);
  EXPECT_GT(at(sharp, 29, 30)[0], 230);  // a band of 1/7 texel: barely blended
  EXPECT_LT(at(sharp, 29, 30)[0], 255);
  EXPECT_GT(at(sharp, 30, 30)[2], 230);
}

TEST_F(DisplayTest, CrtDrawsScanlines) {
  source.picture = halves(640, 448, {160, 160, 160}, {160, 160, 160});
  source.vblanks = 1;
  presenterFor(640, 896, kFilterCrt);  // 224 lines of 4 rows
  const host::Image image = pass(640.0f / 896.0f);
  int brightest = 0, darkest = 255;
  for (int y = 400; y < 408; ++y) {
    const int green = at(image, 301, y)[1];  // one mask column's green
    brightest = std::max(brightest, green);
    darkest = std::min(darkest, green);
  }
  EXPECT_GT(brightest - darkest, 20) << brightest << " " << darkest;
  // The beam repeats every line: rows 4 apart look alike.
  EXPECT_NEAR(at(image, 301, 401)[1], at(image, 301, 405)[1], 2);
  // The aperture mask: neighbouring columns differ in their strong channel.
  EXPECT_NE(at(image, 300, 402), at(image, 301, 402));
}

TEST_F(DisplayTest, ColorBlindKeepsWhiteAndBlack) {
  source.picture = halves(64, 64, {255, 255, 255}, {0, 0, 0});
  source.vblanks = 1;
  presenterFor(128, 128, kFilterBilinear);
  for (int32_t mode = 1; mode <= 3; ++mode) {
    setColorBlindMode(mode);
    testing::internal::CaptureStderr();
    const host::Image image = pass(1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("[ventana] daltonismo=") + colorBlindModeName(mode) + "\n");
    const Rgb white = at(image, 20, 64), black = at(image, 108, 64);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(white[i], 255, 1) << mode;
      EXPECT_EQ(black[i], 0) << mode;
    }
  }
  // And a colour does move: the red a protanope misses is added back as
  // green and blue.
  source.picture = halves(64, 64, kRed, kRed);
  source.vblanks = 2;
  setColorBlindMode(1);
  const Rgb red = at(pass(1.0f), 64, 64);
  EXPECT_EQ(red[0], 255);
  EXPECT_GT(red[1], 100);
  EXPECT_GT(red[2], 100);
  testing::internal::CaptureStderr();
  setColorBlindMode(0);
  pass(1.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ventana] daltonismo=no\n");
}

TEST_F(DisplayTest, FsrKeepsFlatAreasAndDrawsAtWholePixels) {
  source.picture = halves(64, 48, {200, 40, 90}, {200, 40, 90});
  source.vblanks = 1;
  presenterFor(200, 120, kFilterFsr);
  testing::internal::CaptureStderr();
  const host::Image image = pass(64.0f / 48.0f);          // 160 x 120 at x 20
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // both passes compile
  const Rgb flat{200, 40, 90};
  for (const auto& [x, y] : {std::pair{100, 60}, {20, 0}, {179, 119}, {21, 117}})
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(at(image, x, y)[i], flat[i], 1) << x << "," << y;
  EXPECT_EQ(at(image, 19, 60), kBlack);
  EXPECT_EQ(at(image, 180, 60), kBlack);
}

TEST_F(DisplayTest, AShaderThatFailsFallsBackToBilinearWithOneMessage) {
  ShaderSlot slot;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(compileShaderOrBilinear(slot, "#version 330\nesto no compila", "prueba"));
  EXPECT_FALSE(compileShaderOrBilinear(slot, "#version 330\nesto no compila", "prueba"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ventana] el shader prueba no compila; se usa bilineal\n");

  source.picture = halves(8, 8, kRed, kBlue);
  source.vblanks = 1;
  presenterFor(64, 64, kFilterBilinear);
  const host::Image bilinear = pass(1.0f);
  upload = FrameUpload{};
  presenterFor(64, 64, kFilterSharp);
  presenter->state().sharp.tried = true;  // compiled before, and failed
  presenter->state().sharp.ok = false;
  const host::Image fallback = pass(1.0f);
  EXPECT_EQ(fallback.rgba, bilinear.rgba);
}

TEST_F(DisplayTest, PhotoKeySavesThePictureThatWasOnScreen) {
  const test_support::TempFolder temporary("vexra-present-display-");
  ASSERT_FALSE(temporary.path().empty());
  const fs::path folder = temporary.path() / "capturas";
  useCapturesFolder(folder);
  presenterFor(640, 448, kFilterNearest);
  source.picture = halves(640, 448, kRed, kRed);
  source.vblanks = 1;
  pass(4.0f / 3.0f);
  requestPhoto();
  source.picture = halves(640, 448, kBlue, kBlue);  // fetched in the same pass
  source.vblanks = 2;
  testing::internal::CaptureStdout();
  pass(4.0f / 3.0f);
  finishPhotoWriters();
  testing::internal::GetCapturedStdout();
  std::vector<fs::path> photos;
  for (const auto& entry : fs::directory_iterator(folder)) photos.push_back(entry.path());
  ASSERT_EQ(photos.size(), 1u);
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(photos[0].c_str(), &width, &height, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 448);
  EXPECT_EQ(pixels[0], 255);  // red: the earlier picture
  EXPECT_EQ(pixels[2], 0);
  stbi_image_free(pixels);
}

}  // namespace
}  // namespace velk
