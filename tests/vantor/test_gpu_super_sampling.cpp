// Super-sampling of the device's drawing (VELK_GS_GPU_DIBUJO=1): the factors
// the bridge answers, edges against an oracle of their covered fraction, the
// pixels that must not change with the factor, and the high-resolution
// picture with what other writers put into a super-sampled buffer.
#include "bridge_fixture.h"
#include "drawing_stream.h"

#include "context.h"
#include "shadow_store.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

namespace {

constexpr uint8_t kPrim = 0x00, kRgbaq = 0x01, kUv = 0x03, kXyz2 = 0x05, kTex0 = 0x06, kTex1 = 0x14, kPrmodecont = 0x1A,
                  kTexflush = 0x3F, kScissor = 0x40, kAlpha = 0x42, kTest = 0x47, kFrame = 0x4C, kZbuf = 0x4E,
                  kBitbltbuf = 0x50, kTrxpos = 0x51, kTrxreg = 0x52, kTrxdir = 0x53;

using drawing_stream::GpuDrawingOn;

// A context that may take any factor later, at `factor` now.
PgsCreateInfo qualityInfo(uint32_t factor, uint32_t flags = PGS_CREATE_DYNAMIC_SUPERSAMPLING) {
  PgsCreateInfo info{};
  info.size = sizeof info;
  info.superSampling = factor;
  info.flags = flags;
  return info;
}

constexpr uint32_t kBackground = 0x80306090u, kTriangleColour = 0x80F0C010u;

// A 640 x 448 frame at page 0 (PSMCT32 or another format; no depth)
// cleared to the background.
void frameSetUp(GifBuilder& b, uint32_t psm = 0) {
  b.tag(6, 0, {0xE})
      .ad(kFrame, uint64_t(10) << 16 | uint64_t(psm) << 24)
      .ad(kZbuf, 150 | uint64_t(1) << 32)  // depth masked: not touched
      .ad(kScissor, uint64_t(639) << 16 | uint64_t(447) << 48)
      .ad(kTest, uint64_t(1) << 16 | uint64_t(1) << 17)  // depth test ALWAYS
      .ad(kPrmodecont, 1)
      .ad(kAlpha, 0x44);
  b.tag(1, 0, {0xE, 0xE, 0xE, 0xE})
      .ad(kPrim, 6)
      .ad(kRgbaq, kBackground)
      .ad(kXyz2, xyz2(0, 0, 0))
      .ad(kXyz2, xyz2(640 * 16, 448 * 16, 0));
}

// A flat triangle; corners in sixteenths of a pixel.
struct Corner {
  int32_t x, y;
};
constexpr std::array<Corner, 3> kTriangle = {{{1605, 811}, {4815, 1923}, {2410, 4167}}};

void flatTriangle(GifBuilder& b, const std::array<Corner, 3>& corners, uint32_t colour) {
  b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE});
  b.ad(kPrim, 3).ad(kRgbaq, colour);
  for (const Corner& c : corners) b.ad(kXyz2, xyz2(uint32_t(c.x), uint32_t(c.y), 0));
}

std::vector<uint8_t> triangleScene() {
  GifBuilder b;
  frameSetUp(b);
  flatTriangle(b, kTriangle, kTriangleColour);
  return b.bytes;
}

// The oracle: the GS samples pixel (x, y) at the point (x, y) of the
// primitive's coordinates; super-sampled, the pixel (x - 1/2 to x + 1/2) is
// cut into cells (1 x 1 for factors 2, 2 x 2 for 4 and 8, 4 x 4 for 16),
// each sampled at its centre (4, 16) or at a quarter and three quarters of
// its diagonal (2, 8).
// Counts the samples inside the triangle (in sixteenths, exactly), and the
// ones within 1/20 of a pixel of an edge (undecided: the edge rule's bias
// and single-precision weights decide those).
struct Coverage {
  int sure = 0, undecided = 0;
};
// The sample points of a pixel, in sixteenths from its corner.
std::vector<std::pair<int32_t, int32_t>> samplePoints(uint32_t factor) {
  const int32_t cells = factor == 16 ? 4 : factor >= 4 ? 2 : 1, cell = 16 / cells;
  std::vector<std::pair<int32_t, int32_t>> points;
  for (int32_t j = 0; j < cells; ++j)
    for (int32_t i = 0; i < cells; ++i) {
      if (factor == 2 || factor == 8) {
        points.push_back({i * cell + cell / 4, j * cell + cell / 4});
        points.push_back({i * cell + 3 * cell / 4, j * cell + 3 * cell / 4});
      } else {
        points.push_back({i * cell + cell / 2, j * cell + cell / 2});
      }
    }
  return points;
}

Coverage sampleCoverage(const std::array<Corner, 3>& t, int32_t x, int32_t y, uint32_t factor) {
  Coverage coverage;
  for (const auto& [ox, oy] : samplePoints(factor)) {
    const int64_t px = int64_t(x) * 16 - 8 + ox, py = int64_t(y) * 16 - 8 + oy;
    int inside = 0, sign = 0;
    bool close = false;
    for (int e = 0; e < 3; ++e) {
      const Corner& a = t[e];
      const Corner& c = t[(e + 1) % 3];
      const int64_t edge = int64_t(c.x - a.x) * (py - a.y) - int64_t(c.y - a.y) * (px - a.x);
      const double length = std::hypot(double(c.x - a.x), double(c.y - a.y));
      close |= std::fabs(double(edge)) / length < 0.8;  // 1/20 pixel
      const int s = edge > 0 ? 1 : -1;
      if (sign == 0) sign = s;
      inside += s == sign;
    }
    if (close)
      ++coverage.undecided;
    else
      coverage.sure += inside == 3;
  }
  return coverage;
}

// The samples covered, or -1 when some are undecided.
int coveredSamples(const std::array<Corner, 3>& t, int32_t x, int32_t y, uint32_t factor = 4) {
  const Coverage c = sampleCoverage(t, x, y, factor);
  return c.undecided ? -1 : c.sure;
}

// k of n samples of colour a, the rest b: each channel's rounded average.
uint32_t mixed(uint32_t a, uint32_t b, uint32_t k, uint32_t n) {
  uint32_t result = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    const uint32_t sum = ((a >> shift) & 255) * k + ((b >> shift) & 255) * (n - k);
    result |= (sum + n / 2) / n << shift;
  }
  return result;
}

// A 64 x 64 PSMCT32 texture at page 300.
void uploadTexture(GifBuilder& b, const std::vector<uint32_t>& texels) {
  b.tag(4, 0, {0xE})
      .ad(kBitbltbuf, uint64_t(300 * 32) << 32 | uint64_t(1) << 48)
      .ad(kTrxpos, 0)
      .ad(kTrxreg, 64 | uint64_t(64) << 32)
      .ad(kTrxdir, 0);
  b.tag(uint32_t(texels.size() / 4), 2, {});
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(texels.data());
  b.bytes.insert(b.bytes.end(), bytes, bytes + texels.size() * 4);
}

void send(PgsContext* ctx, const std::vector<uint8_t>& packet) {
  pgs_gif_transfer(ctx, 3, packet.data(), packet.size());
}

// The packet drawn, then GS memory as the host reads it (null on failure).
const uint8_t* drawnMemory(PgsContext* ctx, const std::vector<uint8_t>& packet) {
  send(ctx, packet);
  return static_cast<const uint8_t*>(pgs_map_vram_read(ctx, 0, PGS_VRAM_BYTES));
}

