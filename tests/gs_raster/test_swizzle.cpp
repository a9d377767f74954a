// GS local memory layout: swizzle tables, addresses and the per-PSM pixel
// functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "gs/cpu_backend.h"
#include "gs/raster/gs_psm.h"
#include "gs/raster/gs_swizzle.h"
#include "gs_test_util.h"

namespace {

// Checks how pixel coordinates become GS memory addresses and how the pixel functions use them:
// first the shared swizzle tables, against hand-written rows and a permutation rule, then the
// address functions, then reads and writes per PSM. Each table checked here holds 32 slices, one
// for every start block within a page, and its entries count units of its own format: words,
// halfwords, bytes or nibbles. The tables are global and must be built before use, either by
// buildSwizzleTables or by constructing a GSCpuBackend, which is what the tests without that call
// rely on.
struct TableCase {
  const char* name;
  const uint16_t* table;
  uint32_t unitsPerPage;
  uint32_t unitsPerBlock;
};

// A page is 8192 bytes in 32 blocks of 256, so the sizes follow from the unit: 2048 words with 64
// to a block, up to 16384 nibbles with 512 to a block.
std::vector<TableCase> tableCases() {
  buildSwizzleTables();
  const GsSwizzleTables& t = gsSwizzleTables;
  return {{"CT32", t.ct32, 2048, 64},  {"Z32", t.z32, 2048, 64},   {"CT16", t.ct16, 4096, 128},
          {"CT16S", t.ct16s, 4096, 128}, {"Z16", t.z16, 4096, 128}, {"Z16S", t.z16s, 4096, 128},
          {"T8", t.t8, 8192, 256},       {"T4", t.t4, 16384, 512}};
}

TEST(GsSwizzle, EveryTableSliceIsAPermutationOfItsPage) {
  for (const TableCase& c : tableCases()) {
    for (uint32_t s = 0; s < 32; ++s) {
      std::vector<uint16_t> slice(c.table + s * c.unitsPerPage, c.table + (s + 1) * c.unitsPerPage);
      std::vector<uint8_t> seen(c.unitsPerPage, 0);
      // An entry too small for its slice makes the unsigned subtraction wrap to a huge number, so
      // the one upper bound check catches both directions and also guards the index into seen.
      for (uint16_t e : slice) {
        // Start block s shifts every entry by s blocks.
        uint32_t base = e - s * c.unitsPerBlock;
        ASSERT_LT(base, c.unitsPerPage) << c.name << " s=" << s;
        seen[base]++;
      }
      // As many entries as units, each unit hit exactly once: no two pixels of a page share
      // storage and none is left out.
      for (uint32_t i = 0; i < c.unitsPerPage; ++i)
        ASSERT_EQ(seen[i], 1) << c.name << " s=" << s << " unit " << i;
    }
  }
}

TEST(GsSwizzle, LargestT4EntryRunsIntoFollowingPages) {
  buildSwizzleTables();
  uint16_t largest = *std::max_element(gsSwizzleTables.t4, gsSwizzleTables.t4 + kGsSwizzle4Entries);
  // Start block 31 plus block 31 within the page, then the last nibble of that block: 62 * 512 +
  // 511 = 32255. That is past the 16384 nibbles of one page but still fits the 16-bit entry.
  EXPECT_EQ(largest, (31 + 31) * 512 + 511);
}

TEST(GsSwizzle, ColumnTableRowsMatchTheHardwareOrder) {
  buildSwizzleTables();
  const GsSwizzleTables& t = gsSwizzleTables;
  const uint16_t ct32Rows[2][8] = {{0, 1, 4, 5, 8, 9, 12, 13}, {2, 3, 6, 7, 10, 11, 14, 15}};
  // Consecutive rows are 64 entries apart in the CT32 table, the page width in pixels; the T8 and
  // T4 tables below use 128.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(t.ct32[y * 64 + x], ct32Rows[y][x]);
  const uint16_t ct16Row[16] = {0, 2, 8, 10, 16, 18, 24, 26, 1, 3, 9, 11, 17, 19, 25, 27};
  for (int x = 0; x < 16; ++x) EXPECT_EQ(t.ct16[x], ct16Row[x]);
  const uint16_t t8Row0[16] = {0, 4, 16, 20, 32, 36, 48, 52, 2, 6, 18, 22, 34, 38, 50, 54};
  // Against row 0 the two groups of four columns trade places and each entry is one higher: 33
  // stands where 0 was, which is 32 + 1.
  const uint16_t t8Row2[16] = {33, 37, 49, 53, 1, 5, 17, 21, 35, 39, 51, 55, 3, 7, 19, 23};
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(t.t8[x], t8Row0[x]);
    EXPECT_EQ(t.t8[2 * 128 + x], t8Row2[x]);
  }
  const uint16_t t4Row0[12] = {0, 8, 32, 40, 64, 72, 96, 104, 2, 10, 34, 42};
  const uint16_t t4Row2[8] = {65, 73, 97, 105, 1, 9, 33, 41};
  for (int x = 0; x < 12; ++x) EXPECT_EQ(t.t4[x], t4Row0[x]);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(t.t4[2 * 128 + x], t4Row2[x]);
}

