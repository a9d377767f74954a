// The syscall-number table, the unknown-syscall policy, SetSyscall overrides
// and the report of unimplemented calls.
#include "kernel_harness.h"

#include "iop/sif_ee.h"
#include "stubs/ps2_stubs.h"

#include <gtest/gtest.h>

#include <set>

using namespace kernel_test;
using namespace ps2_syscalls;
// Syscalls 118-122 are the IOP unit's SIF library handlers.
using ps2_stubs::sceSifDmaStat;
using ps2_stubs::sceSifGetReg;
using ps2_stubs::sceSifSetDChain;
using ps2_stubs::sceSifSetDma;
using ps2_stubs::sceSifSetReg;

namespace {

// Checks which handler each syscall number reaches, what numbers without a handler answer, how
// SetSyscall overrides run, and how often unimplemented stubs are reported. Most tests call the
// dispatch functions directly with registers set by hand. The first override test runs the whole
// dispatch loop instead, because its override has to run as an invocation on the calling thread.
// Guest functions have a fixed signature, so that test passes its harness in, and its observations
// out, through variables at namespace level. Hit and report counts last for the whole process, so
// the tests that expect exact counts from the start reset them first.
struct Row {
  // A negative number can have a handler of its own, as -67 has iSignalSema beside SignalSema at
  // 66, or share one, as 37 and -38 both reach TerminateThread.
  int32_t number;
  GuestFunction handler;
};

// The kernel's syscall numbers as the PS2 kernel numbers them.
const Row kExpected[] = {
    {1, ResetEE}, {2, GsSetCrt}, {4, Exit}, {16, AddIntcHandler}, {17, RemoveIntcHandler},
    {18, AddDmacHandler}, {19, RemoveDmacHandler}, {20, EnableIntc}, {21, DisableIntc}, {22, EnableDmac},
    {23, DisableDmac}, {24, SetAlarm}, {25, CancelAlarm}, {32, CreateThread}, {33, DeleteThread},
    {34, StartThread}, {35, ExitThread}, {36, ExitDeleteThread}, {37, TerminateThread},
    {41, ChangeThreadPriority}, {43, RotateThreadReadyQueue}, {45, ReleaseWaitThread}, {47, GetThreadId},
    {48, ReferThreadStatus}, {50, SleepThread}, {51, WakeupThread}, {53, CancelWakeupThread},
    {55, SuspendThread}, {57, ResumeThread}, {60, SetupThread}, {61, SetupHeap}, {62, EndOfHeap},
    {64, CreateSema}, {65, DeleteSema}, {66, SignalSema}, {68, WaitSema}, {69, PollSema},
    {71, ReferSemaStatus}, {74, SetOsdConfigParam}, {75, GetOsdConfigParam}, {80, CreateEventFlag},
    {81, DeleteEventFlag}, {82, SetEventFlag}, {84, ClearEventFlag}, {86, WaitEventFlag},
    {87, PollEventFlag}, {89, ReferEventFlagStatus}, {90, Copy}, {91, GetEntryAddress},
    {92, enableIntcHandlerEntry}, {93, disableIntcHandlerEntry}, {94, enableDmacHandlerEntry},
    {95, disableDmacHandlerEntry}, {97, EnableCache}, {98, DisableCache}, {100, FlushCache},
    {110, SetOsdConfigParam2}, {111, GetOsdConfigParam2}, {112, GsGetIMR}, {113, GsPutIMR},
    {115, SetVSyncFlag}, {116, SetSyscall}, {118, sceSifDmaStat}, {119, sceSifSetDma},
    {120, sceSifSetDChain}, {121, sceSifSetReg}, {122, sceSifGetReg}, {124, Deci2Call},
    {127, GetMemorySize}, {130, InitTLB}, {131, findWordInRange}, {133, SetMemoryMode}, {252, SetAlarm},
    {254, CancelAlarm}, {-26, iEnableIntc}, {-27, iDisableIntc}, {-28, iEnableDmac}, {-29, iDisableDmac},
    {-30, iSetAlarm}, {-31, iCancelAlarm}, {-38, TerminateThread}, {-42, iChangeThreadPriority},
    {-44, iRotateThreadReadyQueue}, {-46, iReleaseWaitThread}, {-47, GetThreadId},
    {-49, iReferThreadStatus}, {-52, iWakeupThread}, {-54, iCancelWakeupThread}, {-56, SuspendThread},
    {-58, ResumeThread}, {-67, iSignalSema}, {-70, iPollSema}, {-72, iReferSemaStatus},
    {-73, deleteSemaFromInterrupt}, {-83, iSetEventFlag}, {-85, iClearEventFlag}, {-88, iPollEventFlag},
    {-90, iReferEventFlagStatus}, {-92, enableIntcHandlerEntry}, {-93, disableIntcHandlerEntry},
    {-94, enableDmacHandlerEntry}, {-95, disableDmacHandlerEntry}, {-104, iFlushCache}, {-112, iGsGetIMR},
    {-113, iGsPutIMR}, {-118, sceSifDmaStat}, {-119, sceSifSetDma}, {-120, sceSifSetDChain},
    {-121, sceSifSetReg}, {-122, sceSifGetReg}, {-124, Deci2Call}, {-253, iSetAlarm}, {-255, iCancelAlarm},
};

TEST(SyscallTable, EveryNumberReachesItsHandlerAndNoOtherIsListed) {
  std::set<int32_t> listed;
  int positive = 0, negative = 0;
  for (const Row& row : kExpected) {
    listed.insert(row.number);
    (row.number > 0 ? positive : negative)++;
    EXPECT_EQ(eeFindSyscallHandler(row.number), row.handler) << row.number;
  }
  EXPECT_EQ(positive, 74);
  EXPECT_EQ(negative, 39);
  // 74 + 39 = 113. Every row was found above, so an equal size leaves no room for an extra entry,
  // even one outside the range scanned below.
  EXPECT_EQ(eeSyscallTable().size(), 113u);
  R5900Context ctx = eeFreshContext();
  for (int32_t n = -300; n <= 300; ++n) {
    if (listed.count(n)) continue;
    EXPECT_EQ(eeFindSyscallHandler(n), nullptr) << n;
    // Memory and runtime are null here, so an unlisted number has to be refused before either is
    // used.
    EXPECT_FALSE(dispatchSyscall(n, nullptr, &ctx, nullptr)) << n;
  }
  for (int32_t n : {0x7F00, 112671, -18400, 1000000}) EXPECT_FALSE(dispatchSyscall(n, nullptr, &ctx, nullptr));
}

TEST(SyscallTable, StubsAndUnlistedNumbersAnswerThroughThePolicy) {
  resetKernelProcessState();  // no unknown syscall counted yet, whatever ran before in this process
  R5900Context ctx = eeFreshContext();
  // Both halves of v0 start nonzero, so the checks below show that the answer clears all 128 bits.
  ctx.gpr[kRegV0].u64[0] = 0x1234;
  ctx.gpr[kRegV0].u64[1] = 0x99;
  ctx.gpr[kRegV1].u64[0] = 3;
  ctx.gpr[kRegA0].u64[0] = 0xA0;
  ctx.pc = 0x10'0040;
  ::testing::internal::CaptureStderr();
  // The encoded number is 0, so the syscall is taken from v1. The 3 placed there has no row in the
  // table.
  EXPECT_TRUE(handleUnknownSyscall(nullptr, &ctx, nullptr, 0));
  const std::string first = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(first,
            "[Syscall TODO] encoded=0x0 v1=0x3 v0=0x1234 a0=0xa0 a1=0x0 a2=0x0 a3=0x0 pc=0x100040\n"
            "Warning: Unimplemented PS2 syscall called. PC=0x100040, RA=0x0, Encoded=0x0, v0=0x1234, v1=0x3, "
            "Chosen=0x3\n"
            "  Args: $a0=0xa0, $a1=0x0, $a2=0x0, $a3=0x0\n"
            "  -> Unknown syscallId=0x3 hits=1\n");
  EXPECT_EQ(unknownSyscallPolicy(), UnknownSyscallPolicy::AnswerZero);
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0u);
  EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
  ::testing::internal::CaptureStderr();
  // The first call above was hit 1, so i equals the hit count of each call. v1 still holds 3,
  // because the answer changes v0 and not the number.
  for (int i = 2; i <= 5000; ++i) handleUnknownSyscall(nullptr, &ctx, nullptr, 0);
  const std::string later = ::testing::internal::GetCapturedStderr();
  // The newline is part of the search text, so that a line such as hits=2000 would not match.
  EXPECT_EQ(later.find("hits=2\n"), std::string::npos);
  EXPECT_NE(later.find("  -> Unknown syscallId=0x3 hits=5000\n"), std::string::npos);
  EXPECT_EQ(unlistedSyscallHits(3), 5000u);
  // A handler whose unit has not arrived answers the same way.
  ctx.gpr[kRegV0].u64[0] = 7;
  ctx.gpr[kRegV1].s64[0] = 64;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(dispatchSyscall(64, nullptr, &ctx, nullptr));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0u);
  // Hits are kept per number, so the 5000 counted for 3 do not appear here.
  EXPECT_EQ(unlistedSyscallHits(64), 1u);
}

