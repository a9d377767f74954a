// The triangle experiments: 109 leaves out the half-pixel shift of the
// vertices (pixel (x, y) is sampled at (x + 0.5, y + 0.5) of the vertices'
// own space instead of at (x, y)), 110 truncates the interpolated UV without
// the texel-centre offset, 111 makes every edge inclusive. Each picture is
// worked out here by hand from the sampling rule, and every way of drawing a
// triangle (direct draw, band jobs, each renderer form, the reference path)
// must give it; the ordinary picture stands beside it, so that each case
// also shows what the experiment changes.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_triangle_walk.h"
#include "gs_test_util.h"

namespace {

struct ExperimentScope {
  explicit ExperimentScope(int32_t mode) : saved(abExperimentMode.exchange(mode)) {}
  ~ExperimentScope() { abExperimentMode.store(saved); }
  int32_t saved;
};

// A 128-pixel-wide PSMCT32 frame at page 0 with PSMZ24 depth at page 200
// (the standard pipeline, so the specialised renderers and their span forms
// are chosen), depth test ALWAYS without depth writes, XYOFFSET 100 pixels:
// the figures are drawn at offset-corrected (8, 8).
constexpr int kOffset = 100, kOrigin = 8, kFrameWidth = 128;

GsPrimitive triangle(const int (&xy)[6], uint32_t colour) {
  GsPrimitive p;
  p.state.prim = 3;
  GSContext& c = p.state.context;
  c.frame.fbw = kFrameWidth / 64;
  c.zbuf.zbp = 200;
  c.zbuf.zpsm = 49;
  c.zbuf.zmsk = 1;
  c.scissor = {0, kFrameWidth - 1, 0, kFrameWidth - 1};
  c.test = 1ull << 17;
  c.xyoffset = {kOffset * 16, kOffset * 16};
  p.vertexCount = 3;
  for (int i = 0; i < 3; ++i) {
    GsVertex& v = p.vertices[i];
    v.x = float(kOffset + kOrigin + xy[2 * i]);
    v.y = float(kOffset + kOrigin + xy[2 * i + 1]);
    v.r = uint8_t(colour);
    v.g = uint8_t(colour >> 8);
    v.b = uint8_t(colour >> 16);
    v.a = uint8_t(colour >> 24);
  }
  return p;
}

// The 4 x 4 half square with the right angle at the origin, and the other
// half of the square (the pair shares the hypotenuse).
GsPrimitive upperHalf(bool otherWinding) {
  return otherWinding ? triangle({0, 0, 0, 4, 4, 0}, 0xFF0000C0) : triangle({0, 0, 4, 0, 0, 4}, 0xFF0000C0);
}
GsPrimitive lowerHalf(bool otherWinding) {
  return otherWinding ? triangle({4, 0, 0, 4, 4, 4}, 0xFFC00000) : triangle({4, 0, 4, 4, 0, 4}, 0xFFC00000);
}

// A 64 x 64 right triangle with UV (FST) running from U 0 at x 0 to U 32 at
// x 64 (half a sixteenth of a texel per pixel) and V 0, over a 4 x 1 PSMCT32
// texture (DECAL, TCC) at block 0x2000, one colour per texel.
constexpr uint32_t kTexels[4] = {0x800000FF, 0x8000FF00, 0x80FF0000, 0x80FFFFFF};
GsPrimitive texturedRamp() {
  GsPrimitive p = triangle({0, 0, 64, 0, 0, 64}, 0x80808080);
  p.state.tme = 1;
  p.state.fst = 1;
  p.state.textureWidth = 4;
  p.state.textureHeight = 1;
  GsTex0& t = p.state.context.tex0;
  t.tbp0 = 0x2000;
  t.tbw = 1;
  t.psm = 0;
  t.tw = 2;
  t.th = 0;
  t.tcc = 1;
  t.tfx = 1;
  p.vertices[1].u = 32;
  return p;
}

// The picture a rule gives: the colour of pixel (x, y) relative to the
// figure's origin, 0 for a pixel the triangle leaves alone.
using Rule = std::function<uint32_t(int x, int y)>;

// The ways of drawing a triangle, each from zeroed GS memory.
enum class Way { Direct, Bands, Reference, OnePixelWalk, Generic, Chosen, ChosenFast };
constexpr Way kWays[] = {Way::Direct,  Way::Bands,  Way::Reference, Way::OnePixelWalk,
                         Way::Generic, Way::Chosen, Way::ChosenFast};
const char* wayName(Way way) {
  switch (way) {
    case Way::Direct:
      return "direct draw";
    case Way::Bands:
      return "band jobs";
    case Way::Reference:
      return "reference path";
    case Way::OnePixelWalk:
      return "one-pixel walk";
    case Way::Generic:
      return "generic renderer";
    case Way::Chosen:
      return "chosen renderer";
    default:
      return "chosen renderer with the fast paths";
  }
}

struct Picture {
  GsTestVram vram;
  GSCpuBackend backend;
  Picture() {
    backend.Initialize(vram.data(), kGsVramBytes);
    for (uint32_t x = 0; x < 4; ++x) backend.WriteVram(0, 0x2000, 1, x, 0, kTexels[x]);
  }
  void draw(const GsPrimitive& p, Way way) {
    if (way == Way::Bands) backend.setRasterThreads(3);
    if (way == Way::Direct || way == Way::Bands) return backend.DrawPrimitive(p);
    if (way == Way::Reference) return backend.drawTriangleReference(p);
    GsPrimitiveSetup setup;
    if (!backend.prepareSetup(p, setup)) return;
    setup.fastPathAllowed = way == Way::ChosenFast;
    if (way == Way::OnePixelWalk)
      walkTriangle(&setup, 0, 1, 0, setup.texSource.sampler, setup.pixelWriter);
    else if (way == Way::Generic)
      renderTriangleGeneric(&setup, 0, 1, 0);
    else
      chooseTriangleRenderer(setup)(&setup, 0, 1, 0);
  }
  uint32_t at(int x, int y) { return backend.ReadVram(0, 0, kFrameWidth / 64, kOrigin + x, kOrigin + y); }
};

// Draws the primitives in every way under the experiment and compares each
// pixel of the frame with the rule; the number of pixels drawn.
int expectPicture(int32_t mode, const std::vector<GsPrimitive>& primitives, const Rule& rule, const char* what) {
  int drawn = -1;
  for (Way way : kWays) {
    ExperimentScope experiment(mode);
    Picture picture;
    for (const GsPrimitive& p : primitives) picture.draw(p, way);
    int count = 0, wrong = 0;
    for (int y = -kOrigin; y < kFrameWidth - kOrigin; ++y)
      for (int x = -kOrigin; x < kFrameWidth - kOrigin; ++x) {
        const uint32_t got = picture.at(x, y), expected = rule(x, y);
        count += got != 0;
        if (got != expected && ++wrong <= 4)
          ADD_FAILURE() << what << ", experiment " << mode << ", " << wayName(way) << ": pixel (" << x << ", " << y
                        << ") is 0x" << std::hex << got << ", the rule gives 0x" << expected;
      }
    if (drawn < 0) drawn = count;
    EXPECT_EQ(count, drawn) << what << ", experiment " << mode << ", " << wayName(way);
  }
  return drawn;
}

// The half square alone (either winding): with vertices at whole pixels the
// ordinary sampling point of pixel (x, y) is the vertex-space point (x, y);
// the hypotenuse x + y = 4 is a right edge (exclusive), the legs are left and
// top edges (inclusive). So x, y >= 0 and x + y < 4: ten pixels. Under 109
// the point is (x + 0.5, y + 0.5), inside when x + y + 1 < 4: six pixels, the
// diagonal x + y = 3 drops out. Under 111 the hypotenuse is inclusive too:
// x + y <= 4, fifteen pixels. 110 changes no coverage.
TEST(GsTriangleExperiments, HalfSquareCoverage) {
  const struct {
    int32_t mode;
    int sumBelow;  // covered: x, y >= 0 and x + y < sumBelow
    int pixels;
  } rows[] = {{0, 4, 10}, {109, 3, 6}, {110, 4, 10}, {111, 5, 15}};
  for (const auto& row : rows)
    for (bool otherWinding : {false, true}) {
      const Rule rule = [&](int x, int y) { return x >= 0 && y >= 0 && x + y < row.sumBelow ? 0xFF0000C0u : 0u; };
      EXPECT_EQ(expectPicture(row.mode, {upperHalf(otherWinding)}, rule, "half square"), row.pixels)
          << "experiment " << row.mode << (otherWinding ? ", other winding" : "");
    }
}

// The two halves together with additive blending (Cd + Cs), so that a pixel
// covered by both shows both colours. Ordinary: the lower half covers x, y
// <= 3 with x + y >= 4 (its right edge x = 4 and bottom edge y = 4 are
// exclusive, the shared hypotenuse inclusive for it): each pixel of the 4 x 4
// square once, the diagonal x + y = 3 the upper half's. Under 109 the points
// sit at half pixels, so no point lies on an edge: still each pixel once, but
// the four pixels of the diagonal x + y = 3 go over to the lower half. Under
// 111 every edge is inclusive: the 5 x 5 square, its diagonal x + y = 4 drawn
// by both.
TEST(GsTriangleExperiments, SquareFromTwoHalves) {
  std::vector<GsPrimitive> square = {upperHalf(false), lowerHalf(false)};
  for (GsPrimitive& p : square) {
    p.state.abe = 1;
    p.state.context.alpha = 0 | 2 << 2 | 2 << 4 | 1 << 6 | 0x80ull << 32;
  }
  // Alpha is not blended: the source's 0xFF stays.
  constexpr uint32_t kUpper = 0xFF0000C0, kLower = 0xFFC00000;
  const Rule ordinary = [](int x, int y) -> uint32_t {
    if (x < 0 || y < 0 || x > 3 || y > 3) return 0;
    return x + y < 4 ? kUpper : kLower;
  };
  const Rule halfPixel = [](int x, int y) -> uint32_t {
    if (x < 0 || y < 0 || x > 3 || y > 3) return 0;
    return x + y < 3 ? kUpper : kLower;
  };
  const Rule inclusive = [](int x, int y) -> uint32_t {
    if (x < 0 || y < 0 || x > 4 || y > 4) return 0;
    return (x + y <= 4 ? kUpper : 0) | (x + y >= 4 ? kLower : 0);
  };
  EXPECT_EQ(expectPicture(0, square, ordinary, "square"), 16);
  EXPECT_EQ(expectPicture(109, square, halfPixel, "square"), 16);
  EXPECT_EQ(expectPicture(110, square, ordinary, "square"), 16);
  EXPECT_EQ(expectPicture(111, square, inclusive, "square"), 25);
  // What moves under 109: exactly the diagonal x + y = 3.
  int moved = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) moved += ordinary(x, y) != halfPixel(x, y);
  EXPECT_EQ(moved, 4);
}

