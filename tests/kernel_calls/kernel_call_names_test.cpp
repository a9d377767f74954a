// The kernel calls bound by library name: each returns to ra, and one that
// blocks resumes its caller there.
#include <gtest/gtest.h>

#include "calls_harness.h"
#include "core/handler_names.h"

using namespace calls_test;

namespace {

TEST(KernelCallNames, EveryBindingFindsItsRow) {
  Harness h;
  h.reset(program({stop()}));
  EXPECT_EQ(ps2_syscalls::installKernelCallHandlers(), 90u);  // every binding of the list
}

TEST(KernelCallNames, ANameCallReturnsToRa) {
  Harness h;
  h.reset(program({stop()}));
  ps2_syscalls::installKernelCallHandlers();
  struct Case {
    const char* name;
    std::vector<Arg> args;
    int32_t expected;
  };
  // Word 1 is the maximum (3) and word 2 the initial count (1). That single unit decides both
  // PollSema rows: the first takes it and returns the id 1, the second finds 0 and returns -419.
  // The rows share one kernel, so CreateSema has to stay ahead of them.
  h.storeWords(kData, {0, 3, 1, 0, 0, 0});
  const Case cases[] = {
      {"InitThread", {}, 1},
      {"GetMemorySize", {}, 0x200'0000},
      {"CreateSema", {kData}, 1},
      {"PollSema", {1}, 1},
      {"PollSema", {1}, -419},
      {"SetGsCrt", {0, 2, 0}, 0},
      {"QueryBootMode", {4}, 0x1F3'0020},
      {"InitAlarm", {}, 0},
      {"AddIntcHandler2", {2, kStepBase, 0, 0}, 1},
      {"iReferThreadStatus", {1, kData + 2}, -1},
  };
  for (const Case& c : cases) {
    const auto handler = resolveStubHandler(c.name);
    ASSERT_TRUE(handler.has_value()) << c.name;
    R5900Context ctx = eeFreshContext();
    ctx.pc = 0x20'0000;
    // ra differs from the starting pc, so the pc check below passes only if the handler itself
    // moved pc to ra.
    ctx.gpr[kRegRa].u64[0] = 0x20'1234;
    setArgs(&ctx, c.args);
    ::testing::internal::CaptureStdout();
    (*handler)(h.ram, &ctx, &h.runtime);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(v0(&ctx), c.expected) << c.name;
    EXPECT_EQ(ctx.pc, 0x20'1234u) << c.name;
  }
}

TEST(KernelCallNames, ABlockingNameCallResumesAtRa) {
  Harness h;
  ps2_syscalls::installKernelCallHandlers();
  const uint32_t after =
      program({act([](R5900Context* ctx) { note("resumed v0=" + std::to_string(v0(ctx))); }), stop()});
  const uint32_t waker = program({sc("wake", kWakeupThread, {1})});
  const uint32_t driver = program({
      createThread("t", waker, 10),
      sc("start", kStartThread, {V("t"), 0}),
      act([after](R5900Context* ctx) {
        // SleepThread blocks the driver and lets the priority 10 waker run. WakeupThread readies
        // thread 1, which outranks the waker, so the driver goes on at `after` with v0 = 0 and
        // stops the run before "wake" is logged. Resuming behind this step would log "never"
        // instead.
        ctx->gpr[kRegRa].u64[0] = after;
        (*resolveStubHandler("SleepThread"))(current()->ram, ctx, &current()->runtime);
      }),
      say("never"),
  });
  h.reset(driver);
  ASSERT_TRUE(h.run());
  const std::vector<std::string> expected = {"t=2", "start=0", "resumed v0=0"};
  EXPECT_EQ(eventLog(), expected);
}

TEST(VSyncWords, WrittenThroughTheRecordRuleTheScratchpadIncluded) {
  Harness h;
  h.reset(program({stop()}));
  // The count needs more than 32 bits, so writing just its low word would fail the 64-bit
  // comparison.
  h.kernel.vblankCount = 0x1'2345'6789ull;
  h.kernel.vsyncFlagAddress = 0x7000'0010;
  h.kernel.vsyncCountAddress = 0x7000'0018;
  eeWriteVSyncWords(h.kernel);
  uint32_t flag;
  uint64_t count;
  std::memcpy(&flag, h.runtime.memory.getScratchpad() + 0x10, 4);
  std::memcpy(&count, h.runtime.memory.getScratchpad() + 0x18, 8);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(count, 0x1'2345'6789ull);
  h.kernel.vsyncFlagAddress = 0x8000'0000u + kData;
  // Eight bytes from here would end at 0x0400'0004, past the end of guest memory at 0x0400'0000.
  // The marker 0xAB must survive while the flag is still written.
  h.kernel.vsyncCountAddress = 0x03FF'FFFC;  // does not fit: not written
  h.store32(0x03FF'FFFC, 0xAB);
  eeWriteVSyncWords(h.kernel);
  EXPECT_EQ(h.load32(kData), 1u);
  EXPECT_EQ(h.load32(0x03FF'FFFC), 0xABu);
}

}  // namespace