TEST(SyscallTable, Deci2CallLeavesTheRegisters) {
  R5900Context ctx = eeFreshContext();
  ctx.gpr[kRegV0].u64[0] = 0x77;
  EXPECT_TRUE(dispatchSyscall(124, nullptr, &ctx, nullptr));
  EXPECT_TRUE(dispatchSyscall(-124, nullptr, &ctx, nullptr));
  // The policy for unknown syscalls would have set v0 to 0, so the kept value shows that neither
  // sign ended up there.
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0x77u);
}

// A SetSyscall override runs as an invocation on its own stack with the
// caller's arguments; the same syscall inside it reaches the built-in handler.
Harness* h = nullptr;
constexpr uint32_t kCaller = 0x10'0000, kOverride = 0x10'0100, kNoCode = 0x10'0F00;
// What the override saw on entry, and the answer its inner call got. It is copied out because the
// test can only look after the run has ended.
struct OverrideSeen {
  uint32_t a0, a1, sp, ra, innerV0;
  int32_t thread;
  size_t frames;
} seen{};
uint32_t callerV0 = 0;

void caller(uint8_t* ram, R5900Context* ctx, PS2Runtime* rt) {
  if (ctx->pc == kCaller) {
    ctx->gpr[kRegA0].u64[0] = 0xA0;
    ctx->gpr[kRegA1].u64[0] = 0xA1;
    // Number 62 is EndOfHeap in the table above. It goes in v1 because executeSyscall is given an
    // encoded number of 0.
    ctx->gpr[kRegV1].u64[0] = 62;
    // The pc moves behind the call before the call is made. If this function is entered again, it
    // then goes straight to reading v0; at kCaller it would issue the syscall a second time.
    ctx->pc = kCaller + 4;
    rt->executeSyscall(ram, ctx, 0);
  }
  callerV0 = ctx->gpr[kRegV0].u32[0];
  // Ends the run, so that harness.run() returns by itself and not through its time limit.
  eeWakeDispatcher(h->kernel);
  ctx->pc = 0;
}