TEST(SuperSampling, FactorsFollowTheDevicesDrawing) {
  {
    // Without drawing on the device: 1, and one line says why.
    unsetenv("VELK_GS_GPU_DIBUJO");
    const PgsCreateInfo info = qualityInfo(4);
    testing::internal::CaptureStderr();
    VANTOR_CONTEXT(ctx, &info);
    EXPECT_EQ(pgs_get_super_sampling(ctx.get()), 1u);
    EXPECT_EQ(pgs_set_quality(ctx.get(), 16, 2), 1u);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line =
        "[gs:gpu] supersampling x4 pedido, pero el GS del puente dibuja en la CPU (lo hace el dibujo en el "
        "dispositivo, VELK_GS_GPU_DIBUJO=1): se queda en x1\n";
    const size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("[gs:gpu] supersampling", at + 1), std::string::npos) << "said once: " << said;
  }
  GpuDrawingOn on;
  const PgsCreateInfo dynamic = qualityInfo(4);
  VANTOR_CONTEXT(ctx, &dynamic);
  const uint32_t highest = ShadowStore::highestFactor(ctx->device);
  ASSERT_GE(highest, 4u) << "the device holds too little for these tests";
  EXPECT_EQ(pgs_get_super_sampling(ctx.get()), 4u);
  struct Case {
    uint32_t asked, flags, given;
  } cases[] = {{16, 0, std::min(16u, highest)},
               {8, 2, std::min(8u, highest)},
               {3, 0, 1},
               {2, 0, 2},
               {32, 0, highest},
               {0, 2, 1},
               {4, 2, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(pgs_set_quality(ctx.get(), c.asked, c.flags), c.given) << c.asked;
    EXPECT_EQ(pgs_get_super_sampling(ctx.get()), c.given) << c.asked;
    EXPECT_EQ(ctx->textureSuperSampling, c.flags == 2 && c.given > 1) << c.asked;
  }
  // Fixed at creation: the creation factor is the highest.
  const PgsCreateInfo fixed = qualityInfo(4, 0);
  VANTOR_CONTEXT(fixedCtx, &fixed);
  EXPECT_EQ(pgs_get_super_sampling(fixedCtx.get()), 4u);
  EXPECT_EQ(pgs_set_quality(fixedCtx.get(), 16, 0), 4u);
  EXPECT_EQ(pgs_set_quality(fixedCtx.get(), 2, 0), 2u);
}

// Interior pixels as at factor 1, edge pixels the covered fraction of the
// triangle's colour over the background.
class SuperSampledEdges : public testing::TestWithParam<uint32_t> {};

