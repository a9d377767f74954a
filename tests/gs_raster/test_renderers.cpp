// Sprite and triangle coverage, the texture function, the band partition.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "gs/cpu_backend.h"
#include "gs/raster/gs_band.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_texture_function.h"
#include "gs_test_util.h"

namespace {

// A PSMCT32 frame at page 0, 64 pixels wide, Z32 at page 64, ZTST ALWAYS.
GsPrimitive basePrimitive(uint8_t prim) {
  GsPrimitive p;
  p.state.prim = prim;
  p.state.context.frame.fbw = 1;
  p.state.context.zbuf.zbp = 64;
  p.state.context.zbuf.zpsm = 48;
  p.state.context.zbuf.zmsk = 1;
  p.state.context.scissor = {0, 63, 0, 63};
  p.state.context.test = 1ull << 17;
  p.vertexCount = prim == 6 ? 2 : 3;
  for (GsVertex& v : p.vertices) {
    v.r = v.g = v.b = v.a = 0x80;
  }
  return p;
}

struct Canvas {
  GsTestVram vram;
  GSCpuBackend backend;
  Canvas() { backend.Initialize(vram.data(), kGsVramBytes); }
  std::set<std::pair<int, int>> covered() {
    std::set<std::pair<int, int>> set;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        if (backend.ReadVram(0, 0, 1, x, y)) set.insert({x, y});
    return set;
  }
};

void vertex(GsPrimitive& p, int i, float x, float y) {
  p.vertices[i].x = x;
  p.vertices[i].y = y;
}

// The bounds' inline minimum and maximum answer as std::fmin and std::fmax
// do: a NaN operand gives the other one, infinities order as numbers.
TEST(GsConvert, MinAndMaxNumberAnswerAsTheLibraryDoes) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float values[] = {nan, -inf, -1e30f, -2.5f, -0.0f, 0.0f, 1.0f, 639.5f, 1e30f, inf};
  for (float a : values)
    for (float b : values) {
      const float min = gsMinNumber(a, b), max = gsMaxNumber(a, b);
      const float libraryMin = std::fmin(a, b), libraryMax = std::fmax(a, b);
      // Zeros of either sign are one number here (the bounds floor or ceil them).
      EXPECT_TRUE(std::isnan(libraryMin) ? std::isnan(min) : min == libraryMin) << a << " " << b;
      EXPECT_TRUE(std::isnan(libraryMax) ? std::isnan(max) : max == libraryMax) << a << " " << b;
    }
}

TEST(GsTriangle, HalfSquareCoversTenPixelsInEitherWinding) {
  for (int winding = 0; winding < 2; ++winding) {
    Canvas c;
    GsPrimitive p = basePrimitive(3);
    vertex(p, 0, 0, 0);
    vertex(p, winding ? 2 : 1, 4, 0);
    vertex(p, winding ? 1 : 2, 0, 4);
    c.backend.DrawPrimitive(p);
    std::set<std::pair<int, int>> expected;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        if (x + y < 4) expected.insert({x, y});
    EXPECT_EQ(c.covered(), expected) << "winding " << winding;
  }
}

TEST(GsTriangle, SquareFromTwoTrianglesIsCoveredOnce) {
  Canvas c;
  GsPrimitive a = basePrimitive(3);
  vertex(a, 0, 0, 0);
  vertex(a, 1, 4, 0);
  vertex(a, 2, 0, 4);
  GsPrimitive b = basePrimitive(3);
  vertex(b, 0, 4, 0);
  vertex(b, 1, 4, 4);
  vertex(b, 2, 0, 4);
  // Additive blending (Cs + Cd): a pixel drawn twice would show 0x80 + 0x80.
  for (GsPrimitive* p : {&a, &b}) {
    p->state.abe = 1;
    p->state.context.alpha = 0 | 2 << 2 | 2 << 4 | 1 << 6 | 0x80ull << 32;
    for (GsVertex& v : p->vertices) v.r = 0x40;
    c.backend.DrawPrimitive(*p);
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t r = c.backend.ReadVram(0, 0, 1, x, y) & 0xFF;
      EXPECT_EQ(r, (x < 4 && y < 4) ? 0x40u : 0u) << x << "," << y;
    }
}