// The textured ramp: at the ordinary sampling point (x, y) the weight of
// vertex 1 is x / 64 exactly, so U = x / 2, and the sampler gets u =
// trunc(U + 0.5) = (x + 1) div 2 sixteenths, texel u div 16. Under 110 u =
// x div 2: for odd x with (x + 1) / 2 a multiple of 16 (x = 31 and 63) the
// pixel takes the texel to its left, 34 pixels in all (column 31, rows 0 to
// 32, and (63, 0)). Under 109 the point is (x + 0.5, y + 0.5): U = x / 2 +
// 0.25, the same u for every x, but the hypotenuse row x + y = 63 drops out;
// under 111 the row x + y = 64 comes in.
TEST(GsTriangleExperiments, TexturedRampTexelCentre) {
  const auto ramp = [](int sumAtMost, bool texelCentre) {
    return [=](int x, int y) -> uint32_t {
      if (x < 0 || y < 0 || x + y > sumAtMost) return 0;
      const int u = texelCentre ? (x + 1) / 2 : x / 2;
      return kTexels[(u / 16) & 3];
    };
  };
  EXPECT_EQ(expectPicture(0, {texturedRamp()}, ramp(63, true), "textured ramp"), 64 * 65 / 2);
  EXPECT_EQ(expectPicture(110, {texturedRamp()}, ramp(63, false), "textured ramp"), 64 * 65 / 2);
  EXPECT_EQ(expectPicture(109, {texturedRamp()}, ramp(62, true), "textured ramp"), 63 * 64 / 2);
  EXPECT_EQ(expectPicture(111, {texturedRamp()}, ramp(64, true), "textured ramp"), 65 * 66 / 2);
  int moved = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) moved += ramp(63, true)(x, y) != ramp(63, false)(x, y);
  EXPECT_EQ(moved, 34);
}