void overrideHandler(uint8_t* ram, R5900Context* ctx, PS2Runtime* rt) {
  seen.a0 = ctx->gpr[kRegA0].u32[0];
  seen.a1 = ctx->gpr[kRegA1].u32[0];
  seen.sp = ctx->gpr[kRegSp].u32[0];
  seen.ra = ctx->gpr[kRegRa].u32[0];
  seen.thread = eeCurrentThreadId(h->kernel);
  // The override's own frame is on the thread while it runs, so the count is 1 and not 0.
  seen.frames = eeFindThread(h->kernel, seen.thread)->frames.size();
  ctx->gpr[kRegV1].u64[0] = 62;
  ctx->pc = kOverride + 4;
  // Issues the syscall that this function overrides. It has to reach the built-in handler, since
  // reaching the override again would recurse without end.
  rt->executeSyscall(ram, ctx, 0);
  seen.innerV0 = ctx->gpr[kRegV0].u32[0];
  // Set only after the inner answer has been saved, and different from it, so the caller's v0
  // shows whose answer came back.
  ctx->gpr[kRegV0].u64[0] = 0x777;
  // ra is 0 in an invocation, so returning to it ends the frame and lets the caller go on.
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

TEST(SyscallOverride, RunsAsAnInvocationAndTheInnerCallReachesTheBuiltIn) {
  Harness harness;
  h = &harness;
  harness.addFunctions({{kCaller, caller}, {kCaller + 4, caller}, {kOverride, overrideHandler}});
  harness.reset(kCaller);
  R5900Context setter = eeFreshContext();
  setter.gpr[kRegA0].u64[0] = 62;
  setter.gpr[kRegA1].u64[0] = kOverride;
  SetSyscall(harness.ram, &setter, &harness.runtime);
  ASSERT_TRUE(harness.run());
  if (harness.error) std::rethrow_exception(harness.error);
  EXPECT_EQ(callerV0, 0x777u);
  EXPECT_EQ(seen.a0, 0xA0u);
  EXPECT_EQ(seen.a1, 0xA1u);
  EXPECT_EQ(seen.ra, 0u);
  EXPECT_EQ(seen.thread, 1);
  EXPECT_EQ(seen.frames, 1u);
  // The key holds the thread id in the upper 32 bits and the depth in the lower. Thread 1 had no
  // frames when the override started, so the key is 0x100000000.
  const uint64_t key = (uint64_t{1} << 32) | 0;
  ASSERT_EQ(harness.kernel.invocationStacks.count(key), 1u);
  EXPECT_EQ(seen.sp, harness.kernel.invocationStacks.at(key));
  R5900Context direct = eeFreshContext();
  // The built-in is called directly to get the expected answer, so the test does not depend on
  // where the heap ends.
  EndOfHeap(harness.ram, &direct, &harness.runtime);
  EXPECT_EQ(seen.innerV0, direct.gpr[kRegV0].u32[0]);
  // The vector word the guest kernel reads back.
  EXPECT_EQ(load32(harness.ram, 0x11F80 + 4 * 62), kOverride);
}

TEST(SyscallOverride, AnOverrideWithoutCodeAnswersMinusOne) {
  Harness harness;
  harness.reset(kCaller);
  harness.runtime.setSyscallHandler(harness.ram, 64, kNoCode);
  R5900Context ctx = eeFreshContext();
  ctx.gpr[kRegV1].u64[0] = 64;
  // An override without code still counts as handled: the answer is -1, and the built-in handler
  // for 64 is not used in its place.
  EXPECT_TRUE(dispatchSyscall(64, harness.ram, &ctx, &harness.runtime));
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], ~0ull);
  EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
  // Address 0 takes the override away, after which the override dispatch reports that it has
  // nothing to run.
  harness.runtime.setSyscallHandler(harness.ram, 64, 0);
  EXPECT_FALSE(ps2_syscalls::dispatchSyscallOverride(64, harness.ram, &ctx, &harness.runtime));
}

