// The guest function table and branch dispatch with hand-written guest
// functions: table bounds, lookup trace, replacement, the dispatcher's
// answers for every kind and policy, and the one-line missing-target report.
#include "core/function_table.h"
#include "core/guest_branch.h"
#include "core/ps2_runtime.h"
#include "kernel/ee_kernel.h"
#include "runtime_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Shared by the whole process and not reset in SetUp, so a case that checks it must set it to zero
// first.
int calls = 0;
// These three stand for what a guest function can leave in ctx->pc when it comes back: the value
// it found, 0, or an address that is not the caller's return address. The dispatch cases below
// tell them apart by pc alone.
void returnsWithoutMovingPc(uint8_t*, R5900Context*, PS2Runtime*) { ++calls; }
void endsTheThread(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = 0; }
void jumpsElsewhere(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = 0x200000; }

// Fills the game table with three handlers before each case. At four bytes a slot they land at
// indices 0, 4 and 8, and the slots between them stay empty, which gives the cases addresses that
// are inside the table but have no function.
class FunctionTableTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this test the
    // setup would go on with a fixture that is not ready.
    if (HasFatalFailure()) return;
    setGuestCheckpointBatch(0);
    clearGuestCallTrace();  // the ring is the test thread's, kept from case to case
    const GuestFunctionEntry entries[] = {{0x100000, &returnsWithoutMovingPc},
                                          {0x100010, &endsTheThread},
                                          {0x100020, &jumpsElsewhere}};
    // The count is written by hand and must follow the length of entries.
    fillGuestFunctionTable(kGameTableBase, kGameTableEnd, entries, 3);
  }
  // The table is process-wide: the slot a case fills by replacement is
  // emptied again.
  void TearDown() override { runtime->replaceGuestFunction(kReplacedPc, nullptr); }
  // Index 1: inside the table, and left empty by entries.
  static constexpr uint32_t kReplacedPc = 0x100004;
};

// An index is (pc - 0x100000) / 4, so 0x3E22A0 gives 0x2E22A0 / 4 = 755,880, the last slot. The
// end address, an address below the base and one that is not a multiple of four all answer
// entryCount, the index that means no slot.
TEST_F(FunctionTableTest, BoundsOfTheGameTable) {
  EXPECT_EQ(guestFunctionTable.entryCount, 755'881u);
  struct {
    uint32_t pc;
    uint32_t index;
  } cases[] = {{0x100000, 0}, {0x3E22A0, 755'880}, {0x3E22A4, 755'881}, {0xFFFFC, 755'881}, {0x100002, 755'881}};
  for (const auto& c : cases) EXPECT_EQ(guestFunctionTable.indexOf(c.pc), c.index) << std::hex << c.pc;
  EXPECT_TRUE(runtime->hasGuestFunction(0x100000));
  // In range but empty, whereas the next address is refused because it is the table's exclusive
  // end.
  EXPECT_FALSE(runtime->hasGuestFunction(0x100004));
  EXPECT_FALSE(runtime->hasGuestFunction(0x3E22A4));
}

TEST_F(FunctionTableTest, TraceIsEmptyThenLists) {
  EXPECT_EQ(formatGuestCallTrace(), "(empty)");
  runtime->lookupGuestFunction(0x100000);
  runtime->lookupGuestFunction(0x100010);
  runtime->lookupGuestFunction(0x100020);
  EXPECT_EQ(formatGuestCallTrace(), "0x100000 -> 0x100010 -> 0x100020");
}

// Of 70 records the first six (i = 0 to 5) are dropped. The oldest left is i = 6, 0x100000 + 24 =
// 0x100018, and the newest is i = 69, 0x100000 + 276 = 0x100114.
TEST_F(FunctionTableTest, TraceKeepsTheLast64) {
  for (uint32_t i = 0; i < 70; ++i) recordGuestTarget(0x100000 + 4 * i);
  const std::string trace = formatGuestCallTrace();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(trace.rfind("0x100018 -> ", 0), 0u) << trace;  // the 7th lookup is the oldest kept
  EXPECT_NE(trace.find("-> 0x100114"), std::string::npos);
}

TEST_F(FunctionTableTest, MissPrintsOneLineAndNeverReturnsNull) {
  testing::internal::CaptureStderr();
  const GuestFunction fn = runtime->lookupGuestFunction(0x3E22A4);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fn, &missingFunctionHandler);
  EXPECT_EQ(out.rfind("Error: No exact recompiled function for guest PC 0x3e22a4 tableBase=0x100000 tableEnd=0x3e22a4 "
                      "codeRegion=no trace=",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("trace=0x3e22a4\n"), std::string::npos) << "the trace already holds the missed pc";
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line";
}

TEST_F(FunctionTableTest, ReplaceOutsideTheTableIsRefused) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(runtime->replaceGuestFunction(0x3E22A4, &returnsWithoutMovingPc));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[function-table] cannot replace guest PC 0x3e22a4: outside generated dense table [0x100000, 0x3e22a4)\n");
  EXPECT_TRUE(runtime->replaceGuestFunction(kReplacedPc, &returnsWithoutMovingPc));
  EXPECT_TRUE(runtime->hasGuestFunction(kReplacedPc));
}

// The return address 0x100108 is the source plus 8, past the JAL and its delay slot. A true answer
// tells the caller to carry on inline, with pc already at that address.
TEST_F(FunctionTableTest, CallToAHandlerThatLeavesPcReturnsInline) {
  calls = 0;
  EXPECT_TRUE(runtime->dispatchGuestBranch(rdram, &ctx, 0x100000, 0x100100, 0x100108, DirectCall, "JAL"));
  EXPECT_EQ(ctx.pc, 0x100108u);
  EXPECT_EQ(calls, 1);
}