TEST(GsTriangle, DegenerateDrawsNothingAndFlatUsesVertex2) {
  Canvas c;
  GsPrimitive p = basePrimitive(3);
  vertex(p, 0, 0, 0);
  vertex(p, 1, 4, 4);
  vertex(p, 2, 8, 8);
  c.backend.DrawPrimitive(p);
  EXPECT_TRUE(c.covered().empty());
  GsPrimitive f = basePrimitive(3);
  vertex(f, 0, 0, 0);
  vertex(f, 1, 10, 0);
  vertex(f, 2, 0, 10);
  f.vertices[0].r = 1;
  f.vertices[1].r = 2;
  f.vertices[2].r = 3;
  c.backend.DrawPrimitive(f);
  EXPECT_EQ(c.backend.ReadVram(0, 0, 1, 2, 2), 0x80808003u);
}

TEST(GsTriangle, GouraudClampsAndZRoundsWithoutWrapping) {
  Canvas c;
  GsPrimitive p = basePrimitive(3);
  p.state.iip = 1;
  p.state.context.zbuf.zmsk = 0;
  vertex(p, 0, 0, 0);
  vertex(p, 1, 32, 0);
  vertex(p, 2, 0, 32);
  for (GsVertex& v : p.vertices) {
    v.r = 255;
    v.z = 4294967295.0;
  }
  c.backend.DrawPrimitive(p);
  EXPECT_EQ(c.backend.ReadVram(0, 0, 1, 5, 5) & 0xFF, 255u);
  // Z of 2^32 - 1 everywhere: rounding must not carry into 2^32 and wrap to 0.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x + y < 30; ++x) ASSERT_EQ(c.backend.ReadVram(48, 64 * 32, 1, x, y), 0xFFFFFFFFu);
}

TEST(GsSprite, EdgesAndClipping) {
  struct Case {
    float x0, x1;
    int first, last;
  };
  const Case cases[] = {{10, 20, 10, 19}, {20, 10, 10, 19}, {10, 10, 10, 10}, {10, 11, 10, 10}};
  for (const Case& k : cases) {
    Canvas c;
    GsPrimitive p = basePrimitive(6);
    vertex(p, 0, k.x0, 0);
    vertex(p, 1, k.x1, 2);
    c.backend.DrawPrimitive(p);
    for (int x = 0; x < 30; ++x)
      EXPECT_EQ(c.backend.ReadVram(0, 0, 1, x, 0) != 0, x >= k.first && x <= k.last)
          << k.x0 << "-" << k.x1 << " x " << x;
  }
  Canvas c;
  GsPrimitive p = basePrimitive(6);
  p.state.context.scissor = {12, 15, 0, 63};
  p.state.context.xyoffset.ofx = 16 * 2;  // whole-pixel offset 2
  vertex(p, 0, 10, 0);
  vertex(p, 1, 30, 1);
  c.backend.DrawPrimitive(p);
  for (int x = 0; x < 30; ++x)
    EXPECT_EQ(c.backend.ReadVram(0, 0, 1, x, 0) != 0, x >= 12 && x <= 15) << x;
}

TEST(GsSprite, UvSamplesPixelCentresFromTheLeftVertex) {
  GsPrimitive p = basePrimitive(6);
  p.state.tme = 1;
  p.state.fst = 1;
  p.state.textureWidth = p.state.textureHeight = 16;
  vertex(p, 0, 16, 0);  // vertex 0 is on the right: the texture is not mirrored
  vertex(p, 1, 0, 1);
  p.vertices[0].u = 0;
  p.vertices[1].u = 16 << 4;
  GsPrimitiveSetup s;
  ASSERT_TRUE(setupSprite(p, s));
  EXPECT_EQ(s.spriteX, 0);
  EXPECT_EQ(s.spriteU0, 0.0f);
  EXPECT_EQ(s.spriteU1, 16.0f);
  // First column samples u = 8 (texel 0.5), last column u = 248.
  float tx0 = (0.0f + 0.5f) / s.spriteWidth * (s.spriteU1 - s.spriteU0) + s.spriteU0;
  float tx15 = (15.0f + 0.5f) / s.spriteWidth * (s.spriteU1 - s.spriteU0) + s.spriteU0;
  EXPECT_EQ(int(tx0 * 16 + 0.5f), 8);
  EXPECT_EQ(int(tx15 * 16 + 0.5f), 248);
}

