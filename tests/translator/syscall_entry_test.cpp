// The SYSCALL entry, the syscall vector mirror in guest RAM and the exit
// handler lists.
#include "core/ps2_runtime.h"
#include "runtime_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Drives the runtime's syscall functions directly and checks what they leave in registers, guest
// RAM and the runtime's own tables. The dispatch tests put a number in v1 or pass it as the
// encoded argument, then read the answer from v0. The override tests compare two records of one
// handler: the lookup table and the words mirrored into RAM. Every test gets a fresh runtime and a
// zeroed context, so no handler or register carries over.
class SyscallEntryTest : public RuntimeTest {
 protected:
  uint32_t word(uint32_t offset) const {
    uint32_t v;
    std::memcpy(&v, rdram + offset, 4);
    return v;
  }
};

TEST_F(SyscallEntryTest, NumberZeroTakesV1AsSigned) {
  // -67 is iSignalSema: taken as unsigned it would be no number at all and be
  // answered 0; taken as signed the kernel refuses the unknown semaphore.
  ctx.gpr[kRegV1].u64[0] = static_cast<uint64_t>(-67);
  ctx.gpr[kRegA0].u64[0] = 12345;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(runtime->executeSyscall(rdram, &ctx, 0));
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("[Syscall TODO]"), std::string::npos) << out;
  // The whole 64-bit register is compared, so the negative answer must be sign-extended past bit
  // 31.
  EXPECT_EQ(static_cast<int64_t>(ctx.gpr[kRegV0].u64[0]), -408);
}

TEST_F(SyscallEntryTest, UnknownNumberIsReportedAndAnsweredZero) {
  ctx.gpr[kRegV1].u64[0] = 0x7F01;
  ctx.gpr[kRegV0].u64[0] = 55;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(runtime->executeSyscall(rdram, &ctx, 0));
  const std::string out = testing::internal::GetCapturedStderr();
  // 0x37 is the 55 set above: the report shows v0 as it was before the answer 0 overwrote it.
  EXPECT_NE(out.find("[Syscall TODO] encoded=0x0 v1=0x7f01 v0=0x37"), std::string::npos) << out;
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0u);
}

TEST_F(SyscallEntryTest, ExplicitNumberWins) {
  ctx.gpr[kRegV1].u64[0] = 4;  // Exit, which would end the run
  ctx.gpr[kRegA1].u64[0] = 0xFFFF'FFFF;
  EXPECT_TRUE(runtime->executeSyscall(rdram, &ctx, 0x3C));  // SetupThread
  EXPECT_FALSE(runtime->isStopRequested());
  // The fixture zeroed v0, so a nonzero value must come from the call.
  EXPECT_NE(ctx.gpr[kRegV0].u64[0], 0u);
}

TEST_F(SyscallEntryTest, DelaySlotSyscallIsRefusedBeforeDispatch) {
  ctx.inDelaySlot = 1;
  // Exit's number, so a dispatch made before the delay slot check would show up as a stop request
  // below.
  ctx.gpr[kRegV1].u64[0] = 4;
  try {
    runtime->executeSyscall(rdram, &ctx, 0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Attempted to execute a syscall inside a branch delay slot! This breaks the atomic basic block "
                 "model and is structurally unsupported by the emulator.");
  }
  EXPECT_FALSE(runtime->isStopRequested());
}

TEST_F(SyscallEntryTest, OverrideIsMirroredIntoTheVector) {
  runtime->setSyscallHandler(rdram, 60, 0x0020'0000);
  // A number's word lies at 0x11F80 + 4 * number: 60 gives 0x11F80 + 0xF0 = 0x12070.
  EXPECT_EQ(word(0x12070), 0x0020'0000u);
  EXPECT_EQ(runtime->patchedSyscallWords.count(0x12070), 1u);
  uint32_t handler = 0;
  EXPECT_TRUE(runtime->findSyscallHandler(60, handler));
  EXPECT_EQ(handler, 0x0020'0000u);
  // Handler 0 removes the override: the word is zeroed, its patched mark dropped and the lookup
  // fails.
  runtime->setSyscallHandler(rdram, 60, 0);
  EXPECT_EQ(word(0x12070), 0u);
  EXPECT_EQ(runtime->patchedSyscallWords.count(0x12070), 0u);
  EXPECT_FALSE(runtime->findSyscallHandler(60, handler));
}

TEST_F(SyscallEntryTest, MirrorRange) {
  struct {
    int32_t number;
    bool mirrored;
    // Only offsets 0 to 0x7FFFC are mirrored: 4 * -18400 cancels the base 0x11F80, and one number
    // lower would fall before RAM.
    uint32_t offset;
  } cases[] = {{-18400, true, 0}, {112671, true, 0x7FFFC}, {-18401, false, 0}, {112672, false, 0}};
  for (const auto& c : cases) {
    // Clears the whole mirrored range, so a word left by the previous case cannot satisfy this
    // one.
    std::memset(rdram, 0, 0x80000);
    runtime->patchedSyscallWords.clear();
    runtime->setSyscallHandler(rdram, c.number, 0x1234'5678);
    if (c.mirrored)
      EXPECT_EQ(word(c.offset), 0x1234'5678u) << c.number;
    else
      EXPECT_TRUE(runtime->patchedSyscallWords.empty()) << c.number;
    uint32_t handler = 0;
    // The lookup holds for numbers outside the mirror too.
    EXPECT_TRUE(runtime->findSyscallHandler(c.number, handler)) << c.number;
  }
}

TEST_F(SyscallEntryTest, RestoreRewritesTheVector) {
  runtime->setSyscallHandler(rdram, 2, 0x0030'0000);
  runtime->restoreSyscallTable(rdram);
  EXPECT_EQ(runtime->patchedSyscallWords, (std::unordered_set<uint32_t>{0x2F0, 0x2F8, 0x11F88}));
  EXPECT_EQ(word(0x2F0), 0x8001u);
  EXPECT_EQ(word(0x2F8), 0x1F80u);
  EXPECT_EQ(word(0x11F88), 0x0030'0000u);
}

TEST_F(SyscallEntryTest, ExitHandlersInRegistrationOrder) {
  runtime->addExitHandler(5, 0x100000, 1);
  runtime->addExitHandler(5, 0x100100, 2);
  const auto list = runtime->takeExitHandlers(5);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].function, 0x100000u);
  EXPECT_EQ(list[1].argument, 2u);
  // Taking the list also empties it, so a handler is handed out once.
  EXPECT_TRUE(runtime->takeExitHandlers(5).empty());
  runtime->addExitHandler(6, 0x100000, 1);
  runtime->clearExitHandlers(6);
  EXPECT_TRUE(runtime->takeExitHandlers(6).empty());
}

}  // namespace