// The set-up itself: the three values each experiment replaces, and nothing
// else of the triangle (the ordinary values are the ones the renderers'
// contract gives).
TEST(GsTriangleExperiments, SetupValuesOfEachExperiment) {
  const struct {
    int32_t mode;
    float x0, bias0, texelOffset;
  } rows[] = {{0, 8.5f, 0.0001f, 0.5f},
              {109, 8.0f, 0.0001f, 0.5f},
              {110, 8.5f, 0.0001f, 0.0f},
              {111, 8.5f, -0.0001f, 0.5f},
              {13, 8.5f, 0.0001f, 0.5f}};
  for (const auto& row : rows) {
    ExperimentScope experiment(row.mode);
    GsPrimitiveSetup setup;
    ASSERT_TRUE(setupTriangle(texturedRamp(), setup));
    EXPECT_EQ(setup.triX0, row.x0) << row.mode;
    EXPECT_EQ(setup.triY2, row.x0 + 64) << row.mode;
    EXPECT_EQ(setup.triEdgeBias[0], row.bias0) << row.mode;  // the hypotenuse, a right edge
    EXPECT_EQ(setup.triEdgeBias[1], -0.0001f) << row.mode;
    EXPECT_EQ(setup.triEdgeBias[2], -0.0001f) << row.mode;
    EXPECT_EQ(setup.triTexelOffset, row.texelOffset) << row.mode;
    EXPECT_EQ(setup.triInvAbsArea, 1.0f / 4096) << row.mode;
  }
}

}  // namespace
