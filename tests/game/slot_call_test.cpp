// Slot calls that patch game data around the game's function: the guest is
// run back to its caller before the restore, and the restore also happens
// when the call unwinds through the kernel's dispatcher transfer.
#include "game_fixture.h"

#include <game/slot_call.h>

#include <velkRuntime/core/guest_branch.h>

namespace velk::game::testing {
namespace {

constexpr uint32_t kPatched = 0x30'0000;    // a game word the hook patches around the call
constexpr uint32_t kResume = 0x20'0100;     // where the game's function goes on after a dispatch
constexpr uint32_t kCaller = 0x10'4000;     // the hook's ra
std::vector<uint32_t> g_seen;               // the patched word as the game's code saw it

void recordAndReturn(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  g_seen.push_back(guestRead32(rdram, kPatched));
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}
// Leaves through the dispatcher: pc names the rest of the function.
void leaveForResume(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  g_seen.push_back(guestRead32(rdram, kPatched));
  ctx->pc = kResume;
}
void yieldToScheduler(uint8_t*, R5900Context*, PS2Runtime*) { throw EeDispatcherTransfer{}; }
void loseThePc(uint8_t*, R5900Context* ctx, PS2Runtime*) { ctx->pc = 0; }
// A host handler that returns without naming a pc.
void leavePcAlone(uint8_t* rdram, R5900Context*, PS2Runtime*) { g_seen.push_back(guestRead32(rdram, kPatched)); }

class SlotCall : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    g_seen.clear();
    runtime.replaceGuestFunction(kResume, recordAndReturn);
    putWord(kPatched, 7);
    ctx.gpr[kRegRa].u64[0] = kCaller;
    ctx.pc = 0x20'0000;
  }
  // The hook's shape: patch, guard the restore, run the slot to completion.
  SlotRun patchedCall(GuestFunction slot) {
    const uint32_t saved = word(kPatched);
    putWord(kPatched, 0);
    ScopeGuard restore([&] { putWord(kPatched, saved); });
    return runSlotToCompletion(slot, rdram, &ctx, &runtime);
  }
};

TEST_F(SlotCall, ASlotThatReturnsIsCalledOnceAndRestoredAfter) {
  EXPECT_EQ(patchedCall(recordAndReturn), SlotRun::Returned);
  EXPECT_EQ(g_seen, (std::vector<uint32_t>{0}));
  EXPECT_EQ(word(kPatched), 7u);
  EXPECT_EQ(ctx.pc, kCaller);
}

TEST_F(SlotCall, TheRestoreWaitsUntilTheGameIsBackAtTheCaller) {
  EXPECT_EQ(patchedCall(leaveForResume), SlotRun::Returned);
  // Both halves of the game's function ran with the patched value.
  EXPECT_EQ(g_seen, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(word(kPatched), 7u);
  EXPECT_EQ(ctx.pc, kCaller);
}

TEST_F(SlotCall, AHostFunctionThatLeavesThePcAloneReturnedToTheCaller) {
  EXPECT_EQ(patchedCall(leavePcAlone), SlotRun::Returned);
  EXPECT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(ctx.pc, kCaller);
  EXPECT_EQ(word(kPatched), 7u);
}

TEST_F(SlotCall, AnUnwindThroughTheCallStillRestores) {
  EXPECT_THROW(patchedCall(yieldToScheduler), EeDispatcherTransfer);
  EXPECT_EQ(word(kPatched), 7u);
}

TEST_F(SlotCall, ALostPcOrAStopEndsTheRunAndStillRestores) {
  EXPECT_EQ(patchedCall(loseThePc), SlotRun::Abandoned);
  EXPECT_EQ(word(kPatched), 7u);
  runtime.requestStop();
  EXPECT_EQ(patchedCall(leaveForResume), SlotRun::Stopped);
  EXPECT_EQ(g_seen.size(), 1u);  // the resumed half did not run
  EXPECT_EQ(word(kPatched), 7u);
}

}  // namespace
}  // namespace velk::game::testing