TEST(UnimplementedReport, ReportsBoundedAndAnswersMinusOneWithoutThrowing) {
  resetUnimplementedReports();  // no name reported yet, whatever ran before in this process
  R5900Context ctx = eeFreshContext();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 10; ++i) {
    // Set again on every pass, so the check below also covers the calls whose warning is
    // suppressed.
    ctx.gpr[kRegV0].u64[1] = 5;
    EXPECT_NO_THROW(reportUnimplementedStub("sceFooBar", nullptr, &ctx, nullptr));
    EXPECT_EQ(ctx.gpr[kRegV0].u64[0], ~0ull);
    EXPECT_EQ(ctx.gpr[kRegV0].u64[1], 0u);
  }
  const std::string printed = ::testing::internal::GetCapturedStderr();
  size_t warnings = 0;
  // Counts matches by searching on from one character past the last. The closing line about
  // further calls is worded differently and is not counted, so ten calls give eight.
  for (size_t p = printed.find("Warning: Unimplemented PS2 stub called. name=sceFooBar"); p != std::string::npos;
       p = printed.find("Warning: Unimplemented PS2 stub called. name=sceFooBar", p + 1))
    ++warnings;
  EXPECT_EQ(warnings, 8u);
  EXPECT_NE(printed.find("Warning: Further calls to PS2 stub 'sceFooBar' are suppressed after 8 warnings\n"),
            std::string::npos);
}

}  // namespace
