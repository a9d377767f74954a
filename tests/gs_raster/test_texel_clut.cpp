// CLUT loading by CLD and CSM, palette lookup, TEXA.

#include <gtest/gtest.h>

#include <vector>

#include "gs/cpu_backend.h"
#include "gs/raster/gs_samplers.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_texel.h"
#include "gs_test_util.h"

namespace {

// Follows a palette from GS memory to a finished texel. LoadClut decides by CLD whether to copy
// the entries that TEX0 names into a buffer of 512 halfwords, clutLookup and fetchClut turn that
// buffer into 32-bit colours, and the texel functions apply TEXA or index the expanded palette.
// The TEX0 used for expanding must describe the same format and position as the one used for
// loading. The backend keeps the buffer, a generation count and the remembered base pointers from
// one load to the next, so every test starts with a fixture of its own.
struct Fixture {
  GsTestVram vram;
  GSCpuBackend backend;
  Fixture() { backend.Initialize(vram.data(), kGsVramBytes); }
};

GsTex0 tex0(uint8_t psm, uint32_t cbp, uint8_t cpsm, uint8_t csm, uint8_t csa, uint8_t cld) {
  GsTex0 t;
  t.psm = psm;
  t.cbp = cbp;
  t.cpsm = cpsm;
  t.csm = csm;
  t.csa = csa;
  t.cld = cld;
  return t;
}

TEST(GsClut, LoadModesByCld) {
  Fixture f;
  GsTexClut clut;
  // The generation rises by one with every load, which makes it a load detector that needs no look
  // at the buffer.
  const uint64_t g0 = f.backend.clutGeneration();
  struct Step {
    uint8_t cld;
    uint32_t cbp;
    bool loads;
  };
  // The rows depend on each other through two remembered pointers: CLD 2 and 4 use CBP0, CLD 3 and
  // 5 use CBP1. The last pair shows the second one: CLD 3 stores 500, so CLD 5 with 500 has
  // nothing to load.
  const Step steps[] = {
      {0, 100, false}, {6, 100, false}, {7, 100, false}, {1, 100, true},
      {4, 200, true},  {4, 200, false},  // same CBP twice loads once
      {2, 300, true},  {4, 300, false},  // CLD 2 remembered 300 in CBP0
      {5, 400, true},  {5, 400, false}, {3, 500, true}, {5, 500, false},
  };
  uint64_t expected = g0;
  for (const Step& s : steps) {
    f.backend.LoadClut(tex0(19, s.cbp, 0, 0, 0, s.cld), clut);
    if (s.loads) ++expected;
    EXPECT_EQ(f.backend.clutGeneration(), expected) << "cld " << int(s.cld) << " cbp " << s.cbp;
  }
  // A non-palettised texture never loads.
  f.backend.LoadClut(tex0(0, 100, 0, 0, 0, 1), clut);
  EXPECT_EQ(f.backend.clutGeneration(), expected);
}

TEST(GsClut, Csm1ThirtyTwoBitForFourBitTexture) {
  Fixture f;
  // CLUT at block 64, PSMCT32, 16x16 arrangement with width 1.
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 8; ++x) f.backend.WriteVram(0, 64, 1, x, y, 0x01000000 * (y * 8 + x) + x + 16 * y);
  f.backend.LoadClut(tex0(20, 64, 0, 0, 0, 1), GsTexClut{});
  const uint16_t* buffer = f.backend.clutBuffer();
  // A 32-bit entry is split over the buffer: low halves from 0, high halves from 256. Entry 9 (x
  // 1, y 1) is 0x09000011, so buffer[9] is 0x0011 and buffer[265] is 0x0900.
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t value = uint32_t(buffer[i]) | uint32_t(buffer[i + 256]) << 16;
    EXPECT_EQ(value, 0x01000000 * i + (i & 7) + 16 * (i >> 3)) << i;
  }
}

TEST(GsClut, Ct16WithCsa17ForFourBitTexture) {
  Fixture f;
  for (uint32_t x = 0; x < 16; ++x) f.backend.WriteVram(2, 64, 1, x, 0, 0x100 + x);
  // CSM1 of a 16-bit CLUT: entries 0-7 row 0, 8-15 row 1.
  for (uint32_t x = 0; x < 8; ++x) {
    f.backend.WriteVram(2, 64, 1, x, 0, 0x100 + x);
    f.backend.WriteVram(2, 64, 1, x, 1, 0x108 + x);
  }
  f.backend.LoadClut(tex0(20, 64, 2, 0, 17, 1), GsTexClut{});
  const uint16_t* buffer = f.backend.clutBuffer();
  // CSA counts groups of 16 entries, so 17 starts at 17 * 16 = 272, in the upper half of the
  // buffer.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(buffer[272 + i], 0x100 + i);
  uint32_t entry = clutLookup(buffer, 0x80, 0, 0x80, 3, 2, 0, 17, 20);
  // Index 3 reads buffer[275], which is 0x103; its bit 15 is clear, so the alpha is TA0, 0x80.
  EXPECT_EQ(entry, expand16ToRgb(0x103) | 0x80000000u);
}

TEST(GsClut, Csm2ReadsOneRowAtCouCov) {
  Fixture f;
  // COU counts 16 pixels, so 2 means x 32, while COV 5 is the row itself. CSM2 takes the entries
  // in a straight line without the rearrangement of CSM1.
  for (uint32_t x = 0; x < 256; ++x) f.backend.WriteVram(0, 64, 4, 32 + x, 5, 0xFF000000u | x);
  GsTexClut clut;
  clut.cbw = 4;
  clut.cou = 2;
  clut.cov = 5;
  f.backend.LoadClut(tex0(19, 64, 0, 1, 0, 1), clut);
  GsDrawState state;
  // fetchClut expands what the state's TEX0 describes, so it has to repeat the values given to
  // LoadClut.
  state.context.tex0 = tex0(19, 64, 0, 1, 0, 1);
  const uint32_t* expanded = f.backend.fetchClut(state);
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(expanded[i], 0xFF000000u | i);
}