TEST(GsTextureFunction, TfxTimesTccTable) {
  struct Case {
    uint32_t tfx, tcc, texel, colour, expected;
  };
  const Case cases[] = {
      {0, 1, 0x80C86432, 0x80808080, 0x80C86432},  // colour 128 passes the texel
      {0, 1, 0x40C86432, 0xFFFFFFFF, 0x7FFFC763},  // saturates; alpha 0x40 x 0xFF >> 7
      {0, 0, 0x40C86432, 0x20808080, 0x20C86432},
      {1, 0, 0x40C86432, 0x20102030, 0x20C86432},  // DECAL, TCC 0: vertex alpha
      {1, 1, 0x40C86432, 0x20102030, 0x40C86432},
      {2, 1, 0xC8000000, 0x64000000, 0xFF646464},  // HIGHLIGHT: At + Af saturates
      {2, 0, 0xC8101010, 0x64808080, 0x64747474},
      {3, 1, 0xC8101010, 0x64808080, 0xC8747474},  // HIGHLIGHT2: At
  };
  for (const Case& c : cases) {
    GsTfxMasks m = buildTfxMasks(c.tcc, c.tfx);
    EXPECT_EQ(applyTextureFunction(m, c.texel, c.colour), c.expected)
        << "tfx " << c.tfx << " tcc " << c.tcc;
  }
  GsTfxMasks h0 = buildTfxMasks(0, 2);
  EXPECT_EQ(h0.vertexAlpha.lane[3], 0xFFFF);
  EXPECT_EQ(h0.highlight.lane[3], 0);
  GsTfxMasks h1 = buildTfxMasks(1, 2);
  EXPECT_EQ(h1.texel.lane[3], 0xFFFF);
  EXPECT_EQ(h1.highlight.lane[3], 0xFFFF);
}

std::vector<int64_t> bandRows(int64_t first, int64_t last, uint32_t shift, uint32_t count,
                              uint32_t index) {
  std::vector<int64_t> rows;
  for (int64_t y = gsBandFirstRow(first, shift, count, index); y <= last;
       y = gsBandNextRow(y, shift, count))
    rows.push_back(y);
  return rows;
}

std::vector<int64_t> range(int64_t a, int64_t b) {
  std::vector<int64_t> v;
  for (int64_t i = a; i <= b; ++i) v.push_back(i);
  return v;
}

TEST(GsBands, PartitionExamples) {
  std::vector<int64_t> expected;
  for (auto r : {range(16, 23), range(48, 55), range(80, 87)}) expected.insert(expected.end(), r.begin(), r.end());
  EXPECT_EQ(bandRows(5, 100, 3, 4, 2), expected);
  std::vector<int64_t> fromMiddle = range(21, 23);
  for (auto r : {range(48, 55), range(80, 87)}) fromMiddle.insert(fromMiddle.end(), r.begin(), r.end());
  EXPECT_EQ(bandRows(21, 100, 3, 4, 2), fromMiddle);
  std::vector<int64_t> third;
  for (int64_t y = 7; y <= 100; y += 3) third.push_back(y);
  EXPECT_EQ(bandRows(5, 100, 0, 3, 1), third);
  EXPECT_TRUE(bandRows(10, 12, 3, 4, 3).empty());
  EXPECT_EQ(bandRows(5, 100, 7, 1, 0), range(5, 100));
  for (uint32_t count = 1; count <= 16; ++count)
    for (uint32_t shift = 0; shift <= 8; ++shift) {
      std::vector<int> seen(200, 0);
      for (uint32_t index = 0; index < count; ++index)
        for (int64_t y : bandRows(3, 150, shift, count, index)) seen[y]++;
      for (int y = 0; y < 200; ++y) ASSERT_EQ(seen[y], (y >= 3 && y <= 150) ? 1 : 0);
    }
}

