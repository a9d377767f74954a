// Differential tests: seeded random sprites and triangles drawn by the chosen
// renderer and by the reference paths must leave GS memory byte-identical;
// banded drawing must equal single-threaded drawing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "gs/cpu_backend.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_texel.h"
#include "gs_test_util.h"

namespace {

const uint8_t kFramePsms[] = {0, 0, 0, 1, 2, 10, 19, 20, 27, 48, 50, 5};
const uint8_t kZPsms[] = {48, 49, 49, 50, 58, 51};
const uint8_t kTexPsms[] = {0, 1, 2, 10, 19, 20, 27, 36, 44, 48, 49, 50, 58, 7};

float hostileFloat(GsTestRandom& r) {
  const float values[] = {std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          1e30f,
                          -1e30f,
                          0.0f,
                          -0.0f,
                          1e-9f,
                          3e9f};
  return values[r.below(9)];
}

GsPrimitive randomPrimitive(GsTestRandom& r, bool sprite, bool hostile) {
  GsPrimitive p;
  GsDrawState& st = p.state;
  GSContext& c = st.context;
  st.prim = sprite ? 6 : 3 + r.below(3);
  p.vertexCount = sprite ? 2 : 3;
  // Frame (pages 0-70), depth (100-170) and texture (200 on) never overlap, as
  // the band scheduler guarantees for the jobs it splits.
  c.frame.fbp = r.below(4) * 8;
  c.frame.fbw = r.below(4);
  c.frame.psm = kFramePsms[r.below(sizeof kFramePsms)];
  c.frame.fbmsk = r.below(4) == 0 ? r.next() : 0;
  c.zbuf.zbp = 100 + r.below(4) * 8;
  c.zbuf.zpsm = kZPsms[r.below(sizeof kZPsms)];
  c.zbuf.zmsk = r.below(4) == 0;
  c.scissor.scax0 = uint16_t(r.below(40));
  c.scissor.scax1 = uint16_t(c.scissor.scax0 + r.below(120));
  c.scissor.scay0 = uint16_t(r.below(40));
  c.scissor.scay1 = uint16_t(c.scissor.scay0 + r.below(120));
  c.xyoffset.ofx = uint16_t(r.below(64) * 8);
  c.xyoffset.ofy = uint16_t(r.below(64) * 8);
  c.test = uint64_t(r.next()) & 0x7FFFF;
  if (r.below(3)) c.test = (c.test & ~(3ull << 17)) | (uint64_t(1 + r.below(3)) << 17);
  c.alpha = (r.next() & 0xFF) | uint64_t(r.next() & 0xFF) << 32;
  c.fba = r.below(4) == 0;
  st.abe = r.below(2);
  st.pabe = r.below(4) == 0;
  st.fge = r.below(3) == 0;
  st.fogcolR = uint8_t(r.next());
  st.fogcolG = uint8_t(r.next());
  st.fogcolB = uint8_t(r.next());
  st.iip = r.below(2);
  st.tme = r.below(3) != 0;
  st.fst = r.below(2);
  st.ta0 = uint8_t(r.next());
  st.ta1 = uint8_t(r.next());
  st.aem = r.below(2);
  st.bilinear = r.below(2);
  GsTex0& t = c.tex0;
  t.psm = kTexPsms[r.below(sizeof kTexPsms)];
  t.tbp0 = 6400 + r.below(64) * 32 + r.below(32);
  t.tbw = uint8_t(r.below(8));
  t.tw = uint8_t(r.below(12));
  t.th = uint8_t(r.below(12));
  t.tcc = r.below(2);
  t.tfx = r.below(4);
  t.cbp = 8000 + r.below(64);
  t.cpsm = r.below(2) ? 0 : (r.below(2) ? 2 : 10);
  t.csm = r.below(2);
  t.csa = uint8_t(r.below(32));
  t.cld = 1;
  st.textureWidth = uint16_t(1u << std::min<uint8_t>(t.tw, 10));
  st.textureHeight = uint16_t(1u << std::min<uint8_t>(t.th, 10));
  c.clamp = uint64_t(r.next()) | uint64_t(r.next() & 0xFFF) << 32;
  st.cbw = uint8_t(1 + r.below(4));
  for (int i = 0; i < p.vertexCount; ++i) {
    GsVertex& v = p.vertices[i];
    v.x = float(r.below(160 * 16)) / 16.0f;
    v.y = float(r.below(160 * 16)) / 16.0f;
    v.z = r.below(4) == 0 ? 4294967295.0 - r.below(3) : double(r.next());
    v.r = uint8_t(r.next());
    v.g = uint8_t(r.next());
    v.b = uint8_t(r.next());
    v.a = uint8_t(r.next());
    v.fog = uint8_t(r.next());
    v.u = uint16_t(r.next() & 0x3FFF);
    v.v = uint16_t(r.next() & 0x3FFF);
    v.s = r.unit() * 2 - 0.5f;
    v.t = r.unit() * 2 - 0.5f;
    v.q = 0.25f + r.unit();
    if (hostile) {
      if (r.below(2)) v.s = hostileFloat(r);
      if (r.below(2)) v.t = hostileFloat(r);
      if (r.below(2)) v.q = hostileFloat(r);
    }
  }
  return p;
}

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

// Builds the setup as the direct draw does.
bool prepare(GSCpuBackend& backend, const GsPrimitive& p, GsPrimitiveSetup& setup) {
  const bool sprite = p.state.prim == 6;
  setup.isSprite = sprite;
  if (!(sprite ? setupSprite(p, setup) : setupTriangle(p, setup))) return false;
  const uint32_t* clut =
      p.state.tme && psmIsPalettised(p.state.context.tex0.psm) ? backend.fetchClut(p.state) : nullptr;
  buildPrimitiveSetup(setup, p.state, backend.vram(), backend.pixelTables(), clut);
  return true;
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
    bool drawable = prepare(pair.generic, p, single);
    ASSERT_EQ(prepare(pair.reference, p, banded), drawable);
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

TEST(GsDifferential, FourBitFrameBandsDrawOnlyOnce) {
  GsPrimitiveSetup setup;
  setup.framePsm = 20;
  setup.isSprite = 1;
  setup.spriteClipX0 = 0;
  setup.spriteClipX1 = 3;
  setup.spriteClipY0 = 0;
  setup.spriteClipY1 = 7;
  static int calls;
  calls = 0;
  setup.pixelWriter = [](const GsPrimitiveSetup*, int32_t, int32_t, uint32_t, uint32_t, uint32_t) {
    ++calls;
  };
  for (uint32_t i = 0; i < 4; ++i) renderBand(&setup, 0, 4, i);
  EXPECT_EQ(calls, 32);
}

}  // namespace
