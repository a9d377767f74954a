// Address-map tables: the runtime-access predicate, translation through every
// window, aliasing and the checked views.

#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/core/r5900_context.h>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

// Pins the guest address map: which addresses need the runtime path, where each window translates,
// and which ranges the pointer helpers accept. The predicate is checked as a plain function of the
// address, while most other cases store through one window and load through another to prove that
// both share the same bytes. Edge cases place an access on the last byte of a region or just
// beyond it, where it must be refused or read as zero instead of wrapping into RAM.
struct PredicateCase {
  uint32_t address;
  bool runtime;
};

// Plain RAM (and its mirrors) may take the inline path; every other window,
// including the whole VU window and unbacked ranges, must go to the runtime.
const PredicateCase kPredicateCases[] = {
    {0x0000'0000, false}, {0x0010'0000, false}, {0x03FF'FFFC, false},
    {0x0400'0000, true},  {0x0FFF'FFFF, true},  // unbacked: no wrap into RAM
    {0x1000'0000, true},  {0x1000'FFFF, true},  {0x1001'0000, true},
    {0x1100'0000, true},  {0x1100'3FFC, true},  // VU0 micro memory
    {0x1100'4000, true},  {0x1100'BFFC, true},
    {0x1100'C000, true},  {0x1100'FFFC, true},  // VU1 data memory
    {0x1200'1FF8, true},  {0x1300'0000, true},  {0x1FC0'0000, true},
    {0x2010'0000, false}, {0x3FFF'FFFC, false},  // uncached mirrors
    {0x4000'0000, true},  {0x7000'3FFC, true},  {0x7000'4000, true},
    {0x8010'0000, false}, {0x83FF'FFFC, false}, {0x8400'0000, true},
    {0x9000'0000, true},  {0xA010'0000, false}, {0xB200'1000, true},
    {0xBFC0'0000, true},  {0xC000'0000, true},  {0xF000'0000, true},
};

TEST(NeedsRuntimeAccess, Table) {
  // Neighbouring rows mark the borders: 0x03FFFFFC is the last RAM word and stays inline,
  // 0x04000000 goes to the runtime.
  for (const PredicateCase& c : kPredicateCases)
    EXPECT_EQ(needsRuntimeAccess(c.address), c.runtime) << std::hex << c.address;
}

// Gives each case its own initialized memory. The MemoryLife case does without it because it needs
// counters from before initialize.
class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(memory.initialize()); }
  PS2Memory memory;
};

// For scratchpad and RAM windows the expected value is an offset into that region, elsewhere a
// physical address. A result of 0x10 therefore does not tell which of the two regions was meant.
struct TranslateCase {
  uint32_t address;
  uint32_t expected;
};

TEST_F(MemoryTest, TranslateTable) {
  // The 0x20000000 mirrors keep the low 26 bits, so 0x24100000 gives 0x100000. The 0xB0000000 row
  // loses its top three bits and lands on the IO address 0x10003000. Unbacked 0x50000000 passes
  // through unchanged without an exception.
  const TranslateCase cases[] = {
      {0x7000'0000, 0},          {0x7000'3FFC, 0x3FFC},      {0xF000'0010, 0x10},
      {0x2010'0000, 0x10'0000},  {0x2410'0000, 0x10'0000},   {0x3FFF'FFF0, 0x3FF'FFF0},
      {0x8010'0000, 0x10'0000},  {0xA010'0000, 0x10'0000},   {0xB000'3000, 0x1000'3000},
      {0x0010'0000, 0x10'0000},  {0x1100'0000, 0x1100'0000}, {0x5000'0000, 0x5000'0000},
  };
  for (const TranslateCase& c : cases) EXPECT_EQ(memory.translateAddress(c.address), c.expected) << std::hex << c.address;
}

TEST_F(MemoryTest, TlbMissMessage) {
  try {
    memory.translateAddress(0xC000'0000);
    // Reached only if nothing was thrown; without it a missing exception would pass unnoticed.
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "TLB miss for address: 0xc0000000");
  }
}

TEST_F(MemoryTest, ScratchpadWindowsAlias) {
  memory.write32(0x7000'3FFC, 0xCAFEBABE);
  EXPECT_EQ(memory.read32(0xF000'3FFC), 0xCAFEBABEu);
  memory.write32(0xF000'0000, 0x11223344);
  EXPECT_EQ(memory.read32(0x7000'0000), 0x11223344u);
}

TEST_F(MemoryTest, RamMirrorsAlias) {
  memory.write32(0x10'0000, 0xA5A5'0001);
  for (uint32_t address : {0x2010'0000u, 0x8010'0000u, 0xA010'0000u, 0x2410'0000u})
    EXPECT_EQ(memory.read32(address), 0xA5A5'0001u) << std::hex << address;
}

TEST_F(MemoryTest, VuWindowHasNoMirrors) {
  memory.write32(0x1100'0FFC, 0x1234'5678);
  EXPECT_EQ(memory.read32(0x1100'0FFC), 0x1234'5678u);
  EXPECT_EQ(std::memcmp(memory.vu0Micro + 0xFFC, "\x78\x56\x34\x12", 4), 0);
  EXPECT_EQ(memory.read32(0x1100'1000), 0u);
  memory.write32(0x1100'C000, 7);
  EXPECT_EQ(memory.read32(0x9100'C000), 7u);  // through KSEG0
  // 0x100C000 is what 0x1100C000 becomes when cut to 26 bits, so a store wrapped into RAM would
  // show here.
  EXPECT_EQ(memory.read32(0x100'C000), 0u);   // RAM untouched
}

TEST_F(MemoryTest, UnbackedReadsZeroAndDropsStores) {
  for (uint32_t address : {0x1FC0'0000u, 0x0400'0000u, 0x4000'0000u, 0x1300'0000u}) {
    memory.write32(address, 0xFFFF'FFFF);
    EXPECT_EQ(memory.read32(address), 0u) << std::hex << address;
  }
  // Cut to 26 bits, 0x04000000 and 0x40000000 both become 0, which makes this the word to check.
  EXPECT_EQ(memory.read32(0), 0u);  // no store wrapped into RAM
}

TEST_F(MemoryTest, TlbMappedAccess) {
  // Page frame 0x100 with 4 KB pages is physical 0x100000, where the next store goes.
  ASSERT_TRUE(memory.setTlbEntry(0, 0xC000'0000, 0x100, 0, true));
  memory.write32(0x10'0000, 0x600DF00D);
  EXPECT_EQ(memory.read32(0xC000'0000), 0x600DF00Du);
  // Valid indexes are 0 to 47.
  EXPECT_FALSE(memory.setTlbEntry(48, 0, 0, 0, true));
  // The offset inside the page is ignored, so 0xC0000ABC finds entry 0. The next page has no entry
  // and gives all ones.
  EXPECT_EQ(memory.probeTlb(0xC000'0ABC), 0u);
  EXPECT_EQ(memory.probeTlb(0xC000'1000), 0xFFFF'FFFFu);
}

TEST_F(MemoryTest, VuMemoryRegion) {
  uint32_t offset = 0, size = 0;
  // On success the host pointer is returned and both output arguments are filled: the offset
  // inside the region and the size of the whole region.
  EXPECT_EQ(memory.vuMemoryRegion(0x1100'8010, 16, offset, size), memory.vu1Micro + 0x10);
  EXPECT_EQ(offset, 0x10u);
  EXPECT_EQ(size, 0x4000u);
  // 0xFF8 + 16 = 0x1008 runs past the 0x1000 bytes of VU0 code.
  EXPECT_EQ(memory.vuMemoryRegion(0x1100'0FF8, 16, offset, size), nullptr);  // does not fit
  EXPECT_EQ(memory.vuMemoryRegion(0x1100'2000, 4, offset, size), nullptr);  // no mirror
}

TEST_F(MemoryTest, DmaMemoryPointer) {
  // Bit 31 selects the scratchpad in a DMA address, whereas the same address in a CPU load is a
  // RAM mirror.
  EXPECT_EQ(memory.dmaMemoryPointer(0x8000'0010, 16), memory.getScratchpad() + 0x10);
  EXPECT_EQ(memory.dmaMemoryPointer(0x8000'3FF0, 32), nullptr);
  // The low four bits are dropped, so 0x100008 yields the quadword at 0x100000.
  EXPECT_EQ(memory.dmaMemoryPointer(0x0010'0008, 16), memory.getRDRAM() + 0x10'0000);
  EXPECT_EQ(memory.dmaMemoryPointer(0x03FF'FFF0, 32), nullptr);
}

TEST_F(MemoryTest, GuestSpanChecksOneRegion) {
  EXPECT_EQ(memory.guestSpan(0x10'0000, 64).data, memory.getRDRAM() + 0x10'0000);
  EXPECT_EQ(memory.guestSpan(0x8010'0000, 64).data, memory.getRDRAM() + 0x10'0000);
  EXPECT_FALSE(memory.guestSpan(0x03FF'FFF0, 32));  // runs past RAM
  EXPECT_FALSE(memory.guestSpan(0x1000'0000, 4));   // IO window
  EXPECT_FALSE(memory.guestSpan(0x5000'0000, 4));   // unbacked
  // 0x3F00 + 0x100 ends exactly at the 0x4000 limit and fits; one byte more is refused.
  EXPECT_EQ(memory.guestSpan(0x7000'3F00, 0x100).data, memory.getScratchpad() + 0x3F00);
  EXPECT_FALSE(memory.guestSpan(0x7000'3F00, 0x101));
}

TEST_F(MemoryTest, GuestPointerHistoricRule) {
  uint8_t* base = memory.getRDRAM();
  // Unlike guestSpan, this helper gives no empty result for IO or unbacked addresses: the low 26
  // bits are applied to the base, here 0.
  EXPECT_EQ(guestPointer(base, 0x1000'0000), base);
  EXPECT_EQ(guestPointer(base, 0x5000'0000), base);
  EXPECT_EQ(guestPointer(base, 0x8010'0000), base + 0x10'0000);
  EXPECT_EQ(guestPointer(base, 0x7000'0010), memory.getScratchpad() + 0x10);
  EXPECT_EQ(guestPointer(nullptr, 0x10'0000), nullptr);
}

TEST_F(MemoryTest, InitializeTwiceStartsOver) {
  memory.write32(0x10'0000, 5);
  memory.write32(0x1000'F000, 9);
  // A second call must clear RAM and IO registers and also restore the nonzero start values
  // checked below.
  ASSERT_TRUE(memory.initialize());
  EXPECT_EQ(memory.read32(0x10'0000), 0u);
  EXPECT_EQ(memory.read32(0x1000'F000), 0u);
  EXPECT_EQ(memory.eeTimers[3].mode, 0x83u);
  EXPECT_EQ(memory.read64(0x1200'0070), 0x1400u);
  EXPECT_EQ(memory.read64(0x1200'0080), 0x001B'F27F'0000'0000ull);
  EXPECT_EQ(scratchpadBase, memory.getScratchpad());
}

TEST(MemoryLife, CodeGenerationWordsAreDistinct) {
  PS2Memory a, b;
  // Even two untouched objects hold different numbers, so equal generations cannot come from
  // different memories here.
  EXPECT_NE(a.vu0CodeGeneration.load(), b.vu0CodeGeneration.load());
  EXPECT_NE(a.vu1CodeGeneration.load(), a.vu0CodeGeneration.load());
  uint64_t before = a.vu1CodeGeneration.load();
  ASSERT_TRUE(a.initialize());
  // Initializing counts as a code change and advances the generation by exactly one.
  EXPECT_EQ(a.vu1CodeGeneration.load(), before + 1);
}

}  // namespace
