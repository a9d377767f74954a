// Handler lists, interrupt raising and invocation stacks.
#include "kernel_harness.h"

#include <gtest/gtest.h>

using namespace kernel_test;

namespace {

// Checks which registered handlers an interrupt queues, and which stack each invocation gets, by
// calling the kernel functions directly after a reset. The dispatch loop is not run, so raised
// handlers stay in pendingInvocations for the tests to read, and one empty function can stand at
// all three handler addresses. A stack depends on the current thread and on how many frames it
// holds, so the tests that call eeInvocationStack first make the main thread current and then push
// or pop frames.
void noop(uint8_t*, R5900Context*, PS2Runtime*) {}

struct InterruptsTest : ::testing::Test {
  Harness harness;
  EeKernel& k = harness.kernel;
  void SetUp() override {
    harness.addFunctions({{0x10'0000, noop}, {0x10'0010, noop}, {0x10'0020, noop}});
    harness.reset(kCodeBase);
  }
  // Reads the queue without emptying it, so handlers queued by an earlier raise in the same test
  // still show up.
  std::vector<uint32_t> queuedHandlers() {
    std::vector<uint32_t> pcs;
    for (const EeInvocation& inv : k.pendingInvocations) pcs.push_back(inv.context.pc);
    return pcs;
  }
};

TEST_F(InterruptsTest, OrderKeysPutFrontRegistrationsFirstNewestFirst) {
  // The fifth argument chooses the end of the list: false puts an entry in front of those already
  // there, true behind them. Handler 2 therefore overtakes handler 1, and handler 3 stays last.
  eeAddHandler(k, 0, 2, 0x10'0000, false, 1, 0, 0);
  eeAddHandler(k, 0, 2, 0x10'0010, false, 2, 0, 0);
  eeAddHandler(k, 0, 2, 0x10'0020, true, 3, 0, 0);
  eeRaiseInterrupt(k, 0, 2);
  EXPECT_EQ(queuedHandlers(), (std::vector<uint32_t>{0x10'0010, 0x10'0000, 0x10'0020}));
  for (const EeInvocation& inv : k.pendingInvocations) {
    EXPECT_EQ(inv.kind, EeInvocationKind::InterruptHandler);
    EXPECT_EQ(inv.context.gpr[kRegA0].u64[0], 2u);
    EXPECT_EQ(inv.context.gpr[kRegSp].u64[0], 0u);  // given when injected
    EXPECT_EQ(inv.context.gpr[kRegRa].u64[0], 0u);
    EXPECT_EQ(inv.context.cop0[kCop0Random], kResetRandom);
  }
  EXPECT_TRUE(k.checkRequested.load());
}

TEST_F(InterruptsTest, MaskedCausesAndDisabledEntriesRaiseNothing) {
  const int32_t id = eeAddHandler(k, 0, 5, 0x10'0000, true, 0, 0, 0);
  eeAddHandler(k, 0, 40, 0x10'0010, true, 0, 0, 0);
  eeAddHandler(k, 0, 5, 0x10'0100, true, 0, 0, 0);  // no translated code: skipped
  eeSetInterruptEnabled(k, 0, 5, false);
  eeRaiseInterrupt(k, 0, 5);
  EXPECT_TRUE(k.pendingInvocations.empty());
  eeSetInterruptEnabled(k, 0, 5, true);
  // The cause is enabled again here, so only the entry's own flag can hold the handler back.
  eeSetHandlerEnabled(k, 0, id, false);
  eeRaiseInterrupt(k, 0, 5);
  EXPECT_TRUE(k.pendingInvocations.empty());
  eeSetHandlerEnabled(k, 0, id, true);
  eeRaiseInterrupt(k, 0, 5);
  EXPECT_EQ(queuedHandlers(), std::vector<uint32_t>{0x10'0000});
  eeSetInterruptEnabled(k, 0, 40, false);  // causes of 32 and up are never masked
  eeRaiseInterrupt(k, 0, 40);
  // The invocation for cause 5 is still queued, so cause 40 makes it two.
  EXPECT_EQ(k.pendingInvocations.size(), 2u);
  // The result is 0 whether or not an entry was removed, so only the handler list shows the
  // difference.
  EXPECT_EQ(eeRemoveHandler(k, 0, 6, id), 0);  // wrong cause: kept
  EXPECT_EQ(k.handlerLists[0].count(id), 1u);
  EXPECT_EQ(eeRemoveHandler(k, 0, 5, id), 0);
  EXPECT_EQ(k.handlerLists[0].count(id), 0u);
}

TEST_F(InterruptsTest, DmacCausesGoToTheDmacList) {
  eeAddHandler(k, 1, 2, 0x10'0000, true, 0, 0, 0);
  raiseDmacInterrupt(k, 2);
  EXPECT_EQ(queuedHandlers(), std::vector<uint32_t>{0x10'0000});
  // Cause 2 has a handler in list 1 only. Raising it in list 0 must add nothing, so the count
  // stays at one.
  eeRaiseInterrupt(k, 0, 2);
  EXPECT_EQ(k.pendingInvocations.size(), 1u);
}

TEST_F(InterruptsTest, StacksBelongToAThreadAndDepthAndNestedOnesDiffer) {
  EeThread* main = eePickNextThread(k);
  eeMakeCurrent(k, *main);
  const uint32_t first = eeInvocationStack(k);
  EXPECT_EQ(eeInvocationStack(k), first);
  main->frames.push_back(EeInvocation{});
  const uint32_t second = eeInvocationStack(k);
  EXPECT_NE(second, first);
  // The addresses are unsigned, so the smaller is taken from the larger to avoid wrapping. A
  // distance of at least one stack size means the two cannot overlap.
  EXPECT_GE(first > second ? first - second : second - first, kEeInvocationStackBytes);
  main->frames.pop_back();
  EXPECT_EQ(eeInvocationStack(k), first);
  EXPECT_EQ(first % 16, 0u);
}

TEST_F(InterruptsTest, LowRangesServeInvocationStacksInOrder) {
  reserveGuestRange(0x8'8000, 0x10'0000);
  reserveGuestRange(0x2'0000, 0x7'0000);
  std::vector<uint32_t> tops;
  for (int i = 0; i < 31; ++i) tops.push_back(allocateLowStack(0x4000));
  // A top lies 16 bytes below the end of its block: 0x100000 - 16 = 0xFFFF0, and the next is
  // 0x4000 lower.
  EXPECT_EQ(tops[0], 0xF'FFF0u);
  EXPECT_EQ(tops[1], 0xF'BFF0u);
  // 0x78000 bytes hold 30 stacks; the 31st comes from the second range.
  EXPECT_EQ(tops[29], 0x10'0000u - 30 * 0x4000 - 16 + 0x4000);
  EXPECT_EQ(tops[30], 0x6'FFF0u);
}

TEST_F(InterruptsTest, InvocationStacksNeverGoBelowTheGameHeapAndFailLoudly) {
  EeThread* main = eePickNextThread(k);
  eeMakeCurrent(k, *main);
  // The game heap reaches up to 0x1FF0000: no room above it for 16 KB stacks
  // once the top 64 KB are used.
  harness.runtime.setupGuestHeap(0x10'0000, 0x1F0'0000);
  setRuntimeHeapRange(0x8'0000, 0x8'8000);
  R5900Context ctx = eeFreshContext();
  ctx.gpr[kRegA0].u64[0] = 0;
  ctx.gpr[kRegA1].u64[0] = 0xFFFF'FFFF;
  ctx.gpr[kRegA2].u64[0] = 0x1'0000;
  ps2_syscalls::SetupThread(harness.ram, &ctx, &harness.runtime);
  ctx.gpr[kRegA0].u64[0] = 0x10'0000;
  ctx.gpr[kRegA1].u64[0] = 0xFFFF'FFFF;
  ps2_syscalls::SetupHeap(harness.ram, &ctx, &harness.runtime);
  ps2_syscalls::EndOfHeap(harness.ram, &ctx, &harness.runtime);
  const uint32_t heapEnd = ctx.gpr[kRegV0].u32[0];
  // The heap ends 64 KB below 0x2000000, which leaves room for at most four 16 KB stacks above it.
  // The 64 passes below are only an upper bound.
  EXPECT_EQ(heapEnd, 0x1FF'0000u);
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(
      {
        for (int depth = 0; depth < 64; ++depth) {
          const uint32_t top = eeInvocationStack(k);
          // Adding 16 to the top gives the end of the block, and taking off the stack size gives
          // its lowest byte, which must not reach into the heap.
          EXPECT_GE(top + 16 - kEeInvocationStackBytes, heapEnd);
          // Each pushed frame raises the depth, so the next pass needs a new stack instead of
          // getting the same one again.
          main->frames.push_back(EeInvocation{});
        }
      },
      std::runtime_error);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("[ee:pilas] ERROR"), std::string::npos);
}

TEST_F(InterruptsTest, PseudoThreadsAreReusedWhenDormant) {
  EeThread& first = eeInterruptThread(k);
  EXPECT_EQ(first.id, -1);
  EXPECT_EQ(eeInterruptThread(k).id, -1);
  // A pseudo-thread that is no longer dormant cannot be handed out again, so the next request gets
  // a new one with the next lower id.
  first.status = EeThreadStatus::RUN;
  EXPECT_EQ(eeInterruptThread(k).id, -2);
}

}  // namespace