TEST_P(SuperSampledEdges, TakeTheirCoveredFraction) {
  GpuDrawingOn on;
  const uint32_t factor = GetParam();
  const std::vector<uint8_t> packet = triangleScene();
  SoftwareGs software;
  software.gs.processGIFPacket(packet.data(), uint32_t(packet.size()));
  const PgsCreateInfo info = qualityInfo(factor);
  VANTOR_CONTEXT(ctx, &info);
  ASSERT_EQ(pgs_get_super_sampling(ctx.get()), factor);
  const uint8_t* vram = drawnMemory(ctx.get(), packet);
  ASSERT_NE(vram, nullptr);
  EXPECT_EQ(ctx->gs.cpuPrimitives(), 0u) << "the device drew everything";
  GSCpuBackend view, expected;
  view.Initialize(const_cast<uint8_t*>(vram), PGS_VRAM_BYTES);
  expected.Initialize(software.vram.data(), PGS_VRAM_BYTES);
  std::vector<uint32_t> seen(factor + 1);
  uint32_t wrong = 0, undecidedPixels = 0;
  for (uint32_t y = 40; y < 270; ++y)
    for (uint32_t x = 90; x < 310; ++x) {
      const Coverage c = sampleCoverage(kTriangle, int32_t(x), int32_t(y), factor);
      const uint32_t got = view.ReadVram(0, 0, 10, x, y);
      // Any count the undecided samples allow.
      bool matches = false;
      for (int k = c.sure; k <= c.sure + c.undecided; ++k)
        matches |= got == mixed(kTriangleColour, kBackground, uint32_t(k), factor);
      if (!matches && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " covered " << c.sure << " (+" << c.undecided << ")" << std::hex
                      << " got 0x" << got;
      if (c.undecided) {
        ++undecidedPixels;
        continue;
      }
      ++seen[c.sure];
      if ((c.sure == 0 || c.sure == int(factor)) && got != expected.ReadVram(0, 0, 10, x, y) && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " differs from factor 1";
    }
  EXPECT_EQ(wrong, 0u);
  uint32_t edges = 0;
  for (uint32_t k = 1; k < factor; ++k) edges += seen[k];
  EXPECT_GT(edges, 50u) << "edge pixels partly covered, every sample decided";
  EXPECT_GT(seen[1], 5u);
  EXPECT_GT(seen[factor - 1], 5u);
  EXPECT_GT(seen[factor], 10000u);
  EXPECT_LT(undecidedPixels, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Factors, SuperSampledEdges, testing::Values(2u, 4u, 8u, 16u));

// A flat sprite between two corners in sixteenths of a pixel.
struct Sprite {
  Corner a, b;
  uint32_t colour;
};

void flatSprite(GifBuilder& b, const Sprite& s) {
  b.tag(1, 0, {0xE, 0xE, 0xE, 0xE})
      .ad(kPrim, 6)
      .ad(kRgbaq, s.colour)
      .ad(kXyz2, xyz2(uint32_t(s.a.x), uint32_t(s.a.y), 0))
      .ad(kXyz2, xyz2(uint32_t(s.b.x), uint32_t(s.b.y), 0));
}

// The oracle of a sprite's samples: pixel (x, y) of a sprite is the square
// from x to x + 1 of its coordinates (the GS draws the pixels whose truncated
// coordinates lie inside it, so whole-pixel sprites keep their pixels); a
// sample is covered from the low edge (included) to the high one (not). An
// axis that does not reach out of its first whole pixel is that pixel.
bool spriteCovers(const Sprite& s, int32_t px, int32_t py) {
  auto inside = [](int32_t a, int32_t b, int32_t p) {
    int32_t low = std::min(a, b), high = std::max(a, b);
    if (low >> 4 == high >> 4) {
      low = low >> 4 << 4;
      high = low + 16;
    }
    return p >= low && p < high;
  };
  return inside(s.a.x, s.b.x, px) && inside(s.a.y, s.b.y, py);
}

// Sprites whose edges cut pixels: every pixel the average of its samples,
// each sample the colour of the last sprite covering it, worked out from
// the corners in exact sixteenths.
class SuperSampledSprites : public testing::TestWithParam<uint32_t> {};

TEST_P(SuperSampledSprites, TakeTheColoursOfTheirSamples) {
  GpuDrawingOn on;
  const uint32_t factor = GetParam();
  std::vector<Sprite> sprites = {
      {{1604, 804}, {2412, 1612}, 0x80F0C010u},   // edges a quarter into pixels (on samples of 2 and 4)
      {{3212, 812}, {3204, 1600}, 0x8010F0C0u},   // under one pixel wide: its one column, whole
      {{4000, 1603}, {3207, 1611}, 0x80C010F0u},  // under one pixel high, corners swapped
      {{2410, 1610}, {2402, 2402}, 0x80FFFFFFu},  // wide enough only in y
      {{4800, 800}, {5600, 1600}, 0x80808080u},   // whole pixels
  };
  std::mt19937 random(23);
  for (int n = 0; n < 40; ++n) {
    const int32_t x = 1600 + int32_t(random() % 6400), y = 1600 + int32_t(random() % 4800);
    const int32_t w = 1 + int32_t(random() % 1200), h = 1 + int32_t(random() % 800);
    sprites.push_back({{x, y}, {x + w, y + h}, uint32_t(random()) | 0x80000000u});
  }
  GifBuilder b;
  frameSetUp(b);
  for (const Sprite& s : sprites) flatSprite(b, s);
  const PgsCreateInfo info = qualityInfo(factor);
  VANTOR_CONTEXT(ctx, &info);
  ASSERT_EQ(pgs_get_super_sampling(ctx.get()), factor);
  const uint8_t* vram = drawnMemory(ctx.get(), b.bytes);
  ASSERT_NE(vram, nullptr);
  EXPECT_EQ(ctx->gs.cpuPrimitives(), 0u) << "the device drew everything";
  GSCpuBackend view;
  view.Initialize(const_cast<uint8_t*>(vram), PGS_VRAM_BYTES);
  const std::vector<std::pair<int32_t, int32_t>> points = samplePoints(factor);
  uint32_t wrong = 0, mixedPixels = 0;
  for (int32_t y = 0; y < 448; ++y)
    for (int32_t x = 0; x < 640; ++x) {
      std::array<uint32_t, 4> sum{};
      for (const auto& [ox, oy] : points) {
        uint32_t colour = kBackground;
        for (const Sprite& s : sprites)
          if (spriteCovers(s, x * 16 + ox, y * 16 + oy)) colour = s.colour;
        for (uint32_t c = 0; c < 4; ++c) sum[c] += (colour >> (8 * c)) & 255;
      }
      uint32_t want = 0;
      bool uniformSamples = true;
      for (uint32_t c = 0; c < 4; ++c) {
        want |= (sum[c] + factor / 2) / factor << (8 * c);
        uniformSamples &= sum[c] % factor == 0;
      }
      mixedPixels += !uniformSamples;
      const uint32_t got = view.ReadVram(0, 0, 10, uint32_t(x), uint32_t(y));
      if (got != want && wrong++ < 8)
        ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " got 0x" << got << " want 0x" << want;
    }
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(mixedPixels, 1000u) << "pixels cut by sprite edges";
}

INSTANTIATE_TEST_SUITE_P(Factors, SuperSampledSprites, testing::Values(2u, 4u, 8u, 16u));

// Sprites on whole pixels (flat, blended, depth-tested, textured) cover
// every sample of their pixels or none: the same bytes at every factor.
TEST(SuperSampling, WholePixelSpritesAreTheSameAtEveryFactor) {
  GpuDrawingOn on;
  std::mt19937 random(11);
  GifBuilder b;
  b.tag(6, 0, {0xE})
      .ad(kFrame, uint64_t(10) << 16)
      .ad(kZbuf, 150)
      .ad(kScissor, uint64_t(639) << 16 | uint64_t(447) << 48)
      .ad(kTest, uint64_t(1) << 16 | uint64_t(2) << 17)  // GEQUAL
      .ad(kPrmodecont, 1)
      .ad(kAlpha, 0x44);
  std::vector<uint32_t> texels(64 * 64);
  for (uint32_t& t : texels) t = random();
  uploadTexture(b, texels);
  b.tag(3, 0, {0xE})
      .ad(kTex0, uint64_t(300 * 32) | uint64_t(1) << 14 | uint64_t(6) << 26 | uint64_t(6) << 30 | uint64_t(1) << 34)
      .ad(kTex1, 0)
      .ad(kTexflush, 0);
  for (int n = 0; n < 60; ++n) {
    const uint32_t x = random() % 600, y = random() % 420, w = 1 + random() % 120, h = 1 + random() % 90;
    const bool textured = n % 3 == 0, blended = n % 2 == 1;
    b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE});
    b.ad(kPrim, 6 | uint64_t(textured) << 4 | uint64_t(blended) << 6 | uint64_t(textured) << 8);
    b.ad(kRgbaq, random());
    b.ad(kUv, 0).ad(kXyz2, xyz2(x * 16, y * 16, random() % 5000));
    b.ad(kUv, uint64_t(w * 16) | uint64_t(h * 16) << 16).ad(kXyz2, xyz2((x + w) * 16, (y + h) * 16, random() % 5000));
  }
  SoftwareGs software;
  software.gs.processGIFPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  for (uint32_t factor : {1u, 2u, 4u, 8u, 16u}) {
    const PgsCreateInfo info = qualityInfo(factor);
    VANTOR_CONTEXT(ctx, &info);
    ASSERT_EQ(pgs_get_super_sampling(ctx.get()), factor);
    const uint8_t* vram = drawnMemory(ctx.get(), b.bytes);
    ASSERT_NE(vram, nullptr);
    EXPECT_EQ(std::memcmp(vram, software.vram.data(), PGS_VRAM_BYTES), 0) << "factor " << factor;
    EXPECT_EQ(ctx->gs.cpuPrimitives(), 0u) << "factor " << factor;
  }
}

// A checkerboard texture minified by two: a pixel's centre always lands on
// a texel of one colour, its 2 x 2 samples on two of each. Without texture
// super-sampling the texture is read at the centre (as at factor 1); with
// it, at every sample. For a triangle and for a sprite.
// A 64 x 64 CT32 texture of texel(u, v) at block 300 x 32, repeated, its
// colour taken as it is (DECAL), nearest.
void textureSetUp(GifBuilder& b, const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
  std::vector<uint32_t> texels(64 * 64);
  for (uint32_t v = 0; v < 64; ++v)
    for (uint32_t u = 0; u < 64; ++u) texels[v * 64 + u] = texel(u, v);
  uploadTexture(b, texels);
  b.tag(3, 0, {0xE})
      .ad(kTex0, uint64_t(300 * 32) | uint64_t(1) << 14 | uint64_t(6) << 26 | uint64_t(6) << 30 | uint64_t(1) << 34 |
                     uint64_t(1) << 35)
      .ad(kTex1, 0)
      .ad(kTexflush, 0);
}

TEST(SuperSampling, TexturesAreReadPerSampleWhenAsked) {
  GpuDrawingOn on;
  constexpr uint32_t kEven = 0x80101010u, kOdd = 0x80F0E0D0u;
  // The sprite's box in pixels, its texels twice its pixels from 0.
  constexpr uint32_t kX0 = 100, kX1 = 300, kY0 = 50, kY1 = 250;
  for (bool sprite : {false, true}) {
    SCOPED_TRACE(sprite ? "sprite" : "triangle");
    GifBuilder b;
    frameSetUp(b);
    textureSetUp(b, [](uint32_t u, uint32_t v) { return (u + v) % 2 ? kOdd : kEven; });
    if (sprite) {
      // Pixel x's point at o into it (0 to 1) reads texel 2 (x - 100) + 2o:
      // 2 (x - 100) + 1 at its centre, one of two neighbours at its samples.
      b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE});
      b.ad(kPrim, 6 | 1 << 4 | 1 << 8).ad(kRgbaq, 0x80808080);
      b.ad(kUv, 0).ad(kXyz2, xyz2(kX0 * 16, kY0 * 16, 0));
      b.ad(kUv, uint64_t(2 * (kX1 - kX0) * 16) | uint64_t(2 * (kY1 - kY0) * 16) << 16)
          .ad(kXyz2, xyz2(kX1 * 16, kY1 * 16, 0));
    } else {
      // Texel coordinates twice the pixel's, a quarter of a texel on: pixel
      // (x, y) reads texel (2x, 2y) at its centre.
      b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE});
      b.ad(kPrim, 3 | 1 << 4 | 1 << 8).ad(kRgbaq, 0x80808080);
      for (const Corner& c : kTriangle)
        b.ad(kUv, uint64_t(2 * c.x + 4) | uint64_t(2 * c.y + 4) << 16).ad(kXyz2, xyz2(uint32_t(c.x), uint32_t(c.y), 0));
    }
    auto interior = [&](uint32_t x, uint32_t y) {
      return sprite ? x >= kX0 && x < kX1 && y >= kY0 && y < kY1
                    : coveredSamples(kTriangle, int32_t(x), int32_t(y)) == 4;
    };
    SoftwareGs software;
    software.gs.processGIFPacket(b.bytes.data(), uint32_t(b.bytes.size()));
    GSCpuBackend expected;
    expected.Initialize(software.vram.data(), PGS_VRAM_BYTES);
    for (bool textures : {false, true}) {
      const PgsCreateInfo info = qualityInfo(4, PGS_CREATE_DYNAMIC_SUPERSAMPLING | (textures ? 2 : 0));
      VANTOR_CONTEXT(ctx, &info);
      ASSERT_EQ(ctx->textureSuperSampling, textures);
      const uint8_t* vram = drawnMemory(ctx.get(), b.bytes);
      ASSERT_NE(vram, nullptr);
      EXPECT_GT(ctx->gs.gpuTexturedPrimitives(), 0u);
      GSCpuBackend view;
      view.Initialize(const_cast<uint8_t*>(vram), PGS_VRAM_BYTES);
      uint32_t inside = 0, wrong = 0;
      for (uint32_t y = 40; y < 270; ++y)
        for (uint32_t x = 90; x < 310; ++x) {
          if (!interior(x, y)) continue;
          ++inside;
          const uint32_t got = view.ReadVram(0, 0, 10, x, y);
          const uint32_t want = textures ? mixed(kOdd, kEven, 2, 4) : expected.ReadVram(0, 0, 10, x, y);
          if (got != want && wrong++ < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " got 0x" << got << " want 0x" << want;
        }
      EXPECT_EQ(wrong, 0u) << "textures per sample: " << textures;
      EXPECT_GT(inside, 10000u);
      EXPECT_EQ(expected.ReadVram(0, 0, 10, 150, 150), kEven) << "the centre reads an even texel";
    }
  }
}