TEST_F(FunctionTableTest, CalleeEndingTheThreadMakesTheCallerReturn) {
  EXPECT_FALSE(runtime->dispatchGuestBranch(rdram, &ctx, 0x100010, 0x100100, 0x100108, IndirectCall, "JALR"));
  EXPECT_EQ(ctx.pc, 0u);
}

// 0x200000 is not the return address 0x100108, so the answer is false and the callee's pc is kept
// for whoever runs next.
TEST_F(FunctionTableTest, CalleeReturningElsewhereMakesTheCallerReturn) {
  EXPECT_FALSE(runtime->dispatchGuestBranch(rdram, &ctx, 0x100020, 0x100100, 0x100108, DirectCall, "JAL"));
  EXPECT_EQ(ctx.pc, 0x200000u);
}

TEST_F(FunctionTableTest, JumpKindsNeverCallTheTarget) {
  calls = 0;
  // The counter runs on across cases, so only its difference is checked.
  const uint64_t jumps = guestJumpCount;
  EXPECT_FALSE(runtime->dispatchGuestBranch(rdram, &ctx, 0x100000, 0x100100, 0, DirectJump, "J"));
  EXPECT_EQ(ctx.pc, 0x100000u);
  EXPECT_EQ(guestJumpCount, jumps + 1);
  EXPECT_EQ(calls, 0);
}

// 0x3000 lies below the table base and has no function. Were the target tested first, this call
// would print the missing-target report; instead pc is left on the target and the yield is
// counted.
TEST_F(FunctionTableTest, AYieldComesBeforeTheTargetTest) {
  runtime->eeKernel->checkRequested.store(true);  // the kernel has something to look at
  const uint64_t yields = guestYieldCount;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(runtime->dispatchGuestBranch(rdram, &ctx, 0x3000, 0x100100, 0x100108, DirectCall, "JAL"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no report during a yield";
  EXPECT_EQ(ctx.pc, 0x3000u);
  EXPECT_EQ(guestYieldCount, yields + 1);
}

// SkipCall acts as if the callee had returned, which works only for a call: a jump has no return
// address, so it answers false with pc on the target, as the other policies do.
TEST_F(FunctionTableTest, MissingTargetPolicies) {
  struct {
    MissingTargetPolicy policy;
    GuestBranchKind kind;
    bool inline_;
    uint32_t pc;
  } cases[] = {
      {MissingTargetPolicy::SkipCall, DirectCall, true, 0x100108},
      {MissingTargetPolicy::SkipCall, IndirectJump, false, 0x3000},
      {MissingTargetPolicy::Continue, DirectCall, false, 0x3000},
      {MissingTargetPolicy::Stop, IndirectCall, false, 0x3000},
  };
  for (const auto& c : cases) {
    runtime->setMissingTargetPolicy(c.policy);
    // Cleared for each row, so that a stop asked for by one cannot show up in another.
    runtime->stopRequested = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(runtime->dispatchGuestBranch(rdram, &ctx, 0x3000, 0x100100, c.kind == DirectCall || c.kind == IndirectCall ? 0x100108 : 0,
                                           c.kind, "JAL"),
              c.inline_);
    // Ends the capture, since googletest allows one stderr capture at a time; the text itself is
    // not checked here.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx.pc, c.pc);
    EXPECT_EQ(runtime->isStopRequested(), c.policy == MissingTargetPolicy::Stop);
  }
}

TEST_F(FunctionTableTest, MissingTargetIsReportedOnceOnOneLine) {
  ctx.gpr[kRegA0].u64[0] = 0x3FF'FFF8;  // a peek that can read two words only
  ctx.gpr[kRegRa].u64[0] = 0x100abc;
  // The words are read little-endian: bytes 11 22 33 44 print as 0x44332211. The two words past
  // them print as 0x0, and a0Readable says no because the peek was not complete.
  std::memcpy(rdram + 0x3FF'FFF8, "\x11\x22\x33\x44\x55\x66\x77\x88", 8);
  testing::internal::CaptureStderr();
  runtime->dispatchGuestBranch(rdram, &ctx, 0x3000, 0x100100, 0x100108, DirectCall, "JAL");
  // Differs in both target and source, yet adds no second line.
  runtime->dispatchGuestBranch(rdram, &ctx, 0x4000, 0x100200, 0x100208, DirectCall, "JAL");
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "exactly one line for two missing targets:\n" << out;
  EXPECT_EQ(out.rfind("[guest-branch:missing-target] kind=DirectCall op=JAL source=0x100100 target=0x3000 pc=0x3000 "
                      "ra=0x100abc sp=0x0 gp=0x0 a0=0x3fffff8 ",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find(" a0Readable=no a0[0]=0x44332211 a0[4]=0x88776655 a0[8]=0x0 a0[c]=0x0 s0Readable=yes"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" recordReadable=no record[0]=0x0"), std::string::npos) << out;
  EXPECT_NE(out.find(" codeRegion=no policy=1 trace="), std::string::npos) << out;
}

TEST_F(FunctionTableTest, KindNames) {
  EXPECT_STREQ(guestBranchKindName(DirectJump), "DirectJump");
  EXPECT_STREQ(guestBranchKindName(DirectCall), "DirectCall");
  EXPECT_STREQ(guestBranchKindName(IndirectJump), "IndirectJump");
  EXPECT_STREQ(guestBranchKindName(IndirectCall), "IndirectCall");
  EXPECT_STREQ(guestBranchKindName(Return), "Return");
  // A value outside the enumerators still gets a printable name.
  EXPECT_STREQ(guestBranchKindName(static_cast<GuestBranchKind>(9)), "Unknown");
}

}  // namespace
