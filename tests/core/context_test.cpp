// Context reset values, exception entry, the slow-path wrappers and the TLB
// instructions.

#include <velkRuntime/core/function_table.h>
#include <velkRuntime/core/ps2_runtime.h>
#include <velkRuntime/kernel/ee_kernel.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Random starts at 47, the last index of the 48-entry TLB. vf[0] is the constant vector (0, 0, 0,
// 1). Both the alignment of the struct and the offsets of gpr and vf must be multiples of 16 for
// the 128-bit registers to be aligned in memory.
TEST(Context, ResetValues) {
  R5900Context ctx;
  resetR5900Context(ctx);
  EXPECT_EQ(ctx.cop0[kCop0Random], 47u);
  EXPECT_EQ(ctx.cop0[kCop0Status], 0x10001u);
  EXPECT_EQ(ctx.cop0[kCop0PRId], 0x2E20u);
  EXPECT_EQ(ctx.vuQ, 1.0f);
  EXPECT_EQ(ctx.vf[0].f32[3], 1.0f);
  EXPECT_EQ(ctx.vf[0].f32[0], 0.0f);
  for (float r : ctx.vuR) EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(alignof(R5900Context), 16u);
  EXPECT_EQ(offsetof(R5900Context, gpr) % 16, 0u);
  EXPECT_EQ(offsetof(R5900Context, vf) % 16, 0u);
}

// The first five fields set up the context and the call; the last four are the expected results.
// Table rows fill them by position, so the order matters.
struct RaiseCase {
  uint32_t code;
  bool refill;
  bool delaySlot;
  uint32_t status;
  uint32_t causeBefore;
  uint32_t epc, cause, statusAfter, pc;
};

