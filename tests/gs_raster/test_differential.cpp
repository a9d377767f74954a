// Differential tests: seeded random sprites and triangles drawn by the chosen
// renderer and by the reference paths must leave GS memory byte-identical;
// banded drawing must equal single-threaded drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <tuple>
#include <vector>

#include "gs/cpu_backend.h"
#include "gs/gs.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_texel.h"
#include "gs_random_primitive.h"
#include "gs_test_util.h"

namespace {

// Random VRAM contents, made once: every case starts from a copy, with a
// stretch of it reshuffled by the seed so that cases do not all see the same
// textures.
const std::vector<uint8_t>& randomVram() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(kGsVramBytes);
    GsTestRandom r(77);
    for (size_t i = 0; i < v.size(); i += 4) {
      const uint32_t word = r.next();
      std::memcpy(&v[i], &word, 4);
    }
    return v;
  }();
  return bytes;
}

// The two VRAM images of a case, allocated once (fresh 4 MiB buffers per case
// would cost more than the drawing).
GsTestVram& caseVram(int which) {
  static GsTestVram images[2];
  return images[which];
}

struct Pair {
  GsTestVram& a = caseVram(0);
  GsTestVram& b = caseVram(1);
  GSCpuBackend generic, reference;
  explicit Pair(uint64_t seed) {
    std::memcpy(a.data(), randomVram().data(), kGsVramBytes);
    GsTestRandom r(seed);
    const uint32_t start = r.below(kGsVramBytes / 4096) * 4096;
    for (uint32_t i = 0; i < 4096; i += 4) {
      const uint32_t word = r.next();
      std::memcpy(&a.bytes[(start + i) % kGsVramBytes], &word, 4);
    }
    std::memcpy(b.data(), a.data(), kGsVramBytes);
    generic.Initialize(a.data(), kGsVramBytes);
    reference.Initialize(b.data(), kGsVramBytes);
  }
  void load(const GsPrimitive& p) {
    GsTexClut clut;
    clut.cbw = p.state.cbw;
    generic.LoadClut(p.state.context.tex0, clut);
    reference.LoadClut(p.state.context.tex0, clut);
  }
};

size_t firstDifference(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
  if (x == y) return x.size();
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i]) return i;
  return x.size();
}

void runDifferential(bool sprite, bool hostile, uint64_t seedBase, int count) {
  for (int n = 0; n < count; ++n) {
    uint64_t seed = seedBase + n;
    GsTestRandom r(seed);
    Pair pair(seed);
    GsPrimitive p = randomPrimitive(r, sprite, hostile);
    pair.load(p);
    pair.generic.DrawPrimitive(p);
    if (sprite)
      pair.reference.drawSpriteReference(p);
    else
      pair.reference.drawTriangleReference(p);
    size_t at = firstDifference(pair.a.bytes, pair.b.bytes);
    ASSERT_EQ(at, pair.a.bytes.size())
        << (sprite ? "sprite" : "triangle") << " seed " << seed << " frame psm "
        << int(p.state.context.frame.psm) << " z psm " << int(p.state.context.zbuf.zpsm)
        << " tex psm " << int(p.state.context.tex0.psm) << " tme " << int(p.state.tme) << " fst "
        << int(p.state.fst) << " bilinear " << int(p.state.bilinear) << " byte 0x" << std::hex
        << at;
  }
}

TEST(GsDifferential, SpritesMatchTheReference) { runDifferential(true, false, 1000, 300); }
TEST(GsDifferential, TrianglesMatchTheReference) { runDifferential(false, false, 5000, 300); }
TEST(GsDifferential, HostileFloatSpritesMatchTheReference) { runDifferential(true, true, 9000, 200); }
TEST(GsDifferential, HostileFloatTrianglesMatchTheReference) {
  runDifferential(false, true, 13000, 200);
}

// Under each triangle experiment (109: no half-pixel shift of the vertices,
// 110: no texel-centre offset, 111: every edge inclusive) the renderers and
// the reference path still agree on random triangles, hostile ones included.
TEST(GsDifferential, TrianglesMatchTheReferenceUnderEachTriangleExperiment) {
  for (const int32_t mode : {109, 110, 111}) {
    struct Scope {
      int32_t saved;
      explicit Scope(int32_t m) : saved(abExperimentMode.exchange(m)) {}
      ~Scope() { abExperimentMode.store(saved); }
    } experiment(mode);
    SCOPED_TRACE(testing::Message() << "experiment " << mode);
    runDifferential(false, false, 40000 + uint64_t(mode) * 1000, 200);
    runDifferential(false, true, 50000 + uint64_t(mode) * 1000, 100);
  }
}