// Owner of every pixel of a rectangle under a partition, from the pieces the
// workers get for the whole rectangle (-1: nobody, -2: more than one).
std::vector<int> pieceOwners(const GsBandSplit& split, uint32_t shift, uint32_t count, int32_t x0, int32_t x1,
                             int32_t y0, int32_t y1, int32_t width, int32_t height) {
  std::vector<int> owner(size_t(width) * size_t(height), -1);
  for (uint32_t index = 0; index < count; ++index) {
    GsBandPiece pieces[kGsMaxBandPieces];
    const uint32_t n = gsBandPieces(split, shift, count, index, x0, x1, y0, y1, pieces);
    for (uint32_t i = 0; i < n; ++i) {
      const GsBandPiece& p = pieces[i];
      EXPECT_TRUE(p.x0 >= x0 && p.x1 <= x1 && p.y0 >= y0 && p.y1 <= y1);
      const std::vector<int64_t> rows = p.inTurn ? bandRows(p.y0, p.y1, shift, count, index) : range(p.y0, p.y1);
      for (int64_t y : rows)
        for (int32_t x = p.x0; x <= p.x1; ++x) {
          int& o = owner[size_t(y) * size_t(width) + size_t(x)];
          o = o == -1 ? int(index) : -2;
        }
    }
  }
  return owner;
}

TEST(GsBands, LeftoverBandsAreSharedByColumnsEvenlyAndExactly) {
  // 448 rows are 14 bands of 32: three whole bands for each of four workers,
  // and the last two shared by columns, half a band each.
  const GsBandSplit split = gsBandSplitFor(639, 447, 10, 5, 4);
  EXPECT_EQ(split.firstBand, 12u);
  EXPECT_EQ(split.bands, 2u);
  EXPECT_EQ(split.columns, 10u);
  const std::vector<int> owner = pieceOwners(split, 5, 4, 0, 639, 0, 447, 640, 448);
  std::vector<int> pixels(4, 0);
  for (int o : owner) {
    ASSERT_GE(o, 0);
    ++pixels[size_t(o)];
  }
  for (int n : pixels) EXPECT_EQ(n, 640 * 448 / 4);
  // Whole bands in turn, the leftovers as 320-pixel halves.
  EXPECT_EQ(owner[size_t(100) * 640 + 5], 3);
  EXPECT_EQ(owner[size_t(390) * 640 + 319], 0);
  EXPECT_EQ(owner[size_t(390) * 640 + 320], 1);
  EXPECT_EQ(owner[size_t(420) * 640 + 0], 2);
  EXPECT_EQ(owner[size_t(447) * 640 + 639], 3);

  // No split where the bands come out even, for one worker, or one column.
  EXPECT_EQ(gsBandSplitFor(639, 511, 10, 5, 4).bands, 0u);
  EXPECT_EQ(gsBandSplitFor(639, 447, 10, 5, 1).bands, 0u);
  EXPECT_EQ(gsBandSplitFor(63, 447, 10, 5, 4).bands, 0u);
  EXPECT_EQ(gsBandSplitFor(2047, 447, 4, 5, 4).columns, 4u);  // the buffer's width bounds the columns

  // Every pixel of any rectangle has exactly one owner, the same one the
  // whole buffer gives it, and no 64-pixel column of a band has two.
  struct Case {
    int32_t lastX, lastY;
    uint32_t frameWidth, shift, count;
  };
  const Case cases[] = {{639, 447, 10, 5, 4}, {639, 479, 10, 5, 4}, {639, 447, 10, 5, 16}, {255, 255, 4, 5, 3},
                        {191, 139, 3, 5, 2},  {511, 100, 8, 3, 6},  {639, 447, 10, 4, 4}, {127, 447, 2, 5, 16}};
  for (const Case& c : cases) {
    const GsBandSplit sp = gsBandSplitFor(c.lastX, c.lastY, c.frameWidth, c.shift, c.count);
    const int32_t width = c.lastX + 71, height = c.lastY + 71;  // also past the scissor
    const std::vector<int> whole = pieceOwners(sp, c.shift, c.count, 0, width - 1, 0, height - 1, width, height);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const int o = whole[size_t(y) * size_t(width) + size_t(x)];
        ASSERT_GE(o, 0) << x << "," << y;
        const int cellOwner = whole[size_t(y >> c.shift << c.shift) * size_t(width) + size_t(x >> 6 << 6)];
        ASSERT_EQ(o, cellOwner) << x << "," << y;
      }
    GsTestRandom r(c.lastY);
    for (int n = 0; n < 40; ++n) {
      const int32_t x0 = int32_t(r.below(uint32_t(width))), y0 = int32_t(r.below(uint32_t(height)));
      const int32_t x1 = x0 + int32_t(r.below(uint32_t(width - x0))), y1 = y0 + int32_t(r.below(uint32_t(height - y0)));
      const std::vector<int> part = pieceOwners(sp, c.shift, c.count, x0, x1, y0, y1, width, height);
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          const size_t i = size_t(y) * size_t(width) + size_t(x);
          const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
          ASSERT_EQ(part[i], inside ? whole[i] : -1) << x << "," << y;
        }
    }
  }
}

