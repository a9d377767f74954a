// malloc, calloc, realloc, memalign and free over the runtime's guest heap.

#include "stub_fixture.h"

namespace {

// Drives the guest heap handlers as guest code would: arguments go into registers through args,
// call runs the handler, and the resulting address is read back from v0. Addresses are offsets
// into rdram, so the cases also write and check block contents directly. Several cases depend on
// allocation order, because they expect neighbouring blocks or the reuse of a freed one.
class HeapHandlersTest : public StubTest {
 protected:
  // Also checks that the upper half of v0 is zero, so the narrowing to 32 bits loses nothing
  // there.
  uint32_t allocate(GuestFunction handler, std::initializer_list<uint32_t> words) {
    args(words);
    call(handler);
    EXPECT_EQ(v0High(), 0u);
    return static_cast<uint32_t>(v0());
  }
};

TEST_F(HeapHandlersTest, AlignmentTable) {
  const uint32_t one = allocate(ps2_stubs::malloc, {1});
  const uint32_t next = allocate(ps2_stubs::malloc, {1});
  EXPECT_EQ(one % 16, 0u);
  EXPECT_EQ(next - one, 16u);  // one byte uses one 16-byte granule
  struct Case {
    uint32_t alignment, multiple;
  };
  // 24 is not a power of two, and 0 and 8 are below the granule; these three need only give
  // 16-byte alignment.
  for (Case c : {Case{64, 64}, Case{24, 16}, Case{0, 16}, Case{8, 16}, Case{0x1000, 0x1000}}) {
    allocate(ps2_stubs::malloc, {0x30});  // leaves the next free byte off a large boundary
    const uint32_t address = allocate(ps2_stubs::memalign, {c.alignment, 0x20});
    ASSERT_NE(address, 0u);
    EXPECT_EQ(address % c.multiple, 0u) << c.alignment;
  }
  EXPECT_EQ(allocate(ps2_stubs::malloc, {0}), 0u);
}

TEST_F(HeapHandlersTest, CallocZeroesAndRefusesOverflow) {
  const uint32_t block = allocate(ps2_stubs::malloc, {64});
  // Dirty bytes make the zero check meaningful, provided calloc gets this same block back, which
  // the ASSERT_EQ below requires.
  std::memset(rdram + block, 0xEE, 64);
  args({block});
  call(ps2_stubs::free);
  const uint32_t zeroed = allocate(ps2_stubs::calloc, {4, 16});
  ASSERT_EQ(zeroed, block);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(rdram[zeroed + i], 0) << i;
  // The product is 2^32, which wraps to 0 in 32 bits.
  EXPECT_EQ(allocate(ps2_stubs::calloc, {0x10000, 0x10000}), 0u);
  EXPECT_EQ(allocate(ps2_stubs::calloc, {0, 16}), 0u);
}

TEST_F(HeapHandlersTest, ReallocGrowsMovesAndFrees) {
  const uint32_t first = allocate(ps2_stubs::malloc, {32});
  allocate(ps2_stubs::malloc, {32});  // blocks growth in place
  for (uint32_t i = 0; i < 32; ++i) rdram[first + i] = static_cast<uint8_t>(i + 1);
  const uint32_t moved = allocate(ps2_stubs::realloc, {first, 256});
  ASSERT_NE(moved, 0u);
  EXPECT_NE(moved, first);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(rdram[moved + i], i + 1) << i;
  EXPECT_EQ(allocate(ps2_stubs::realloc, {moved, 0}), 0u);
  // A zero pointer makes realloc allocate afresh.
  const uint32_t fresh = allocate(ps2_stubs::realloc, {0, 16});
  EXPECT_NE(fresh, 0u);
}

TEST_F(HeapHandlersTest, FreeOfZeroLeavesV0) {
  setV0(0x1234, 0x99);
  args({0});
  call(ps2_stubs::free);
  EXPECT_EQ(v0(), 0x1234);
  EXPECT_EQ(v0High(), 0x99u);
}

TEST_F(HeapHandlersTest, NullRuntimeGivesZero) {
  for (GuestFunction handler : {&ps2_stubs::malloc, &ps2_stubs::calloc, &ps2_stubs::realloc, &ps2_stubs::memalign}) {
    // A nonzero start value shows that the handler itself writes the 0.
    setV0(7, 7);
    args({16, 16});
    handler(rdram, &ctx, nullptr);
    EXPECT_EQ(v0(), 0);
  }
}

TEST_F(HeapHandlersTest, HeapNeverOverlapsTheProgramImage) {
  // A program image placed at the heap's default base, the heap not yet set up.
  GuestImageInfo image;
  image.name = "prog.elf";
  image.baseAddress = 0x10'0000;
  image.size = 0x2'3456;
  image.loaded = true;
  runtime.loadedImages.push_back(image);
  // The image ends at 0x100000 + 0x23456 = 0x123456, so the first 16-byte aligned address past it
  // is 0x123460.
  const uint32_t block = allocate(ps2_stubs::malloc, {16});
  EXPECT_GE(block, 0x12'3456u);
  EXPECT_EQ(block % 16, 0u);
  // The size is the second argument here, after the reentrancy pointer.
  EXPECT_GE(allocate(ps2_stubs::malloc_r, {0, 16}), 0x12'3456u);
}

}  // namespace