TEST(GsDifferential, UnionOfBandsEqualsSingleThreaded) {
  for (int n = 0; n < 120; ++n) {
    GsTestRandom r(20000 + n);
    Pair pair(20000 + n);
    GsPrimitive p = randomPrimitive(r, n % 2 == 0, n % 3 == 0);
    // Columns past the frame width wrap into the next row of pages; keep the
    // scissor inside the frame so that no two rows share memory.
    GsScissor& sc = p.state.context.scissor;
    const uint16_t width = uint16_t((p.state.context.frame.fbw ? p.state.context.frame.fbw : 1) * 64);
    if (sc.scax1 >= width) sc.scax1 = width - 1;
    if (sc.scax0 > sc.scax1) sc.scax0 = sc.scax1;
    pair.load(p);
    GsPrimitiveSetup single, banded;
    bool drawable = pair.generic.prepareSetup(p, single);
    ASSERT_EQ(pair.reference.prepareSetup(p, banded), drawable);
    if (!drawable) continue;
    renderBand(&single, 0, 1, 0);
    const uint32_t count = 1 + r.below(8), shift = r.below(5);
    if (n % 4 == 0) {
      std::vector<std::thread> workers;
      for (uint32_t i = 0; i < count; ++i)
        workers.emplace_back([&, i] { renderBand(&banded, shift, count, i); });
      for (auto& w : workers) w.join();
    } else {
      for (uint32_t i = count; i-- > 0;) renderBand(&banded, shift, count, i);
    }
    ASSERT_EQ(firstDifference(pair.a.bytes, pair.b.bytes), pair.a.bytes.size())
        << "seed " << 20000 + n << " count " << count << " shift " << shift;
  }
}

// A 4-bit frame keeps two pixels in a byte, and its rows share bytes, so its
// draws must never be split between band workers, which would store into
// the same bytes at the same time. Drawn band by band with any band
// arguments, a sprite's and a triangle's pixels all come from the first band,
// each once, exactly the pixels of the single-band draw; the other bands
// draw nothing.
struct BandPixel {
  int32_t x, y;
  uint32_t band;
  bool operator<(const BandPixel& o) const { return std::tie(y, x, band) < std::tie(o.y, o.x, o.band); }
  bool operator==(const BandPixel& o) const = default;
};
std::vector<BandPixel> g_bandPixels;
uint32_t g_drawingBand = 0;

TEST(GsDifferential, FourBitFrameBandsDrawOnlyOnce) {
  struct Bands {
    uint32_t shift, count;
  };
  const Bands bandings[] = {{0, 4}, {0, 2}, {1, 4}, {2, 3}, {0, 16}, {3, 2}};
  GsTestVram vram;
  GSCpuBackend backend;
  backend.Initialize(vram.data(), kGsVramBytes);
  for (const bool sprite : {true, false}) {
    GsPrimitive p;
    GsDrawState& st = p.state;
    st.prim = sprite ? 6 : 3;
    p.vertexCount = sprite ? 2 : 3;
    st.context.frame.fbw = 2;
    st.context.frame.psm = 20;
    st.context.zbuf.zbp = 100;
    st.context.zbuf.zpsm = 48;
    st.context.scissor = {0, 127, 0, 127};
    st.context.test = 1ull << 17;  // depth test ALWAYS
    const float xs[3] = {3.0f, 29.0f, 7.0f}, ys[3] = {2.0f, 9.0f, 27.0f};
    for (int i = 0; i < p.vertexCount; ++i) {
      p.vertices[i].x = xs[i];
      p.vertices[i].y = ys[i];
    }
    GsPrimitiveSetup setup;
    ASSERT_TRUE(backend.prepareSetup(p, setup));
    setup.pixelWriter = [](const GsPrimitiveSetup*, int32_t x, int32_t y, uint32_t, uint32_t, uint32_t) {
      g_bandPixels.push_back({x, y, g_drawingBand});
    };
    g_bandPixels.clear();
    g_drawingBand = 0;
    renderBand(&setup, 0, 1, 0);
    std::vector<BandPixel> single = g_bandPixels;
    std::sort(single.begin(), single.end());
    ASSERT_GT(single.size(), 100u);
    ASSERT_TRUE(std::adjacent_find(single.begin(), single.end()) == single.end());
    for (const Bands& b : bandings) {
      SCOPED_TRACE(testing::Message() << (sprite ? "sprite" : "triangle") << ", " << b.count << " bands of "
                                      << (1u << b.shift) << " rows");
      g_bandPixels.clear();
      for (g_drawingBand = 0; g_drawingBand < b.count; ++g_drawingBand)
        renderBand(&setup, b.shift, b.count, g_drawingBand);
      std::sort(g_bandPixels.begin(), g_bandPixels.end());
      EXPECT_TRUE(g_bandPixels == single);
      EXPECT_EQ(std::count_if(g_bandPixels.begin(), g_bandPixels.end(), [](const BandPixel& p) { return p.band; }), 0);
    }
  }
}

}  // namespace