// The workers the band renderer skips a job for are those that own no pixel
// of its box: for every rectangle, gsBandWorkersOf must name exactly the
// owners of its pixels in the map of the whole buffer (rectangles of every
// size, most of them as small as the triangles of a scene, many across the
// edges of the bands shared by columns).
TEST(GsBands, TheWorkersOfARectangleAreTheOwnersOfItsPixels) {
  struct Case {
    int32_t lastX, lastY;
    uint32_t frameWidth, shift, count;
  };
  const Case cases[] = {{639, 447, 10, 5, 12}, {639, 447, 10, 5, 4}, {639, 479, 10, 5, 6}, {639, 447, 10, 5, 16},
                        {255, 255, 4, 5, 3},   {191, 139, 3, 5, 2},  {511, 100, 8, 3, 6},  {127, 447, 2, 5, 16},
                        {639, 447, 10, 1, 7},  {639, 447, 10, 8, 2}, {639, 447, 10, 5, 1}};
  for (const Case& c : cases) {
    const GsBandSplit sp = gsBandSplitFor(c.lastX, c.lastY, c.frameWidth, c.shift, c.count);
    const int32_t width = c.lastX + 71, height = c.lastY + 71;
    const std::vector<int> whole = pieceOwners(sp, c.shift, c.count, 0, width - 1, 0, height - 1, width, height);
    GsTestRandom r(c.lastX * 7 + c.count);
    for (int n = 0; n < 400; ++n) {
      const uint32_t span = n % 4 == 0 ? uint32_t(width) : 40;
      const int32_t x0 = int32_t(r.below(uint32_t(width))), y0 = int32_t(r.below(uint32_t(height)));
      const int32_t x1 = std::min(width - 1, x0 + int32_t(r.below(span)));
      const int32_t y1 = std::min(height - 1, y0 + int32_t(r.below(span)));
      uint32_t owners = 0;
      for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) owners |= 1u << whole[size_t(y) * size_t(width) + size_t(x)];
      ASSERT_EQ(gsBandWorkersOf(sp, c.shift, c.count, x0, x1, y0, y1), owners)
          << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ") of " << c.count << " workers";
    }
    EXPECT_EQ(gsBandWorkersOf(sp, c.shift, c.count, 10, 9, 0, 5), 0u);  // an empty box
  }
}

TEST(GsBands, ZeroBandCountIsTreatedAsOne) {
  EXPECT_DEBUG_DEATH(EXPECT_EQ(gsNormalBandCount(0), 1u), "band count 0");
}

}  // namespace