// Per-sample texels of a textured sprite drawn after another primitive of
// the same submission come from its own first pixel: pixel x's samples a
// quarter and three quarters across read texels 2 (x - 100) and one more, so
// with texel u's red 4u the pixel's red is their average, 4 x 2 (x - 100) + 2.
TEST(SuperSampling, ASpriteAfterAnotherPrimitiveSamplesItsOwnTexels) {
  GpuDrawingOn on;
  GifBuilder b;
  frameSetUp(b);
  textureSetUp(b, [](uint32_t u, uint32_t) { return 0x80000000u | 4 * u; });
  // First an untextured sprite away from the textured one, then the textured
  // sprite from (100, 50) to (300, 250), two texels a pixel.
  b.tag(1, 0, {0xE, 0xE, 0xE, 0xE}).ad(kPrim, 6).ad(kRgbaq, 0x80204060).ad(kXyz2, xyz2(400 * 16, 300 * 16, 0));
  b.ad(kXyz2, xyz2(420 * 16, 320 * 16, 0));
  b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE});
  b.ad(kPrim, 6 | 1 << 4 | 1 << 8).ad(kRgbaq, 0x80808080);
  b.ad(kUv, 0).ad(kXyz2, xyz2(100 * 16, 50 * 16, 0));
  b.ad(kUv, uint64_t(400 * 16) | uint64_t(400 * 16) << 16).ad(kXyz2, xyz2(300 * 16, 250 * 16, 0));
  const PgsCreateInfo info = qualityInfo(4, PGS_CREATE_DYNAMIC_SUPERSAMPLING | 2);
  VANTOR_CONTEXT(ctx, &info);
  const uint8_t* vram = drawnMemory(ctx.get(), b.bytes);
  ASSERT_NE(vram, nullptr);
  EXPECT_EQ(ctx->gs.gpuTexturedPrimitives(), 1u);
  GSCpuBackend view;
  view.Initialize(const_cast<uint8_t*>(vram), PGS_VRAM_BYTES);
  uint32_t wrong = 0;
  for (uint32_t y = 50; y < 250; y += 7)
    for (uint32_t x = 100; x < 300; ++x) {
      const uint32_t want = 0x80000000u | (4 * (2 * (x - 100) % 64) + 2);
      const uint32_t got = view.ReadVram(0, 0, 10, x, y);
      if (got != want && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " got 0x" << got << " want 0x" << want;
    }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(view.ReadVram(0, 0, 10, 410, 310), 0x80204060u);
}

// A textured sprite whose right edge cuts into the pixel past its whole
// pixels: that pixel takes the last column's texel where it is covered, not
// the texel the repeat brings round (the texture's first column), with
// textures read at the centre or per sample.
TEST(SuperSampling, APixelPastASpritesWholePixelsTakesItsLastColumn) {
  GpuDrawingOn on;
  constexpr uint32_t kFirst = 0x80F00000u, kLast = 0x800000F0u, kMiddle = 0x8000F000u;
  GifBuilder b;
  frameSetUp(b);
  textureSetUp(b, [&](uint32_t u, uint32_t) { return u == 0 ? kFirst : u == 63 ? kLast : kMiddle; });
  // Pixels 100 to 163 whole (texels 0 to 63), the edge half into pixel 164.
  b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE});
  b.ad(kPrim, 6 | 1 << 4 | 1 << 8).ad(kRgbaq, 0x80808080);
  b.ad(kUv, 0).ad(kXyz2, xyz2(100 * 16, 100 * 16, 0));
  b.ad(kUv, uint64_t(64 * 16) | uint64_t(64 * 16) << 16).ad(kXyz2, xyz2(164 * 16 + 8, 164 * 16, 0));
  SoftwareGs software;
  software.gs.processGIFPacket(b.bytes.data(), uint32_t(b.bytes.size()));
  GSCpuBackend expected;
  expected.Initialize(software.vram.data(), PGS_VRAM_BYTES);
  ASSERT_EQ(expected.ReadVram(0, 0, 10, 163, 120), kLast);
  ASSERT_EQ(expected.ReadVram(0, 0, 10, 164, 120), kBackground) << "the GS itself stops at the whole pixels";
  for (bool textures : {false, true}) {
    SCOPED_TRACE(textures ? "textures per sample" : "textures at the centre");
    const PgsCreateInfo info = qualityInfo(4, PGS_CREATE_DYNAMIC_SUPERSAMPLING | (textures ? 2 : 0));
    VANTOR_CONTEXT(ctx, &info);
    const uint8_t* vram = drawnMemory(ctx.get(), b.bytes);
    ASSERT_NE(vram, nullptr);
    EXPECT_EQ(ctx->gs.cpuPrimitives(), 0u);
    GSCpuBackend view;
    view.Initialize(const_cast<uint8_t*>(vram), PGS_VRAM_BYTES);
    for (uint32_t y = 100; y < 164; ++y) {
      ASSERT_EQ(view.ReadVram(0, 0, 10, 100, y), kFirst) << y;
      ASSERT_EQ(view.ReadVram(0, 0, 10, 163, y), kLast) << y;
      // Samples a quarter and three quarters across: the first covered.
      ASSERT_EQ(view.ReadVram(0, 0, 10, 164, y), mixed(kLast, kBackground, 2, 4)) << y;
      ASSERT_EQ(view.ReadVram(0, 0, 10, 165, y), kBackground) << y;
    }
  }
}