TEST(Context, ExceptionEntryTable) {
  // Row one starts with a stale code and delay-slot bit in Cause, and both must go: 4 << 2 leaves
  // 0x10. Row two sits in a delay slot, so EPC is the branch's address and bit 31 is set beside 12
  // << 2 = 0x30. Rows three and four take the refill vector, the latter with the bootstrap bit of
  // Status choosing the 0xBFC0'0200 base. The last row begins with the exception level already
  // set, and bit 10 of Cause must survive.
  const RaiseCase cases[] = {
      {4, false, false, 0x10001, 0x8000'007C, 0x10'0200, 0x10, 0x10003, 0x8000'0080},
      {12, false, true, 0x10001, 0, 0x10'0300, 0x8000'0030, 0x10003, 0x8000'0080},
      {2, true, false, 0x10001, 0, 0x10'0200, 0x08, 0x10003, 0x8000'0000},
      {2, true, false, 0x40'0001, 0, 0x10'0200, 0x08, 0x40'0003, 0xBFC0'0200},
      {4, false, false, 0x10003, 0x400, 0x10'0200, 0x410, 0x10003, 0x8000'0080},
  };
  for (const RaiseCase& c : cases) {
    R5900Context ctx;
    resetR5900Context(ctx);
    // pc and branchPc differ so that EPC shows which of them was taken.
    ctx.pc = 0x10'0200;
    ctx.branchPc = 0x10'0300;
    ctx.inDelaySlot = c.delaySlot;
    ctx.cop0[kCop0Status] = c.status;
    ctx.cop0[kCop0Cause] = c.causeBefore;
    raiseR5900Exception(&ctx, c.code, c.refill);
    EXPECT_EQ(ctx.cop0[kCop0Epc], c.epc);
    EXPECT_EQ(ctx.cop0[kCop0Cause], c.cause);
    EXPECT_EQ(ctx.cop0[kCop0Status], c.statusAfter);
    EXPECT_EQ(ctx.pc, c.pc);
    EXPECT_EQ(ctx.inDelaySlot, 0);
  }
}

// Here the vector follows from the code alone: 2 goes to the refill vector and 3 to the general
// one. Neither call is given a runtime.
TEST(Context, RaiseGuestExceptionVectors) {
  R5900Context ctx;
  resetR5900Context(ctx);
  raiseGuestException(nullptr, &ctx, 2);
  EXPECT_EQ(ctx.pc, 0x8000'0000u);
  resetR5900Context(ctx);
  raiseGuestException(nullptr, &ctx, 3);
  EXPECT_EQ(ctx.pc, 0x8000'0080u);
}

// Each test gets its own initialized memory and a known pc, which a raised exception should leave
// in EPC.
class SlowPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.memory.initialize());
    resetR5900Context(ctx);
    ctx.pc = 0x10'0400;
  }
  // The exception code occupies bits 2 to 6 of Cause.
  uint32_t excCode() const { return (ctx.cop0[kCop0Cause] >> 2) & 0x1F; }
  PS2Runtime runtime;
  R5900Context ctx;
};

// The aligned load must return the value and leave pc alone. Two bytes further on the address is
// misaligned, so the result is 0 with code 4, address error on load.
TEST_F(SlowPathTest, FailedLoadYieldsZeroAndAdEL) {
  runtime.memory.write32(0x1000'F000, 7);
  EXPECT_EQ(guestLoad32(&runtime, runtime.memory.getRDRAM(), &ctx, 0x1000'F000), 7u);
  EXPECT_EQ(ctx.pc, 0x10'0400u);
  EXPECT_EQ(guestLoad32(&runtime, runtime.memory.getRDRAM(), &ctx, 0x1000'F002), 0u);
  EXPECT_EQ(excCode(), 4u);
  EXPECT_EQ(ctx.cop0[kCop0Epc], 0x10'0400u);
}

TEST_F(SlowPathTest, FailedLoad128IsZero) {
  GuestQuad out;
  // Filled with ones first, so the zero result proves that the failed load wrote to it.
  out.u64[0] = out.u64[1] = ~0ull;
  guestLoad128(&runtime, &out, runtime.memory.getRDRAM(), &ctx, 0xC000'0000);  // TLB miss
  EXPECT_EQ(out.u64[0] | out.u64[1], 0u);
  EXPECT_EQ(excCode(), 4u);
}

TEST_F(SlowPathTest, FailedStoreIsAdES) {
  // The address is a multiple of 4 but not of 8, which a 64-bit store refuses with code 5; the
  // memory must stay untouched.
  guestStore64(&runtime, runtime.memory.getRDRAM(), &ctx, 0x7000'0004, 1);
  EXPECT_EQ(excCode(), 5u);
  EXPECT_EQ(runtime.memory.read32(0x7000'0004), 0u);
}

// Handlers are only queued in the test below, so an empty body is enough to fill the function
// table.
void noHandlerCode(uint8_t*, R5900Context*, PS2Runtime*) {}

// A 32-bit slow-path store hands every queued entry to the kernel in queue
// order: an INTC cause to the INTC handlers, a channel to the DMAC handlers.
// A cause without a handler raises nothing.
TEST_F(SlowPathTest, Store32DeliversQueuedInterrupts) {
  constexpr uint32_t kDmacHandler = 0x10'0000, kIntcHandler = 0x10'0010;
  const GuestFunctionEntry entries[] = {{kDmacHandler, noHandlerCode}, {kIntcHandler, noHandlerCode}};
  fillGuestFunctionTable(kGameTableBase, kGameTableEnd, entries, 2);
  EeKernel& kernel = *runtime.eeKernel;
  ASSERT_GT(eeAddHandler(kernel, kEeDmacList, 2, kDmacHandler, true, 0xD2, 0, 0), 0);
  ASSERT_GT(eeAddHandler(kernel, kEeIntcList, 9, kIntcHandler, true, 0x19, 0, 0), 0);
  // Bit 31 marks an INTC cause and the low bits carry its number; without that bit the entry is a
  // DMAC channel.
  runtime.memory.queueInterrupt(0x8000'0009);
  runtime.memory.queueInterrupt(0x8000'0003);  // no handler
  runtime.memory.queueInterrupt(2);
  runtime.memory.queueInterrupt(0x8000'0009);
  guestStore32(&runtime, runtime.memory.getRDRAM(), &ctx, 0x7000'0000, 1);
  EXPECT_TRUE(runtime.memory.takePendingInterrupts().empty());
  EXPECT_EQ(excCode(), 0u);
  struct Raised {
    uint32_t pc, cause, argument;
    bool operator==(const Raised&) const = default;
  };
  std::vector<Raised> raised;
  for (const EeInvocation& invocation : kernel.pendingInvocations) {
    EXPECT_EQ(invocation.kind, EeInvocationKind::InterruptHandler);
    raised.push_back({invocation.context.pc, invocation.context.gpr[kRegA0].u32[0],
                      invocation.context.gpr[kRegA1].u32[0]});
  }
  // Queue order is kept across both kinds, and repeats are not merged: cause 9 was queued twice
  // and appears twice, while cause 3 leaves no trace.
  const std::vector<Raised> expected = {{kIntcHandler, 9, 0x19}, {kDmacHandler, 2, 0xD2}, {kIntcHandler, 9, 0x19}};
  EXPECT_EQ(raised, expected);
}

TEST_F(SlowPathTest, TlbProbeAndRead) {
  ctx.cop0[kCop0Index] = 0x15;
  ctx.cop0[kCop0EntryHi] = 0xC000'0000;
  guestTlbProbe(&runtime, nullptr, &ctx);
  // A miss sets bit 31 and keeps the old index below it; the hit further down replaces the whole
  // register with 5.
  EXPECT_EQ(ctx.cop0[kCop0Index], 0x8000'0015u);
  ASSERT_TRUE(runtime.memory.setTlbEntry(5, 0xC000'0000, 0x100, 0, true));
  guestTlbProbe(&runtime, nullptr, &ctx);
  EXPECT_EQ(ctx.cop0[kCop0Index], 5u);
  // The low bits of EntryHi must outlast the read, which replaces only the page number:
  // 0xC000'0000 and 0x123 give 0xC000'0123.
  ctx.cop0[kCop0EntryHi] = 0x123;
  guestTlbRead(&runtime, nullptr, &ctx);
  EXPECT_EQ(ctx.cop0[kCop0EntryHi], 0xC000'0123u);
  EXPECT_EQ(ctx.cop0[kCop0EntryLo0], (0x100u << 6) | 2u);
}

TEST_F(SlowPathTest, TlbWriteRandomTable) {
  struct Case {
    uint32_t wired, random, writtenIndex, randomAfter;
  };
  // The write goes to the entry Random names, which then counts down. In the second row Random is
  // 3, below Wired at 40, so entry 40 is written and Random wraps to 47. Each row writes a
  // different entry, so none can pass on an earlier row's result.
  for (Case c : {Case{40, 47, 47, 46}, Case{40, 3, 40, 47}, Case{0, 10, 10, 9}}) {
    ctx.cop0[kCop0Wired] = c.wired;
    ctx.cop0[kCop0Random] = c.random;
    ctx.cop0[kCop0EntryHi] = 0xE000'0000;
    ctx.cop0[kCop0EntryLo0] = (0x200u << 6) | 2;
    ctx.cop0[kCop0PageMask] = 0;
    guestTlbWriteRandom(&runtime, nullptr, &ctx);
    EXPECT_EQ(ctx.cop0[kCop0Index] & 0x3F, c.writtenIndex);
    EXPECT_EQ(ctx.cop0[kCop0Random], c.randomAfter);
    uint32_t vpn, pfn, mask;
    bool valid;
    ASSERT_TRUE(runtime.memory.readTlbEntry(c.writtenIndex, vpn, pfn, mask, valid));
    EXPECT_EQ(vpn, 0xE000'0000u);
    EXPECT_EQ(pfn, 0x200u);
    EXPECT_TRUE(valid);
  }
}

TEST_F(SlowPathTest, TlbWriteIndexedPastEndIsReservedInstruction) {
  // 47 is the last entry; an index past it must raise code 10.
  ctx.cop0[kCop0Index] = 50;
  guestTlbWriteIndexed(&runtime, nullptr, &ctx);
  EXPECT_EQ(excCode(), 10u);
}

TEST(Context, EretClearsWord) {
  R5900Context ctx;
  resetR5900Context(ctx);
  ctx.eretClearedWord = 99;
  // Both the return value and the stored word must be 0 afterwards.
  EXPECT_EQ(eretClearWord(nullptr, &ctx), 0u);
  EXPECT_EQ(ctx.eretClearedWord, 0u);
}

}  // namespace
