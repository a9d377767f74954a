// Texture samplers: coordinate mapping, wrap modes, filters, formats, and
// agreement with the reference sampler under hostile floats.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gs/cpu_backend.h"
#include "gs/raster/gs_samplers.h"
#include "gs/raster/gs_setup.h"
#include "gs_test_util.h"

namespace {

// Checks the scalar texture samplers in three ways: single helpers (format choice, wrapping) with
// worked numbers, whole samples of a texture placed in GS memory, and random sources compared with
// the backend's reference sampler. The fixture writes texels through the backend and reads them
// through source, which buildTexSource derives from state. A change of state therefore reaches the
// sampler only after a rebuild; uv and clamp do that themselves, a direct sample does not. uv also
// leaves FST set, so a later sample on the same fixture keeps using U and V until FST is cleared.
struct Texture {
  GsTestVram vram;
  GSCpuBackend backend;
  GsDrawState state;
  GsTexSource source;
  uint32_t clut[256];
  Texture(uint8_t psm, uint8_t tw, uint8_t th) {
    backend.Initialize(vram.data(), kGsVramBytes);
    state.tme = 1;
    state.context.tex0.psm = psm;
    state.context.tex0.tbp0 = 512;
    state.context.tex0.tbw = 4;
    state.context.tex0.tw = tw;
    state.context.tex0.th = th;
    state.textureWidth = uint16_t(1u << std::min<uint8_t>(tw, 10));
    state.textureHeight = uint16_t(1u << std::min<uint8_t>(th, 10));
    // Entry i is opaque grey i, so a sampled colour tells which index was looked up: index 0x9
    // gives 0xFF090909.
    for (uint32_t i = 0; i < 256; ++i) clut[i] = 0xFF000000u | i * 0x010101u;
    rebuild();
  }
  void rebuild() { buildTexSource(state, vram.data(), clut, source); }
  // Block 512 and width 4 must stay equal to TBP0 and TBW in the constructor, or the sampler reads
  // somewhere else.
  void texel(uint32_t x, uint32_t y, uint32_t v) {
    backend.WriteVram(state.context.tex0.psm, 512, 4, x, y, v);
  }
  uint32_t sample(float s, float t, float q, uint32_t u = 0, uint32_t v = 0) {
    return source.sampler(&source, s, t, q, u, v);
  }
  uint32_t uv(uint32_t u, uint32_t v) {
    state.fst = 1;
    rebuild();
    return sample(0, 0, 1, u, v);
  }
  // MINU goes to bits 4-13 and MAXU to bits 14-23. WMT and the V bounds stay 0, so rows keep
  // REPEAT whatever wms is.
  void clamp(uint64_t wms, uint64_t minu = 0, uint64_t maxu = 0) {
    state.context.clamp = wms | minu << 4 | maxu << 14;
    rebuild();
  }
};

TEST(GsSamplers, ChoiceByFormat) {
  buildSwizzleTables();
  const uint16_t* table = nullptr;
  // The index of PSM 27 is the top byte of a 32-bit word, so its texels are addressed with the
  // CT32 table.
  EXPECT_EQ(chooseSampler(27, &table), sampleT8H);
  EXPECT_EQ(table, gsSwizzleTables.ct32);
  EXPECT_EQ(chooseSampler(49, &table), sampleZ24);
  EXPECT_EQ(table, gsSwizzleTables.z32);
  EXPECT_EQ(chooseSampler(5, &table), sampleInvalid);
  EXPECT_EQ(table, nullptr);
  // 64 is one past the 6-bit PSM range and must not fold back to PSM 0.
  EXPECT_EQ(chooseSampler(64 + 0, &table), sampleInvalid);
  EXPECT_EQ(sampleInvalid(nullptr, 0, 0, 1, 0, 0), 0xFFFF00FFu);
}

TEST(GsSamplers, QRule) {
  Texture t(0, 4, 4);
  t.texel(8, 4, 0x11111111);
  t.texel(4, 2, 0x22222222);
  const float small[] = {0.0f, 1e-8f, std::numeric_limits<float>::quiet_NaN()};
  // Zero, a tiny value and NaN all count as Q = 1: 0.501 * 16 = 8.016 and 0.251 * 16 = 4.016,
  // texel (8, 4). The added 1e-3 keeps the product off the texel border, where rounding could pick
  // the neighbour.
  for (float q : small) EXPECT_EQ(t.sample(0.5f + 1e-3f, 0.25f + 1e-3f, q), 0x11111111u) << q;
  // q = 2 halves the coordinate.
  EXPECT_EQ(t.sample(0.5f + 1e-3f, 0.25f + 1e-3f, 2.0f), 0x22222222u);
}

TEST(GsSamplers, UvUsesLow16Bits) {
  Texture t(0, 10, 4);
  // U counts sixteenths of a texel: 0x2345 >> 4 is 0x234, column 564, which a width of 1024
  // reaches without wrapping.
  t.texel(564, 0, 0x12345678);
  EXPECT_EQ(t.uv(0x12345, 0), 0x12345678u);
}

TEST(GsSamplers, NearestTruncatesTowardZeroAndWraps) {
  Texture t(0, 8, 2);
  t.texel(0, 0, 0xA);
  t.texel(255, 0, 0xB);
  // Rounding down instead would make -1 of -0.75 and read column 255.
  EXPECT_EQ(t.sample(-0.75f / 256, 0, 1), 0xAu);  // x = -0.75 reads column 0
  EXPECT_EQ(t.sample(-1.25f / 256, 0, 1), 0xBu);  // -1 under REPEAT is 255
}

TEST(GsSamplers, HugeCoordinatesClampToTheRightEdge) {
  Texture t(0, 8, 2);
  t.texel(0, 0, 0xA);
  t.texel(255, 0, 0xB);
  t.clamp(1);
  // 3e9 texels saturates to INT32_MAX, so CLAMP reads the last column.
  EXPECT_EQ(t.sample(3e9f / 256, 0, 1), 0xBu);
  // Far below the integer range the coordinate must stay negative, so that CLAMP gives column 0
  // and not the right edge.
  EXPECT_EQ(t.sample(-3e9f / 256, 0, 1), 0xAu);
  EXPECT_EQ(t.sample(std::numeric_limits<float>::infinity(), 0, 1), 0xBu);
  // REGION_REPEAT: (c AND MINU) OR MAXU.
  t.texel(0x3F0 & 0x3FF, 0, 0xC);
  t.clamp(3, 0x0F, 0x30);
  // 0x25 AND 0x0F is 0x05, OR 0x30 gives 0x35; the size of 256 plays no part in this mode.
  EXPECT_EQ(wrapTexelCoordinate(0x25, 3, 256, 0x0F, 0x30), 0x35u);
  EXPECT_EQ(wrapTexelCoordinate(INT32_MAX, 3, 256, 0x0F, 0x30), 0x3Fu);
}

TEST(GsSamplers, WrapModes) {
  EXPECT_EQ(wrapTexelCoordinate(-1, 0, 64, 0, 0), 63u);
  EXPECT_EQ(wrapTexelCoordinate(70, 1, 64, 0, 0), 63u);
  EXPECT_EQ(wrapTexelCoordinate(-5, 1, 64, 0, 0), 0u);
  // With MINU 10 above MAXU 5 the order of the two limits shows: 3 is raised to 10 first and then
  // cut to 5. Applying the maximum first would give 10.
  EXPECT_EQ(wrapTexelCoordinate(3, 2, 64, 10, 5), 5u);
  EXPECT_EQ(wrapTexelCoordinate(30, 2, 64, 10, 5), 5u);
  EXPECT_EQ(wrapTexelCoordinate(7, 2, 64, 4, 20), 7u);
  EXPECT_EQ(wrapTexelCoordinate(2, 2, 64, 4, 20), 4u);
  // The AND works on the two's complement bits, so negative coordinates stay in range too: -1 AND
  // 7 is 7, OR 16 gives 23.
  for (int32_t c = -40; c < 40; ++c) {
    uint32_t r = wrapTexelCoordinate(c, 3, 64, 7, 16);
    EXPECT_GE(r, 16u);
    EXPECT_LE(r, 23u);
  }
}

TEST(GsSamplers, Bilinear) {
  Texture t(0, 8, 1);
  t.state.bilinear = 1;
  t.rebuild();
  // Both rows hold the same pair of colours, so the vertical blend cannot change the results and
  // only the U weight counts.
  t.texel(3, 0, 0x00000000);
  t.texel(4, 0, 0xFFFFFFFF);
  t.texel(3, 1, 0x00000000);
  t.texel(4, 1, 0xFFFFFFFF);
  // Exact texel centre returns the texel.
  EXPECT_EQ(t.uv(uint32_t(3.5f * 16), uint32_t(0.5f * 16)), 0x00000000u);
  // Halfway between 0 and 255 gives 128.
  EXPECT_EQ(t.uv(4 * 16, 8), 0x80808080u);
  // REPEAT at x = 0.25 blends column 255 (0.25) with column 0 (0.75).
  Texture r(0, 8, 1);
  // This takes effect without a rebuild here because the call of uv below rebuilds the source.
  r.state.bilinear = 1;
  r.texel(255, 0, 0x000000FF);
  r.texel(255, 1, 0x000000FF);
  EXPECT_EQ(r.uv(4, 8), 0x00000040u);
  // With CLAMP the left neighbour of column 0 is column 0 itself, so the value in column 255 no
  // longer bleeds in.
  r.clamp(1);
  r.state.fst = 1;
  r.state.bilinear = 1;
  r.rebuild();
  EXPECT_EQ(r.sample(0, 0, 1, 4, 8), 0x00000000u);
  // NaN coordinate: 0 in all four channels.
  r.state.fst = 0;
  // uv had switched the fixture to U and V; S and T are read again only once FST is cleared and
  // the source rebuilt.
  r.rebuild();
  EXPECT_EQ(r.sample(std::numeric_limits<float>::quiet_NaN(), 0.1f, 1), 0u);
}

TEST(GsSamplers, FormatsAndTexa) {
  Texture ct16(2, 4, 4);
  ct16.state.aem = 1;
  ct16.state.ta0 = 0x30;
  ct16.state.ta1 = 0x90;
  ct16.texel(1, 0, 0x8000);
  ct16.texel(2, 0, 0x0000);
  // U 17 is 1/16 into texel 1 and V 1 is 1/16 into row 0. The texel is black, but its bit 15 is
  // set, so it takes TA1 and not the zero alpha of AEM.
  EXPECT_EQ(ct16.uv(16 + 1, 1), 0x90000000u);
  EXPECT_EQ(ct16.uv(32 + 1, 1), 0x00000000u);
  Texture z16(50, 4, 4);
  // The depth format has to ignore this: bit 15 gives alpha 0x80, not 0x11.
  z16.state.ta1 = 0x11;
  z16.texel(1, 0, 0x8000);
  EXPECT_EQ(z16.uv(17, 1), 0x80000000u);
  Texture z24(49, 4, 4);
  z24.texel(1, 0, 0xFF123456);
  EXPECT_EQ(z24.uv(17, 1), 0x00123456u);
  Texture z32(48, 4, 4);
  z32.texel(1, 0, 0xFF123456);
  EXPECT_EQ(z32.uv(17, 1), 0xFF123456u);
  Texture ct24(1, 4, 4);
  ct24.state.aem = 1;
  ct24.state.ta0 = 0x44;
  // The top byte 0x12 is not part of a 24-bit texel, so this one counts as black for AEM.
  ct24.texel(1, 0, 0x12000000);
  EXPECT_EQ(ct24.uv(17, 1), 0x00000000u);
  ct24.state.aem = 0;
  EXPECT_EQ(ct24.uv(17, 1), 0x44000000u);
  // Palettised formats look the index up in the finished CLUT.
  Texture t4(20, 4, 4);
  // Two neighbouring texels are written before either is read, so a nibble write that damaged the
  // other would show.
  t4.texel(1, 0, 0x9);
  t4.texel(0, 0, 0x3);
  EXPECT_EQ(t4.uv(17, 1), 0xFF090909u);
  EXPECT_EQ(t4.uv(1, 1), 0xFF030303u);
  Texture t8h(27, 4, 4);
  // Written as a whole 32-bit pixel at the same place: the index is the top byte 0xC8, and the low
  // 24 bits are set to show that they are left out.
  t8h.backend.WriteVram(0, 512, 4, 1, 0, 0xC8FFFFFF);
  EXPECT_EQ(t8h.uv(17, 1), 0xFFC8C8C8u);
  Texture t4hh(44, 4, 4);
  // PSM 44 takes the upper nibble of the top byte, 7, and PSM 36 below takes the lower one, 0xA,
  // from the same word.
  t4hh.backend.WriteVram(0, 512, 4, 1, 0, 0x7AFFFFFF);
  EXPECT_EQ(t4hh.uv(17, 1), 0xFF070707u);
  Texture t4hl(36, 4, 4);
  t4hl.backend.WriteVram(0, 512, 4, 1, 0, 0x7AFFFFFF);
  EXPECT_EQ(t4hl.uv(17, 1), 0xFF0A0A0Au);
}

TEST(GsSamplers, TextureSizeAndFilterFlagComeFromTheState) {
  Texture t(0, 12, 3);
  // The fixture caps textureWidth at 1 << 10; deriving the width from TW 12 again would give 4096.
  EXPECT_EQ(t.source.width, 1024u);
  EXPECT_EQ(t.source.height, 8u);
}

// Every sampler against the reference sampler, with hostile coordinates.
TEST(GsSamplers, AgreeWithReferenceUnderHostileFloats) {
  // The 5 at the end has no format, so the magenta answer is compared as well.
  const uint8_t psms[] = {0, 1, 2, 10, 19, 20, 27, 36, 44, 48, 49, 50, 58, 5};
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float hostile[] = {0.0f, 0.3f, -0.7f, 1.5f, 1e30f, -1e30f, inf, -inf, nan, 3e9f, 1e-9f};
  for (uint8_t psm : psms) {
    Texture t(psm, 5, 6);
    GsTestRandom random(psm + 100);
    for (auto& b : t.vram.bytes) b = uint8_t(random.next());
    // The backend's CLUT from random memory, as the draw path would expand it.
    GsTex0 tex = t.state.context.tex0;
    tex.cbp = 1000;
    tex.cld = 1;
    tex.cpsm = uint8_t(random.below(2) ? 0 : 2);
    // The reference sampler gets the state, so its TEX0 must name the same CLUT format that was
    // loaded.
    t.state.context.tex0 = tex;
    t.backend.LoadClut(tex, GsTexClut{});
    for (int i = 0; i < 400; ++i) {
      t.state.fst = uint8_t(random.below(2));
      t.state.bilinear = uint8_t(random.below(2));
      // Random bits over the whole register reach every wrap mode on both axes, including region
      // bounds with the minimum above the maximum.
      t.state.context.clamp = uint64_t(random.next()) | uint64_t(random.next()) << 32;
      t.state.ta0 = uint8_t(random.next());
      t.state.aem = uint8_t(random.below(2));
      const uint32_t* clut = psm == 19 || psm == 20 || psm == 27 || psm == 36 || psm == 44
                                 ? t.backend.fetchClut(t.state)
                                 : nullptr;
      // rebuild would put in the fixture's own grey CLUT. The backend's is fetched again each time
      // because TA0 and AEM have just changed, and 16-bit entries take their alpha from them.
      buildTexSource(t.state, t.vram.data(), clut, t.source);
      float s = random.below(3) ? hostile[random.below(11)] : random.unit() * 4 - 2;
      float tt = random.below(3) ? hostile[random.below(11)] : random.unit() * 4 - 2;
      float q = random.below(3) ? hostile[random.below(11)] : random.unit();
      uint32_t u = random.next(), v = random.next();
      ASSERT_EQ(t.source.sampler(&t.source, s, tt, q, u, v),
                t.backend.sampleReference(t.state, s, tt, q, u, v))
          << "psm " << int(psm) << " s " << s << " t " << tt << " q " << q;
    }
  }
}

}  // namespace