// A picture and its high-resolution form from the same GS memory.
struct Pictures {
  std::vector<uint8_t> low, high;
  PgsFrame lowFrame{}, highFrame{};
};

bool takePictures(PgsContext* ctx, Pictures& out, const PgsPrivRegs& regs = displayedFrame()) {
  if (pgs_vsync(ctx, &regs, 1, PGS_SCAN_DEFAULT | PGS_SCAN_HIGH_RESOLUTION) != 1) return false;
  if (pgs_get_frame(ctx, 1, &out.highFrame) != 1) return false;
  out.high.assign(out.highFrame.pixels, out.highFrame.pixels + size_t(out.highFrame.width) * out.highFrame.height * 4);
  if (pgs_vsync(ctx, &regs, 1, PGS_SCAN_DEFAULT) != 1) return false;
  if (pgs_get_frame(ctx, 1, &out.lowFrame) != 1) return false;
  out.low.assign(out.lowFrame.pixels, out.lowFrame.pixels + size_t(out.lowFrame.width) * out.lowFrame.height * 4);
  return true;
}

uint32_t wordAt(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, pixels.data() + (size_t(y) * width + x) * 4, 4);
  return v;
}

// The 2 x 2 block of the high-resolution picture over GS pixel (x, y).
std::array<uint32_t, 4> blockAt(const Pictures& p, uint32_t x, uint32_t y) {
  const uint32_t w = p.highFrame.width;
  return {wordAt(p.high, w, 2 * x, 2 * y), wordAt(p.high, w, 2 * x + 1, 2 * y), wordAt(p.high, w, 2 * x, 2 * y + 1),
          wordAt(p.high, w, 2 * x + 1, 2 * y + 1)};
}

uint32_t blockAverage(const std::array<uint32_t, 4>& block) {
  uint32_t result = 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    uint32_t sum = 0;
    for (uint32_t p : block) sum += (p >> shift) & 255;
    result |= (sum + 2) / 4 << shift;
  }
  return result;
}

bool uniform(const std::array<uint32_t, 4>& block) {
  return block[0] == block[1] && block[0] == block[2] && block[0] == block[3];
}

// The blocks that do not average to the ordinary picture, and the ones that
// are not one colour (the picture's finer detail).
void compareBlocks(const Pictures& p, uint32_t& notAveraging, uint32_t& detailed) {
  notAveraging = detailed = 0;
  for (uint32_t y = 0; y < 448; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      const std::array<uint32_t, 4> block = blockAt(p, x, y);
      notAveraging += blockAverage(block) != wordAt(p.low, 640, x, y);
      detailed += !uniform(block);
    }
}

TEST(SuperSampling, TheHighResolutionPictureIsTwiceTheSizeAndAveragesToGsMemory) {
  GpuDrawingOn on;
  GifBuilder b;
  frameSetUp(b);
  flatTriangle(b, kTriangle, kTriangleColour);
  // A Gouraud triangle across the first.
  b.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE})
      .ad(kPrim, 3 | 1 << 3)
      .ad(kRgbaq, 0x80FF0000)
      .ad(kXyz2, xyz2(2003, 301, 0))
      .ad(kRgbaq, 0x8000FF00)
      .ad(kXyz2, xyz2(9011, 3020, 0))
      .ad(kRgbaq, 0x800000FF)
      .ad(kXyz2, xyz2(3507, 6905, 0));
  const PgsCreateInfo info = qualityInfo(4);
  VANTOR_CONTEXT(ctx, &info);
  send(ctx.get(), b.bytes);
  Pictures p;
  ASSERT_TRUE(takePictures(ctx.get(), p));
  EXPECT_EQ(p.highFrame.width, 1280u);
  EXPECT_EQ(p.highFrame.height, 896u);
  EXPECT_EQ(p.highFrame.scale, 2u);
  EXPECT_EQ(p.highFrame.superSampling, 4u);
  EXPECT_EQ(p.highFrame.displayWidth, 1280u);
  ASSERT_EQ(p.lowFrame.width, 640u);
  EXPECT_EQ(p.lowFrame.scale, 1u);
  uint32_t notAveraging, detailed;
  compareBlocks(p, notAveraging, detailed);
  EXPECT_EQ(notAveraging, 0u) << "blocks that do not average to the GS-memory picture";
  EXPECT_GT(detailed, 600u) << "edge pixels show their samples";

  // The high-resolution switch works only with the progressive switch and
  // with the feedback write circuit off: otherwise the ordinary picture.
  struct Case {
    const char* what;
    uint32_t flags;
    uint64_t extwrite;
  } ordinary[] = {
      {"without the progressive switch", PGS_SCAN_FOLLOW_MAGH | PGS_SCAN_HIGH_RESOLUTION, 0},
      {"with EXTWRITE on", PGS_SCAN_DEFAULT | PGS_SCAN_HIGH_RESOLUTION, 1},
  };
  for (const Case& c : ordinary) {
    SCOPED_TRACE(c.what);
    PgsPrivRegs regs = displayedFrame();
    regs.EXTWRITE = c.extwrite;
    ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 1, c.flags), 1);
    PgsFrame frame{};
    ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
    EXPECT_EQ(frame.scale, 1u);
    ASSERT_EQ(frame.width, 640u);
    ASSERT_EQ(frame.height, 448u);
    EXPECT_EQ(std::memcmp(frame.pixels, p.low.data(), p.low.size()), 0);
  }

  // Without super-sampling the picture is the ordinary one, even when asked
  // for at high resolution.
  EXPECT_EQ(pgs_set_quality(ctx.get(), 1, 0), 1u);
  const PgsPrivRegs regs = displayedFrame();
  ASSERT_EQ(pgs_vsync(ctx.get(), &regs, 1, PGS_SCAN_DEFAULT | PGS_SCAN_HIGH_RESOLUTION), 1);
  PgsFrame frame{};
  ASSERT_EQ(pgs_get_frame(ctx.get(), 1, &frame), 1);
  EXPECT_EQ(frame.width, 640u);
  EXPECT_EQ(frame.scale, 1u);
}

// A PSMCT24 frame displayed as such shows its detail too (its colour; the
// alpha the display reads is 0x80 as ever).
TEST(SuperSampling, APsmct24BufferShowsItsDetailToo) {
  GpuDrawingOn on;
  GifBuilder b;
  frameSetUp(b, 1);
  flatTriangle(b, kTriangle, kTriangleColour);
  const PgsCreateInfo info = qualityInfo(4);
  VANTOR_CONTEXT(ctx, &info);
  send(ctx.get(), b.bytes);
  EXPECT_EQ(ctx->gs.cpuPrimitives(), 0u);
  PgsPrivRegs regs = displayedFrame();
  regs.DISPFB1 = dispfb(0, 10, 1);
  Pictures p;
  ASSERT_TRUE(takePictures(ctx.get(), p, regs));
  ASSERT_EQ(p.highFrame.width, 1280u);
  uint32_t notAveraging, detailed;
  compareBlocks(p, notAveraging, detailed);
  EXPECT_EQ(notAveraging, 0u);
  EXPECT_GT(detailed, 300u) << "the triangle's edge pixels show their samples";
}