// The blocks a load names are the ones loadClutEntries writes: every
// entry read from a GS memory of ones marks its halves.
TEST(GsClut, LoadBlocksAreTheHalvesTheLoadWrites) {
  std::vector<uint8_t> ones(kGsVramBytes, 0xFF);
  GsTexClut texclut;
  texclut.cbw = 1;
  for (uint8_t psm : {uint8_t(19), uint8_t(20)})
    for (uint8_t cpsm : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(10), uint8_t(3)})
      for (uint8_t csm : {uint8_t(0), uint8_t(1)})
        for (uint8_t csa : {uint8_t(0), uint8_t(1), uint8_t(5), uint8_t(15), uint8_t(16), uint8_t(17), uint8_t(31)}) {
          const GsTex0 t = tex0(psm, 0, cpsm, csm, csa, 1);
          // Cleared for every combination, or the marks of the previous load would count for this
          // one.
          uint16_t buffer[512] = {};
          loadClutEntries(buffer, ones.data(), t, texclut);
          uint32_t written = 0;
          // One bit stands for 16 halfwords, 32 bits for all 512. A 4-bit texture with a 16-bit
          // CLUT at CSA 17 fills halves 272 to 287, and 272 >> 4 is bit 17.
          for (uint32_t half = 0; half < 512; ++half)
            if (buffer[half]) written |= 1u << (half >> 4);
          EXPECT_EQ(clutLoadBlocks(t), written) << "psm " << int(psm) << " cpsm " << int(cpsm) << " csm " << int(csm)
                                                << " csa " << int(csa);
        }
}

TEST(GsClut, UnsupportedCpsmGivesMagenta) {
  uint16_t buffer[512] = {};
  // CPSM 5 is no CLUT format; the answer is the same magenta that an unsupported texture format
  // gives.
  EXPECT_EQ(clutLookup(buffer, 0, 0, 0, 3, 5, 0, 0, 19), 0xFFFF00FFu);
}

TEST(GsTexa, TwentyFourAndSixteenBitRules) {
  // PSMCT24: black gets alpha 0 only with AEM.
  EXPECT_EQ(convertTexel(1, 0x12000000, 0x40, 1, 0x90), 0x00000000u);
  EXPECT_EQ(convertTexel(1, 0x12000000, 0x40, 0, 0x90), 0x40000000u);
  // One step away from black is enough for TA0 to apply despite AEM.
  EXPECT_EQ(convertTexel(1, 0x000001, 0x40, 1, 0x90), 0x40000001u);
  // PSMCT16: bit 15 gives TA1 even with AEM; black without bit 15 gives 0 with AEM.
  EXPECT_EQ(convertTexel(2, 0x8000, 0x40, 1, 0x90), 0x90000000u);
  EXPECT_EQ(convertTexel(2, 0x0000, 0x40, 1, 0x90), 0x00000000u);
  EXPECT_EQ(convertTexel(2, 0x0000, 0x40, 0, 0x90), 0x40000000u);
  // Five-bit channels are shifted up by three without filling the low bits: 31 becomes 0xF8, not
  // 0xFF.
  EXPECT_EQ(convertTexel(10, 0x001F, 0x40, 1, 0x90), 0x400000F8u);
  // Depth formats never use TEXA.
  EXPECT_EQ(convertTexel(50, 0x8000, 0x40, 1, 0x90), 0x80000000u);
  EXPECT_EQ(convertTexel(49, 0xFF123456, 0x40, 0, 0x90), 0x00123456u);
  EXPECT_EQ(convertTexel(48, 0xFF123456, 0x40, 0, 0x90), 0xFF123456u);
}

TEST(GsTexel, FetchServicesMatchTheFormatRules) {
  Fixture f;
  f.backend.WriteVram(2, 128, 2, 5, 3, 0x8000 | (31 << 10));
  GsTexSource source;
  source.vram = f.vram.data();
  source.psm = 2;
  source.ta0 = 0x11;
  source.ta1 = 0x22;
  // The slice is chosen by the block within the page (128 & 31 = 0) and the page goes to the fetch
  // separately (128 / 32 = 4).
  GsTexelFetcher fetcher{gsSwizzleTables.ct16 + (128 & 31) * 4096, &source};
  // The fetch takes the row before the column, the reverse of WriteVram: 3, 5 is the texel written
  // at x 5, y 3. Blue 31 gives 0xF8, and bit 15 selects TA1.
  EXPECT_EQ(fetchTexelCT16(fetcher, 128 / 32, 3, 5), 0x22F80000u);
  // The fetcher points to the source, so the new PSM takes effect at once: same address, but the
  // fixed depth alpha 0x80 in place of TA1.
  source.psm = 50;
  EXPECT_EQ(fetchTexelCT16(fetcher, 128 / 32, 3, 5), 0x80F80000u);
  uint32_t clut[16];
  for (uint32_t i = 0; i < 16; ++i) clut[i] = 0xABCD0000u + i;
  source.clut = clut;
  f.backend.WriteVram(20, 256, 2, 9, 4, 0xE);
  GsTexelFetcher t4{gsSwizzleTables.t4, &source};
  // The palette entry comes back as it is, with no TEXA applied to it.
  EXPECT_EQ(fetchTexelT4(t4, 256 / 32, 4, 9), 0xABCD000Eu);
}

}  // namespace
