// SetupThread, SetupHeap and EndOfHeap layouts, and the zero fill.
#include "kernel_harness.h"

#include <gtest/gtest.h>

using namespace kernel_test;

namespace {

// The harness and the register context last for one whole test, so what one call leaves in gp or
// sp is still there for the next. The heap settings outlive the fixture, so a test that depends on
// one sets it first.
struct HeapTest : ::testing::Test {
  Harness harness;
  R5900Context ctx = eeFreshContext();

  uint32_t call(GuestFunction fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
    // Arguments are sign-extended to 64 bits, as the R5900 holds 32-bit values: 0xFFFF'FFFF
    // arrives as -1.
    ctx.gpr[kRegA0].s64[0] = static_cast<int32_t>(a0);
    ctx.gpr[kRegA1].s64[0] = static_cast<int32_t>(a1);
    ctx.gpr[kRegA2].s64[0] = static_cast<int32_t>(a2);
    fn(harness.ram, &ctx, &harness.runtime);
    // The upper half of the 128-bit v0 must be zero after each call; the result itself is the low
    // word.
    EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
    return ctx.gpr[kRegV0].u32[0];
  }
  uint32_t setupHeap(uint32_t start, uint32_t size) { return call(ps2_syscalls::SetupHeap, start, size); }
  uint32_t endOfHeap() { return call(ps2_syscalls::EndOfHeap); }
};

// The first three fields are the input of a row, the other four what must come out of it.
struct HeapCase {
  uint32_t start, size, reserve;
  uint32_t v0, runtimeBase, runtimeEnd, endOfHeap;
};

TEST_F(HeapTest, SetupHeapLayouts) {
  // One process per case: the settings are process-wide, so this table runs
  // its rows in order with the reserve set only where the row says.
  const HeapCase cases[] = {
      {0x0034'5678, 0xFFFF'FFFF, 0, 0x34'5680, 0x34'5680, 0x1F0'0000, 0x1F0'0000},
      {0x0034'5680, 0x10'0000, 0, 0x34'5680, 0x34'5680, 0x44'5680, 0x44'5680},
      {0x0034'5680, 0x200'0000, 0, 0x34'5680, 0x34'5680, 0x1F0'0000, 0x1F0'0000},
      {0x0034'5680, 0, 0, 0x34'5680, 0x34'5680, 0x1F0'0000, 0x1F0'0000},
      {0x0034'5680, 0xFFFF'FFFF, 0x8'0000, 0x34'5680, 0x1E8'0000, 0x1F0'0000, 0x1E8'0000},
      // A game heap smaller than the reserve: nothing carved.
      {0x1EC'0000, 0x4'0000, 0x8'0000, 0x1EC'0000, 0x1EC'0000, 0x1F0'0000, 0x1F0'0000},
  };
  // A start is rounded up to 16 bytes (0x34'5678 gives 0x34'5680). Sizes 0 and 0xFFFF'FFFF, or one
  // that runs too far, end at 0x1F0'0000. A reserve of 0x8'0000 is taken off the top, so the game
  // heap ends at 0x1E8'0000, where the runtime heap begins.
  for (const HeapCase& c : cases) {
    // Set on every row, zero included, so that no row inherits the reserve of the one before; it
    // has to precede SetupHeap, which does the carving.
    setRuntimeHeapReserve(c.reserve);
    EXPECT_EQ(setupHeap(c.start, c.size), c.v0) << std::hex << c.start;
    EXPECT_EQ(harness.runtime.guestHeapBase(), c.runtimeBase) << std::hex << c.start;
    EXPECT_EQ(harness.runtime.guestHeapEnd(), c.runtimeEnd) << std::hex << c.start;
    EXPECT_EQ(endOfHeap(), c.endOfHeap) << std::hex << c.start;
  }
}

TEST_F(HeapTest, FixedRangeRunsTheGameHeapUpToTheMainStack) {
  // With a fixed range the runtime heap sits at 0x8'0000 and takes nothing from the top, so the
  // game heap may run to the stack instead of stopping at 0x1F0'0000.
  setRuntimeHeapRange(0x8'0000, 0x8'8000);
  // A stack of 0xFFFF'FFFF means the top of RAM: 0x200'0000 less the size 0x1'0000 puts the bottom
  // at 0x1FF'0000.
  EXPECT_EQ(call(ps2_syscalls::SetupThread, 0x1234, 0xFFFF'FFFF, 0x1'0000), 0x200'0000u);
  EXPECT_EQ(heapSetupView().mainStackBottom, 0x1FF'0000u);
  EXPECT_EQ(ctx.gpr[kRegGp].u32[0], 0x1234u);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(setupHeap(0x34'5680, 0xFFFF'FFFF), 0x34'5680u);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(endOfHeap(), 0x1FF'0000u);
  EXPECT_EQ(harness.runtime.guestHeapBase(), 0x8'0000u);
  EXPECT_EQ(harness.runtime.guestHeapEnd(), 0x8'8000u);
  EXPECT_EQ(eeGameHeapFloor(&harness.runtime), 0x1FF'0000u);
}

TEST_F(HeapTest, RuntimeHeapRangeWithLowNotBelowHighIsCleared) {
  setRuntimeHeapRange(0x8'8000, 0x8'0000);
  EXPECT_EQ(heapSetupView().fixedRuntimeHeapLow, 0u);
  EXPECT_EQ(heapSetupView().fixedRuntimeHeapHigh, 0u);
}

TEST_F(HeapTest, SetupThreadForms) {
  ctx.gpr[kRegGp].u64[0] = 0x55;
  // An explicit stack returns base plus size, 0x100'0000 + 0x4000, and a first argument of zero
  // leaves gp as it was.
  EXPECT_EQ(call(ps2_syscalls::SetupThread, 0, 0x100'0000, 0x4000), 0x100'4000u);
  EXPECT_EQ(ctx.gpr[kRegGp].u32[0], 0x55u);
  ctx.gpr[kRegSp].u64[0] = 0x1AB'CDEF;
  // With stack and size both zero the answer is the caller's sp rounded down to 16 bytes:
  // 0x1AB'CDEF gives 0x1AB'CDE0.
  EXPECT_EQ(call(ps2_syscalls::SetupThread, 0, 0, 0), 0x1AB'CDE0u);
  const EeThread* main = eeFindThread(harness.kernel, 1);
  ASSERT_NE(main, nullptr);  // the first kernel call reset the kernel
  EXPECT_EQ(main->stack, 0u);
}

// The main stack, the invocation stacks, the game heap and the runtime heap
// never share a byte.
TEST_F(HeapTest, RegionsNeverOverlap) {
  setRuntimeHeapReserve(0x8'0000);
  const uint32_t stackTop = call(ps2_syscalls::SetupThread, 0, 0xFFFF'FFFF, 0x1'0000);
  const uint32_t mainLow = heapSetupView().mainStackBottom;
  const uint32_t gameStart = setupHeap(0x20'0000, 0xFFFF'FFFF);
  const uint32_t gameEnd = endOfHeap();
  const uint32_t runtimeLow = harness.runtime.guestHeapBase(), runtimeHigh = harness.runtime.guestHeapEnd();
  EeKernel& k = harness.kernel;
  EeThread* main = eeFindThread(k, 1);
  std::vector<std::pair<uint32_t, uint32_t>> regions = {
      {mainLow, stackTop}, {gameStart, gameEnd}, {runtimeLow, runtimeHigh}};
  for (int depth = 0; depth < 4; ++depth) {
    // The returned pointer lies 16 bytes below the top of its stack, so 16 is added back to get
    // the region's end.
    const uint32_t top = eeInvocationStack(k) + 16;
    regions.push_back({top - kEeInvocationStackBytes, top});
    // The frame pushed here makes the next turn ask for the stack one level deeper.
    main->frames.push_back(EeInvocation{});
  }
  for (size_t i = 0; i < regions.size(); ++i) {
    // An empty or inverted region could pass the overlap test below without proving anything.
    EXPECT_LT(regions[i].first, regions[i].second) << i;
    // Each pair is compared once, as half-open ranges, so regions that merely touch are accepted.
    for (size_t j = i + 1; j < regions.size(); ++j)
      EXPECT_TRUE(regions[i].second <= regions[j].first || regions[j].second <= regions[i].first)
          << std::hex << regions[i].first << "-" << regions[i].second << " / " << regions[j].first << "-"
          << regions[j].second;
  }
}

TEST_F(HeapTest, ZeroFillClearsTheWholeRange) {
  // The pattern runs 0x10'0000 bytes past the range to be cleared, so a fill that goes too far
  // shows at 0x60'0000.
  std::memset(harness.ram + 0x40'0000, 0xAB, 0x30'0000);
  zeroGuestClamped(harness.ram, 0x40'0000, 0x20'0000);
  EXPECT_EQ(harness.ram[0x40'0000], 0);
  EXPECT_EQ(harness.ram[0x5F'FFFF], 0);  // past the old 0x100000 cut
  EXPECT_EQ(harness.ram[0x60'0000], 0xAB);
  // Bounded by the end of guest RAM.
  harness.ram[kRdramSize - 1] = 0xCD;
  ::testing::internal::CaptureStderr();
  // Only 16 bytes are left before the end of RAM, though 0x1000 are asked for; the last byte must
  // still be cleared.
  zeroGuestClamped(harness.ram, kRdramSize - 16, 0x1000);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(harness.ram[kRdramSize - 1], 0);
}

}  // namespace