// Each quarter of the high-resolution picture is the average of the samples
// its buffer's shadow holds in that quarter of the pixel, wherever all of
// the pixel's samples average to the word GS memory holds, and the pixel
// itself elsewhere (here a block the host overwrote): worked out from the
// shadow's samples, at 4 and 16 samples a pixel.
TEST(SuperSampling, EachQuarterShowsTheAverageOfItsSamples) {
  GpuDrawingOn on;
  for (uint32_t factor : {4u, 16u}) {
    SCOPED_TRACE(factor);
    const PgsCreateInfo info = qualityInfo(factor);
    VANTOR_CONTEXT(ctx, &info);
    if (pgs_get_super_sampling(ctx.get()) != factor) continue;  // not on this device
    send(ctx.get(), triangleScene());
    VramWriter(ctx.get()).fill(0, 0, 10, 200, 24, 0x00123456u);
    Pictures p;
    ASSERT_TRUE(takePictures(ctx.get(), p));
    ASSERT_EQ(p.highFrame.width, 1280u);
    const ShadowStore* shadows = ctx->gs.shadowStore();
    ASSERT_NE(shadows, nullptr);
    Shadow shadow;
    ASSERT_TRUE(shadows->find(0, 10, ShadowKind::Colour, shadow));
    const SampleGrid grid = shadows->grid();
    const uint32_t count = grid.samples();
    const uint32_t* samples = reinterpret_cast<const uint32_t*>(shadows->buffer().mapped) + shadow.offsetWords;
    GSCpuBackend memory;
    memory.Initialize(static_cast<uint8_t*>(const_cast<void*>(pgs_map_vram_read(ctx.get(), 0, PGS_VRAM_BYTES))),
                      PGS_VRAM_BYTES);
    auto average = [](const std::array<uint32_t, 4>& sums, uint32_t n) {
      uint32_t v = 0;
      for (uint32_t c = 0; c < 4; ++c) v |= (sums[c] + n / 2) / n << (8 * c);
      return v;
    };
    uint32_t wrong = 0, shown = 0;
    for (uint32_t y = 0; y < 448; ++y)
      for (uint32_t x = 0; x < 640; ++x) {
        const uint32_t pixel = memory.ReadVram(0, 0, 10, x, y);
        std::array<uint32_t, 4> all{};
        std::array<std::array<uint32_t, 4>, 4> quarters{};
        for (uint32_t s = 0; s < count && y < shadow.rows; ++s) {
          const uint32_t v = samples[(size_t(y) * 640 + x) * count + s];
          const uint32_t cell = s / grid.perCell;
          const uint32_t q = (cell % grid.cellsX) * 2 / grid.cellsX + 2 * ((cell / grid.cellsX) * 2 / grid.cellsY);
          for (uint32_t c = 0; c < 4; ++c) {
            all[c] += (v >> (8 * c)) & 255;
            quarters[q][c] += (v >> (8 * c)) & 255;
          }
        }
        const bool held = y < shadow.rows && average(all, count) == pixel;
        for (uint32_t q = 0; q < 4; ++q) {
          const uint32_t want = ((held ? average(quarters[q], count / 4) : pixel) & 0xFFFFFFu) | 0xFF000000u;
          const uint32_t got = wordAt(p.high, 1280, 2 * x + (q & 1), 2 * y + (q >> 1));
          shown += held && want != ((pixel & 0xFFFFFFu) | 0xFF000000u);
          if (got != want && wrong++ < 5)
            ADD_FAILURE() << "quarter " << q << " of " << x << "," << y << std::hex << ": 0x" << got << ", want 0x"
                          << want;
        }
      }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(shown, 600u) << "quarters that show their samples";
  }
}

// What the CPU writes into a super-sampled buffer (an upload, a host write,
// a primitive the CPU draws) shows in the next high-resolution picture; the
// rest keeps its detail.
TEST(SuperSampling, OtherWritersShowInTheNextHighResolutionPicture) {
  GpuDrawingOn on;
  const PgsCreateInfo info = qualityInfo(4);
  VANTOR_CONTEXT(ctx, &info);
  send(ctx.get(), triangleScene());
  Pictures before;
  ASSERT_TRUE(takePictures(ctx.get(), before));
  uint32_t notAveraging, detailedBefore;
  compareBlocks(before, notAveraging, detailedBefore);
  ASSERT_EQ(notAveraging, 0u);

  // 32 x 16 pixels over the triangle's left edge at (96, 120), uploaded.
  std::mt19937 random(5);
  std::vector<uint32_t> block(32 * 16);
  for (uint32_t& t : block) t = random() | 0x80000000u;
  GifBuilder b;
  b.tag(4, 0, {0xE})
      .ad(kBitbltbuf, uint64_t(10) << 48)
      .ad(kTrxpos, uint64_t(96) << 32 | uint64_t(120) << 48)
      .ad(kTrxreg, 32 | uint64_t(16) << 32)
      .ad(kTrxdir, 0);
  b.tag(uint32_t(block.size() / 4), 2, {});
  b.bytes.insert(b.bytes.end(), reinterpret_cast<uint8_t*>(block.data()),
                 reinterpret_cast<uint8_t*>(block.data()) + block.size() * 4);
  send(ctx.get(), b.bytes);
  // One pixel on the triangle's right edge, written by the host.
  uint32_t edgeX = 0, edgeY = 150;
  for (; edgeY < 170 && !edgeX; ++edgeY)
    for (uint32_t x = 200; x < 320 && !edgeX; ++x) {
      const int k = coveredSamples(kTriangle, int32_t(x), int32_t(edgeY));
      if (k > 0 && k < 4) edgeX = x;
    }
  --edgeY;
  ASSERT_NE(edgeX, 0u);
  ASSERT_FALSE(uniform(blockAt(before, edgeX, edgeY)));
  {
    VramWriter writer(ctx.get());
    writer.pixel(0, 0, 10, edgeX, edgeY, 0x80123456);
  }
  Pictures after;
  ASSERT_TRUE(takePictures(ctx.get(), after));
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      const std::array<uint32_t, 4> shown = blockAt(after, 96 + x, 120 + y);
      ASSERT_TRUE(uniform(shown)) << x << "," << y;
      ASSERT_EQ(shown[0] & 0xFFFFFF, block[y * 32 + x] & 0xFFFFFF) << x << "," << y;
    }
  EXPECT_TRUE(uniform(blockAt(after, edgeX, edgeY)));
  EXPECT_EQ(blockAt(after, edgeX, edgeY)[0] & 0xFFFFFF, 0x123456u);
  uint32_t detailedAfter;
  compareBlocks(after, notAveraging, detailedAfter);
  EXPECT_EQ(notAveraging, 0u);
  EXPECT_GT(detailedAfter + 40, detailedBefore) << "only the written pixels lost their detail";
  EXPECT_LT(detailedAfter, detailedBefore);

  // The device draws over the uploaded pixels again: its samples start from
  // what the upload left.
  GifBuilder again;
  flatTriangle(again, {{{96 * 16, 118 * 16}, {140 * 16 + 5, 118 * 16}, {96 * 16, 140 * 16 + 9}}}, 0x80FFFFFF);
  send(ctx.get(), again.bytes);
  Pictures last;
  ASSERT_TRUE(takePictures(ctx.get(), last));
  compareBlocks(last, notAveraging, detailedAfter);
  EXPECT_EQ(notAveraging, 0u);
  // A pixel of the upload the new triangle does not reach keeps its value.
  EXPECT_EQ(blockAt(last, 127, 135)[0] & 0xFFFFFF, block[15 * 32 + 31] & 0xFFFFFF);
}

