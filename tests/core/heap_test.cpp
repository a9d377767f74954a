// Heap and stack edge tables.

#include <velkRuntime/core/ps2_runtime.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Pins the guest heap and guest stack allocators of PS2Runtime to exact addresses. The fixture is
// built anew for each case, so the first heap block lands at the default base 0x100000 and later
// addresses follow by arithmetic. Cases allocate, free or resize through the runtime, then check
// the returned guest address or the list from guestHeapBlocks, which they index in address order.
// A request that cannot be met returns 0.
class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(runtime.memory.initialize()); }
  PS2Runtime runtime;
};

TEST_F(HeapTest, FreshHeapFirstFit) {
  // One byte at alignment 0 still occupies 0x10 bytes, so the second block starts at 0x100010 and
  // the used end is 0x100020.
  EXPECT_EQ(runtime.guestMalloc(1, 0), 0x10'0000u);
  EXPECT_EQ(runtime.guestMalloc(1, 0), 0x10'0010u);
  EXPECT_EQ(runtime.guestHeapUsedEnd(), 0x10'0020u);
  EXPECT_EQ(runtime.guestHeapBase(), 0x10'0000u);
  EXPECT_EQ(runtime.guestHeapEnd(), 0x1F0'0000u);
}

TEST_F(HeapTest, AlignmentTable) {
  struct Case {
    uint32_t alignment, expected;
  };
  // Free space starts at 0x100010 in each row. Alignments that are 0, below 16 or not a power of
  // two act as 16; 24 is not rounded up to 32, which would give 0x100020.
  for (Case c : {Case{0, 0x10'0010}, Case{3, 0x10'0010}, Case{12, 0x10'0010}, Case{24, 0x10'0010},
                 Case{8, 0x10'0010}, Case{64, 0x10'0040}, Case{0x1000, 0x10'1000}}) {
    PS2Runtime fresh;
    ASSERT_EQ(fresh.guestMalloc(0x10, 16), 0x10'0000u);
    EXPECT_EQ(fresh.guestMalloc(0x20, c.alignment), c.expected) << c.alignment;
  }
}

TEST_F(HeapTest, AlignedSplitLeavesFrontBlock) {
  runtime.guestMalloc(0x10, 16);
  EXPECT_EQ(runtime.guestMalloc(0x20, 64), 0x10'0040u);
  auto blocks = runtime.guestHeapBlocks();
  ASSERT_GE(blocks.size(), 3u);
  // The gap skipped to reach 0x100040 stays usable as its own free block: 0x40 - 0x10 = 0x30
  // bytes.
  EXPECT_EQ(blocks[1].address, 0x10'0010u);
  EXPECT_EQ(blocks[1].size, 0x30u);
  EXPECT_TRUE(blocks[1].free);
}

TEST_F(HeapTest, FreeMasksAndIgnoresInterior) {
  uint32_t a = runtime.guestMalloc(0x40, 16);
  runtime.guestFree(a + 0x10);
  EXPECT_FALSE(runtime.guestHeapBlocks()[0].free);
  runtime.guestFree(0x8000'0000 | a);
  EXPECT_TRUE(runtime.guestHeapBlocks()[0].free);
  EXPECT_EQ(runtime.guestHeapBlocks().size(), 1u);
}

TEST_F(HeapTest, FreeBThenAMerges) {
  uint32_t a = runtime.guestMalloc(0x10, 16);
  uint32_t b = runtime.guestMalloc(0x10, 16);
  uint32_t c = runtime.guestMalloc(0x10, 16);
  // Freeing a second forces a forward merge with the already free b, giving 0x20 bytes up to c.
  runtime.guestFree(b);
  runtime.guestFree(a);
  auto blocks = runtime.guestHeapBlocks();
  EXPECT_EQ(blocks[0].address, a);
  EXPECT_EQ(blocks[0].size, c - a);
  EXPECT_TRUE(blocks[0].free);
}

TEST_F(HeapTest, ReallocInPlaceMovingAndShrinking) {
  uint32_t a = runtime.guestMalloc(0x20, 16);
  EXPECT_EQ(runtime.guestRealloc(a, 0x80, 16), a);  // free space follows
  uint32_t b = runtime.guestMalloc(0x10, 16);
  std::memcpy(runtime.memory.getRDRAM() + a, "0123456789", 10);
  // b now sits right behind a, so growth has to move the block and copy its bytes.
  uint32_t moved = runtime.guestRealloc(a, 0x100, 16);
  EXPECT_NE(moved, a);
  EXPECT_EQ(std::memcmp(runtime.memory.getRDRAM() + moved, "0123456789", 10), 0);
  EXPECT_TRUE(runtime.guestHeapBlocks()[0].free);
  EXPECT_EQ(runtime.guestRealloc(moved, 0x40, 16), moved);
  EXPECT_EQ(runtime.guestRealloc(0x12'3450, 0x40, 16), 0u);  // not a block
  // Rounding 0xFFFFFFF1 up to 16 would wrap to 0 in 32 bits.
  EXPECT_EQ(runtime.guestRealloc(b, 0xFFFF'FFF1, 16), 0u);
}

TEST_F(HeapTest, CallocOverflowAndZeroFill) {
  // The product 0x100010000 would truncate to 0x10000, a size that fits.
  EXPECT_EQ(runtime.guestCalloc(0x1'0000, 0x1'0001, 16), 0u);
  std::memset(runtime.memory.getRDRAM() + 0x10'0000, 0xFF, 16);
  uint32_t block = runtime.guestCalloc(4, 4, 16);
  ASSERT_EQ(block, 0x10'0000u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(runtime.memory.getRDRAM()[block + i], 0);
}

TEST_F(HeapTest, SetupHeapRanges) {
  struct Case {
    uint32_t start, end, base, stop;
  };
  for (Case c : {Case{0, 0, 0x10'0000, 0x1F0'0000}, Case{0x3A'1004, 0x180'0000, 0x3A'1010, 0x180'0000},
                 Case{0x210'0000, 0, 0x10'0000, 0x1F0'0000}}) {
    PS2Runtime fresh;
    fresh.setupGuestHeap(c.start, c.end);
    EXPECT_EQ(fresh.guestHeapBase(), c.base);
    EXPECT_EQ(fresh.guestHeapEnd(), c.stop);
  }
}

TEST_F(HeapTest, SetupHeapKeepsLiveBlocks) {
  uint32_t held = runtime.guestMalloc(0x100, 16);
  runtime.setupGuestHeap(0x10'0000, 0x100'0000);
  uint32_t next = runtime.guestMalloc(0x100, 16);
  EXPECT_NE(next, held);
  EXPECT_GE(next, held + 0x100);
  runtime.guestFree(held);
  EXPECT_EQ(runtime.guestMalloc(0x100, 16), held);
}

TEST_F(HeapTest, StackCarving) {
  // The result lies 0x10 below the old top: 0x2000000 - 0x10.
  EXPECT_EQ(runtime.allocateGuestStack(0x4000, 16), 0x1FF'FFF0u);
  EXPECT_EQ(runtime.guestStackTop(), 0x1FF'C000u);
  EXPECT_EQ(runtime.allocateGuestStack(0x4000, 16), 0x1FF'BFF0u);
  EXPECT_EQ(runtime.allocateGuestStack(0x10'0001, 16), 0u);
  EXPECT_EQ(runtime.guestStackTop(), 0x1FF'8000u);
  EXPECT_EQ(runtime.allocateGuestStack(0, 16), 0u);
}

TEST_F(HeapTest, StackFloorEqualToTopRefusesAll) {
  runtime.stackFloor = 0x200'0000;
  EXPECT_EQ(runtime.allocateGuestStack(0x10, 16), 0u);
}

}  // namespace