// bp counts 256-byte blocks, bw counts 64 pixels, and byte is the expected byte address.
struct AddressCase {
  uint32_t bp, bw, x, y, byte;
};

TEST(GsSwizzle, Ct32AddressesByHand) {
  buildSwizzleTables();
  const AddressCase cases[] = {
      {0, 1, 1, 0, 4},      {0, 1, 0, 1, 8},     {0, 1, 8, 0, 256},   {0, 1, 0, 8, 512},
      {0, 1, 16, 0, 1024},  {0, 1, 0, 32, 8192}, {0, 2, 0, 32, 16384},
      {31, 1, 8, 0, 8192},  // start block 31: block 1 spills into the next page
      {16352, 1, 0, 32, 0}, // page 511 + one row of pages wraps to page 0
  };
  // Pixel (8, 0) is the start of block 1, byte 256, and (0, 8) the start of block 2, byte 512. Row
  // 32 begins a new row of pages, so its address grows with the width: 8192 for bw 1, 16384 for bw
  // 2.
  for (const AddressCase& c : cases)
    EXPECT_EQ(swizzleAddress32(gsSwizzleTables.ct32, c.bp, c.bw, c.x, c.y), c.byte)
        << c.bp << "," << c.bw << " (" << c.x << "," << c.y << ")";
}

TEST(GsSwizzle, DepthLayoutsStartInBlock24) {
  buildSwizzleTables();
  // Both functions return bytes although their entries differ: 24 * 64 words and 24 * 128
  // halfwords are both byte 6144.
  EXPECT_EQ(swizzleAddress32(gsSwizzleTables.z32, 0, 1, 0, 0), 24u * 256);
  EXPECT_EQ(swizzleAddress16(gsSwizzleTables.z16, 0, 1, 0, 0), 24u * 256);
}

TEST(GsSwizzle, T4NibblesOfNeighboursShareNoByte) {
  buildSwizzleTables();
  // The result counts nibbles: half of it is the byte, and an odd number means the high nibble.
  EXPECT_EQ(swizzleNibble4(gsSwizzleTables.t4, 0, 2, 0, 0), 0u);
  EXPECT_EQ(swizzleNibble4(gsSwizzleTables.t4, 0, 2, 1, 0), 8u);   // byte 4, low nibble
  EXPECT_EQ(swizzleNibble4(gsSwizzleTables.t4, 0, 2, 0, 2), 65u);  // byte 32, high nibble
}

// Several formats share one 32-bit word: CT24 owns bits 0-23, T8H bits 24-31, T4HL bits 24-27 and
// T4HH bits 28-31. Each write starts from the word the previous one left, so the order of the
// steps matters to the expected values.
TEST(GsPsm, PartialWritesKeepTheOtherBits) {
  buildSwizzleTables();
  GsTestVram vram;
  vramWriteCT32(vram.data(), 0, 1, 0, 0, 0x11223344);
  vramWriteT8H(vram.data(), 0, 1, 0, 0, 0xAB);
  EXPECT_EQ(vram.word(0), 0xAB223344u);
  vramWriteT4HL(vram.data(), 0, 1, 0, 0, 0x5);
  EXPECT_EQ(vram.word(0), 0xA5223344u);
  vramWriteT4HH(vram.data(), 0, 1, 0, 0, 0xC);
  EXPECT_EQ(vram.word(0), 0xC5223344u);
  // The 0xFF on top of the value must be dropped; the C5 put there by the two nibble writes stays.
  vramWriteCT24(vram.data(), 0, 1, 0, 0, 0xFF998877);
  EXPECT_EQ(vram.word(0), 0xC5998877u);
  EXPECT_EQ(vramReadT8H(vram.data(), 0, 1, 0, 0), 0xC5u);
  EXPECT_EQ(vramReadT4HL(vram.data(), 0, 1, 0, 0), 0x5u);
  EXPECT_EQ(vramReadT4HH(vram.data(), 0, 1, 0, 0), 0xCu);
  EXPECT_EQ(vramReadCT24(vram.data(), 0, 1, 0, 0), 0x998877u);
  // PSMT4 writes one nibble and keeps its neighbour.
  vramWriteT4(vram.data(), 64, 2, 0, 2, 0x7);
  // Pixel (0, 2) is nibble 65, the high half of byte 32, and (0, 0) is nibble 0, the low half of
  // byte 0, each counted from block 64.
  vramWriteT4(vram.data(), 64, 2, 0, 0, 0x3);
  EXPECT_EQ(vram.bytes[64 * 256 + 32], 0x70);
  EXPECT_EQ(vram.bytes[64 * 256 + 0], 0x03);
}