// A frame mask protects its bits at every factor. Over a triangle whose edge
// pixels hold samples of two colours, a masked sprite and a masked triangle
// are drawn: every bit the mask covers keeps the value GS memory held before
// the draw, also where the mask splits a byte (averaging samples that differ
// in protected bits, or whose new bits carry into them, would change them);
// a pixel covered by every sample takes the colour's unprotected bits.
class MaskedSuperSampling : public testing::TestWithParam<uint32_t> {};

TEST_P(MaskedSuperSampling, ProtectedBitsNeverChange) {
  GpuDrawingOn on;
  const uint32_t factor = GetParam();
  constexpr uint32_t kFirst = 0x8F3CA5E7u, kSpriteColour = 0x3B5AC61Du, kSecond = 0xD24E7B96u;
  constexpr std::array<Corner, 3> kCrossing = {{{2003, 301}, {9011, 3020}, {3507, 6905}}};
  // The sprite's box in pixels (whole pixels: every sample or none).
  constexpr uint32_t kX0 = 80, kX1 = 200, kY0 = 30, kY1 = 150;
  const uint32_t masks[] = {0xF0F0F0F0u, 0x0FF00FF0u, 0x80FF7F01u, 0x3C000081u, 0x00FF00FFu};
  auto snapshot = [](PgsContext* ctx) {
    const uint8_t* vram = static_cast<const uint8_t*>(pgs_map_vram_read(ctx, 0, PGS_VRAM_BYTES));
    return vram ? std::vector<uint8_t>(vram, vram + PGS_VRAM_BYTES) : std::vector<uint8_t>();
  };
  for (const uint32_t mask : masks) {
    SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << mask);
    const PgsCreateInfo info = qualityInfo(factor);
    VANTOR_CONTEXT(ctx, &info);
    ASSERT_EQ(pgs_get_super_sampling(ctx.get()), factor);
    GifBuilder scene;
    frameSetUp(scene);
    flatTriangle(scene, kTriangle, kFirst);
    send(ctx.get(), scene.bytes);
    std::vector<uint8_t> before = snapshot(ctx.get());
    ASSERT_FALSE(before.empty());

    const uint64_t maskedFrame = uint64_t(10) << 16 | uint64_t(mask) << 32;
    GifBuilder sprite;
    sprite.tag(1, 0, {0xE, 0xE, 0xE, 0xE, 0xE})
        .ad(kFrame, maskedFrame)
        .ad(kPrim, 6)
        .ad(kRgbaq, kSpriteColour)
        .ad(kXyz2, xyz2(kX0 * 16, kY0 * 16, 0))
        .ad(kXyz2, xyz2(kX1 * 16, kY1 * 16, 0));
    GifBuilder triangle;
    triangle.tag(1, 0, {0xE}).ad(kFrame, maskedFrame);
    flatTriangle(triangle, kCrossing, kSecond);
    struct Step {
      const char* name;
      const std::vector<uint8_t>& packet;
      uint32_t colour;
      std::function<int(uint32_t, uint32_t)> covered;  // samples, or -1 when undecided
    } steps[] = {{"sprite", sprite.bytes, kSpriteColour,
                  [&](uint32_t x, uint32_t y) { return x >= kX0 && x < kX1 && y >= kY0 && y < kY1 ? int(factor) : 0; }},
                 {"triangle", triangle.bytes, kSecond, [&](uint32_t x, uint32_t y) {
                    const Coverage c = sampleCoverage(kCrossing, int32_t(x), int32_t(y), factor);
                    return c.undecided ? -1 : c.sure;
                  }}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      send(ctx.get(), step.packet);
      const std::vector<uint8_t> after = snapshot(ctx.get());
      ASSERT_FALSE(after.empty());
      EXPECT_EQ(ctx->gs.cpuPrimitives(), 0u) << "the device drew everything";
      GSCpuBackend was, is;
      was.Initialize(before.data(), PGS_VRAM_BYTES);
      is.Initialize(const_cast<uint8_t*>(after.data()), PGS_VRAM_BYTES);
      uint32_t changedProtected = 0, wrongWhole = 0, wrongUntouched = 0, whole = 0, partial = 0;
      for (uint32_t y = 0; y < 448; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
          const uint32_t old = was.ReadVram(0, 0, 10, x, y), now = is.ReadVram(0, 0, 10, x, y);
          if (((old ^ now) & mask) != 0 && changedProtected++ < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " was 0x" << old << " now 0x" << now;
          const int k = step.covered(x, y);
          if (k == int(factor)) {
            ++whole;
            if (now != ((old & mask) | (step.colour & ~mask)) && wrongWhole++ < 5)
              ADD_FAILURE() << "covered pixel " << x << "," << y << std::hex << " now 0x" << now;
          } else if (k == 0) {
            if (now != old && wrongUntouched++ < 5) ADD_FAILURE() << "uncovered pixel " << x << "," << y;
          } else if (k > 0) {
            ++partial;
          }
        }
      EXPECT_EQ(changedProtected, 0u) << "pixels whose protected bits changed";
      EXPECT_EQ(wrongWhole, 0u);
      EXPECT_EQ(wrongUntouched, 0u);
      EXPECT_GT(whole, 5000u);
      if (std::string(step.name) == "triangle") {
        EXPECT_GT(partial, 20u) << "edge pixels partly covered, every sample decided";
      }
      before = after;
    }
    // The samples still stand for GS memory: the high-resolution picture
    // averages to it block by block, with the edges' detail.
    if (factor == 4) {
      Pictures p;
      ASSERT_TRUE(takePictures(ctx.get(), p));
      uint32_t notAveraging, detailed;
      compareBlocks(p, notAveraging, detailed);
      EXPECT_EQ(notAveraging, 0u);
      EXPECT_GT(detailed, 600u) << detailed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Factors, MaskedSuperSampling, testing::Values(2u, 4u, 8u, 16u));

// The random streams (every form the device draws, and what the CPU draws
// in between) super-sampled: the high-resolution picture still averages to
// the picture of GS memory, block by block (exactly at factor 4, where each
// quarter is one sample; within one step at 16, where each is the rounded
// average of four).
class SuperSampledStream : public testing::TestWithParam<std::tuple<uint32_t, uint32_t>> {};

TEST_P(SuperSampledStream, TheHighResolutionPictureAveragesToGsMemory) {
  GpuDrawingOn on;
  const auto [factor, seed] = GetParam();
  const std::vector<std::vector<uint8_t>> packets =
      drawing_stream::StreamMaker(seed, drawing_stream::kLayouts[seed % 2]).make(120);
  const PgsCreateInfo info = qualityInfo(factor);
  VANTOR_CONTEXT(ctx, &info);
  for (const std::vector<uint8_t>& p : packets) {
    send(ctx.get(), p);
    pgs_reset_gif_path(ctx.get(), 3);
  }
  Pictures p;
  ASSERT_TRUE(takePictures(ctx.get(), p));
  ASSERT_EQ(p.highFrame.width, 1280u);
  uint32_t far = 0, off = 0, detailed = 0;
  for (uint32_t y = 0; y < 448; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      const std::array<uint32_t, 4> block = blockAt(p, x, y);
      const uint32_t average = blockAverage(block), low = wordAt(p.low, 640, x, y);
      detailed += !uniform(block);
      if (average == low) continue;
      ++off;
      for (uint32_t shift = 0; shift < 24; shift += 8) {
        const int d = int((average >> shift) & 255) - int((low >> shift) & 255);
        far += d > 1 || d < -1;
      }
    }
  EXPECT_EQ(far, 0u) << "channels more than one step from GS memory";
  if (factor == 4) {
    EXPECT_EQ(off, 0u) << "blocks that do not average to GS memory";
  }
  EXPECT_GT(detailed, 200u) << "pixels with detail of their own";
  EXPECT_GT(ctx->gs.gpuPrimitives(), 40u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SuperSampledStream,
                         testing::Values(std::tuple(4u, 1u), std::tuple(4u, 2u), std::tuple(16u, 3u)));

}  // namespace

namespace {

// Whether every sample of pixel (x, y) lies on one side of a triangle's
// edges, and the pixel's own point (where the GS at factor 1 samples) with
// them: -1 when not (or a point lies within 1/8 of a pixel of an edge, where
// the edge rule's bias and the setup's rounding decide), else 1 inside, 0
// outside. At the scissor's edge pixels no sample lies further
// out than the pixel's point.
int wholeTriangle(const drawing_stream::Shape& t, int32_t x, int32_t y, uint32_t factor) {
  std::vector<std::pair<int32_t, int32_t>> points = samplePoints(factor);
  for (auto& [ox, oy] : points) {
    if (x == t.scissor[0]) ox = std::max(ox, 8);
    if (x == t.scissor[1]) ox = std::min(ox, 8);
    if (y == t.scissor[2]) oy = std::max(oy, 8);
    if (y == t.scissor[3]) oy = std::min(oy, 8);
  }
  points.push_back({8, 8});
  int side = -2;
  for (const auto& [ox, oy] : points) {
    const int64_t px = int64_t(x) * 16 - 8 + ox, py = int64_t(y) * 16 - 8 + oy;
    int inside = 0, sign = 0;
    for (int e = 0; e < 3; ++e) {
      const int64_t ax = t.x[e], ay = t.y[e], cx = t.x[(e + 1) % 3], cy = t.y[(e + 1) % 3];
      const int64_t edge = (cx - ax) * (py - ay) - (cy - ay) * (px - ax);
      const double length = std::hypot(double(cx - ax), double(cy - ay));
      if (length == 0 || std::fabs(double(edge)) / length < 2.0) return -1;
      const int s = edge > 0 ? 1 : -1;
      if (sign == 0) sign = s;
      inside += s == sign;
    }
    const int here = inside == 3 ? 1 : 0;
    if (side != -2 && here != side) return -1;
    side = here;
  }
  return side;
}

// The same for a sprite: its samples (spriteCovers) all in or all out, and
// the GS at factor 1 drawing the pixel likewise (the pixels its truncated
// corners span, at least the one an axis stays inside).
int wholeSprite(const drawing_stream::Shape& s, int32_t x, int32_t y, uint32_t factor) {
  const Sprite sprite{{s.x[0], s.y[0]}, {s.x[1], s.y[1]}, 0};
  auto spans = [](int32_t a, int32_t b, int32_t p) {
    const int32_t low = std::min(a, b) >> 4, high = std::max(std::max(a, b) >> 4, low + 1);
    return p >= low && p < high;
  };
  int side = spans(s.x[0], s.x[1], x) && spans(s.y[0], s.y[1], y) ? 1 : 0;
  for (const auto& [ox, oy] : samplePoints(factor)) {
    const int here = spriteCovers(sprite, x * 16 + ox, y * 16 + oy) ? 1 : 0;
    if (here != side) return -1;
    side = here;
  }
  return side;
}

// The local random streams (every pixel depends on what is drawn on it
// alone) super-sampled: wherever every triangle and sprite of the stream
// covers a pixel whole or leaves it alone (by the sample rules above, worked
// out from the stream's own corners), GS memory holds exactly what the
// software GS draws at factor 1; points and lines always cover whole pixels.
class SuperSampledLocalStream : public testing::TestWithParam<std::tuple<uint32_t, uint32_t>> {};

TEST_P(SuperSampledLocalStream, PixelsCoveredWholeAreAsAtFactorOne) {
  GpuDrawingOn on;
  const auto [factor, seed] = GetParam();
  const drawing_stream::Layout& layout = drawing_stream::kLayouts[seed % 2];
  drawing_stream::StreamMaker maker(seed, layout, drawing_stream::StreamForm::Local);
  const std::vector<std::vector<uint8_t>> packets = maker.make(120);
  SoftwareGs software;
  const PgsCreateInfo info = qualityInfo(factor);
  VANTOR_CONTEXT(ctx, &info);
  ASSERT_EQ(pgs_get_super_sampling(ctx.get()), factor);
  for (const std::vector<uint8_t>& p : packets) {
    software.gs.processGIFPacket(p.data(), uint32_t(p.size()));
    send(ctx.get(), p);
    pgs_reset_gif_path(ctx.get(), 3);
  }
  const uint8_t* vram = static_cast<const uint8_t*>(pgs_map_vram_read(ctx.get(), 0, PGS_VRAM_BYTES));
  ASSERT_NE(vram, nullptr);
  EXPECT_GT(ctx->gs.gpuPrimitives(), 40u);
  std::vector<uint8_t> cut(640 * 448, 0);  // pixels some shape cuts
  for (const drawing_stream::Shape& shape : maker.shapes()) {
    int32_t x0 = 639, x1 = 0, y0 = 447, y1 = 0;
    for (int i = 0; i < (shape.sprite ? 2 : 3); ++i) {
      x0 = std::min(x0, shape.x[i] >> 4);
      x1 = std::max(x1, (shape.x[i] >> 4) + 1);
      y0 = std::min(y0, shape.y[i] >> 4);
      y1 = std::max(y1, (shape.y[i] >> 4) + 1);
    }
    x0 = std::max({x0 - 1, 0, shape.scissor[0]});
    x1 = std::min({x1 + 1, 639, shape.scissor[1]});
    y0 = std::max({y0 - 1, 0, shape.scissor[2]});
    y1 = std::min({y1 + 1, 447, shape.scissor[3]});
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x)
        if ((shape.sprite ? wholeSprite(shape, x, y, factor) : wholeTriangle(shape, x, y, factor)) < 0)
          cut[size_t(y) * 640 + x] = 1;
  }
  GSCpuBackend bridge, expected;
  bridge.Initialize(const_cast<uint8_t*>(vram), PGS_VRAM_BYTES);
  expected.Initialize(software.vram.data(), PGS_VRAM_BYTES);
  uint32_t compared = 0, wrong = 0;
  for (uint32_t y = 0; y < 448; ++y)
    for (uint32_t x = 0; x <= layout.right; ++x) {
      if (cut[size_t(y) * 640 + x]) continue;
      ++compared;
      const uint32_t got = bridge.ReadVram(0, layout.fbp * 32, layout.fbw, x, y);
      const uint32_t want = expected.ReadVram(0, layout.fbp * 32, layout.fbw, x, y);
      if (got != want && wrong++ < 8)
        ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " got 0x" << got << " want 0x" << want;
    }
  EXPECT_EQ(wrong, 0u) << "of " << compared << " pixels covered whole or not at all";
  EXPECT_GT(compared, 150000u);
  EXPECT_LT(compared, 640u * 448u) << "edges cut pixels";
}

INSTANTIATE_TEST_SUITE_P(Seeds, SuperSampledLocalStream,
                         testing::Values(std::tuple(2u, 4u), std::tuple(4u, 5u), std::tuple(8u, 6u),
                                         std::tuple(16u, 7u), std::tuple(4u, 8u)));

}  // namespace