TEST(GsPsm, UnsupportedPsmReadsZeroAndWritesNothing) {
  GSCpuBackend backend;
  GsTestVram vram;
  // A non-zero fill makes both mistakes visible: a read that touches memory, and a write of 0 that
  // reaches it.
  std::fill(vram.bytes.begin(), vram.bytes.end(), 0x5A);
  backend.Initialize(vram.data(), kGsVramBytes);
  EXPECT_EQ(backend.ReadVram(5, 0, 1, 0, 0), 0u);
  EXPECT_EQ(backend.ReadVram(7, 0, 1, 3, 3), 0u);
  backend.WriteVram(5, 0, 1, 0, 0, 0);
  backend.WriteVram(7, 0, 1, 0, 0, 0);
  EXPECT_TRUE(std::all_of(vram.bytes.begin(), vram.bytes.end(), [](uint8_t b) { return b == 0x5A; }));
}

TEST(GsPsm, TablesAndSwitchReaderAgreeForEveryPsm) {
  GSCpuBackend backend;
  GsTestVram vram;
  GsTestRandom random(7);
  for (auto& b : vram.bytes) b = uint8_t(random.next());
  for (uint32_t psm = 0; psm < 64; ++psm)
    for (int i = 0; i < 200; ++i) {
      // The ranges include width 0 and go far enough for many addresses to pass the end of the 4
      // MB and wrap, which both readers must do alike.
      uint32_t bp = random.below(16384), bw = random.below(64), x = random.below(2048),
               y = random.below(2048);
      ASSERT_EQ(backend.pixelTables().read[psm](vram.data(), bp, bw, x, y),
                readPixelByPsm(nullptr, vram.data(), psm, bp, bw, x, y))
          << "psm " << psm;
    }
}

TEST(GsPsm, PageCacheGivesTheSameValues) {
  buildSwizzleTables();
  GsTestVram vram;
  GsTestRandom random(11);
  for (auto& b : vram.bytes) b = uint8_t(random.next());
  // One cache serves all four formats and every random base, so an entry left by an earlier read
  // and wrongly reused would give a different value.
  GsPageCache cache;
  const GsSwizzleTables& t = gsSwizzleTables;
  for (int i = 0; i < 2000; ++i) {
    uint32_t bp = random.below(16384), bw = 1 + random.below(10), x = random.below(1024),
             y = random.below(1024);
    EXPECT_EQ(readSwizzled32(t.ct32, vram.data(), bp, bw, x, y, &cache),
              readSwizzled32(t.ct32, vram.data(), bp, bw, x, y, nullptr));
    EXPECT_EQ(readSwizzled16(t.ct16, vram.data(), bp, bw, x, y, &cache),
              readSwizzled16(t.ct16, vram.data(), bp, bw, x, y, nullptr));
    EXPECT_EQ(readSwizzled8(t.t8, vram.data(), bp, bw, x, y, &cache),
              readSwizzled8(t.t8, vram.data(), bp, bw, x, y, nullptr));
    EXPECT_EQ(readSwizzled4(t.t4, vram.data(), bp, bw, x, y, &cache),
              readSwizzled4(t.t4, vram.data(), bp, bw, x, y, nullptr));
  }
}

TEST(GsSwizzle, ConcurrentBackendsSeeCompleteTables) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so that each thread writes its own element and the storage
  // never moves.
  std::vector<uint32_t> results(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&results, i] {
      // No explicit build here: the constructor must not return before the tables are complete,
      // even while other threads are constructing theirs.
      GSCpuBackend backend;
      results[i] = swizzleAddress32(gsSwizzleTables.ct32, 0, 1, 16, 0);
    });
  for (auto& t : threads) t.join();
  for (uint32_t r : results) EXPECT_EQ(r, 1024u);
}

}  // namespace
