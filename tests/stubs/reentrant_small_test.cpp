// The reentrant C library, the returners and the small stubs.

#include "stub_fixture.h"

#include <velkRuntime/core/runtime_log.h>

namespace {

// Loads argument words into the guest registers, calls one stub handler and checks what it leaves
// in v0, its upper half, pc or guest memory. In the calls ending in _r the first word is a filler
// and the real arguments start at the second.
class ReentrantSmallTest : public StubTest {};

TEST_F(ReentrantSmallTest, ReentrantHeap) {
  args({0xDEAD, 0});
  call(ps2_stubs::malloc_r);
  EXPECT_EQ(v0(), 0);
  args({0xDEAD, 64, 0x40});
  call(ps2_stubs::memalign_r);
  EXPECT_EQ(v0() % 64, 0);
  EXPECT_NE(v0(), 0);
  // 24 is no power of two; the result is held just to a multiple of 16.
  args({0xDEAD, 24, 0x20});
  call(ps2_stubs::memalign_r);
  EXPECT_EQ(v0() % 16, 0);
  args({0xDEAD, 0, 32});
  call(ps2_stubs::realloc_r);
  const uint32_t block = static_cast<uint32_t>(v0());
  EXPECT_NE(block, 0u);
  args({0xDEAD, block, 0});
  call(ps2_stubs::realloc_r);
  EXPECT_EQ(v0(), 0);
  args({0xDEAD, 4, 8});
  call(ps2_stubs::calloc_r);
  EXPECT_NE(v0(), 0);
  // free_r must leave both halves of v0 alone, so 3 and 4 have to survive the call.
  setV0(3, 4);
  args({0xDEAD, 0});
  call(ps2_stubs::free_r);
  EXPECT_EQ(v0(), 3);
  EXPECT_EQ(v0High(), 4u);
  call(ps2_stubs::malloc_trim_r);
  EXPECT_EQ(v0(), 0);
}

TEST_F(ReentrantSmallTest, MbtowcTable) {
  putString(0x1000, "A");
  putString(0x1100, "");
  struct Case {
    uint32_t pwc, s;
    int32_t n;
    int64_t result;
    uint32_t stored;
  };
  const Case cases[] = {{0x2000, 0x1000, 1, 1, 65}, {0x2000, 0x1100, 1, 0, 0}, {0x2000, 0x1000, 0, 0, 0xCCCC},
                        {0, 0x1000, 1, 1, 0xCCCC}, {0x2000, 0x4000'0000, 1, -1, 0xCCCC}};
  for (const Case& c : cases) {
    // The marker tells a word that was not written from a stored 0: the empty string stores 0,
    // while a length of 0, a null pwc or an unreadable s leaves 0xCCCC.
    putWord(0x2000, 0xCCCC);
    args({0, c.pwc, c.s, static_cast<uint32_t>(c.n)});
    call(ps2_stubs::mbtowc_r);
    EXPECT_EQ(v0(), c.result) << c.s << " " << c.n;
    EXPECT_EQ(word(0x2000), c.stored) << c.s << " " << c.n;
  }
}

TEST_F(ReentrantSmallTest, PrintfR) {
  // The padded text would be 3000 characters long, but the returned count stops at 2048.
  putString(0x1000, "%3000d");
  args({0, 0x1000, 1});
  call(ps2_stubs::printf_r);
  EXPECT_EQ(v0(), 2048);
  putString(0x1000, "%s!");
  putString(0x1100, "ok");
  args({0, 0x1000, 0x1100});
  call(ps2_stubs::printf_r);
  EXPECT_EQ(v0(), 3);
  testing::internal::CaptureStderr();
  args({0, 0});
  call(ps2_stubs::printf_r);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "printf_r error: Invalid format string address provided: 0x0\n");
  EXPECT_EQ(v0(), -1);
}

TEST_F(ReentrantSmallTest, ReturnersSetPc) {
  ctx.gpr[kRegRa].u64[0] = 0x10'2030;
  args({0xFFFF'FFFF});
  call(ps2_stubs::reta0);
  EXPECT_EQ(static_cast<uint64_t>(v0()), ~0ull);
  EXPECT_EQ(v0High(), 0u);
  EXPECT_EQ(ctx.pc, 0x10'2030u);
  // Cleared so that ret1 has to copy ra into pc itself.
  ctx.pc = 0;
  call(ps2_stubs::ret1);
  EXPECT_EQ(v0(), 1);
  EXPECT_EQ(ctx.pc, 0x10'2030u);
  call(ps2_stubs::ret0);
  EXPECT_EQ(v0(), 0);
}

TEST_F(ReentrantSmallTest, SetImaskTracesEightTimes) {
  testing::internal::CaptureStdout();
  for (int i = 0; i < 9; ++i) {
    setV0(9, 9);
    call(ps2_stubs::builtin_set_imask);
    EXPECT_EQ(v0(), 0);
    EXPECT_EQ(v0High(), 0u);
  }
  std::string expected;
  // The ninth call prints nothing, and the eight traces follow each other without a line break.
  for (int i = 0; i < 8; ++i) expected += "ps2_stub builtin_set_imask";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  EXPECT_EQ(runtimeLogSnapshot().back().text, "ps2_stub builtin_set_imask");
}

TEST_F(ReentrantSmallTest, ExitGetpidAndDeci2Call) {
  setV0(5, 5);
  // Without a runtime there is nothing to stop: v0 still becomes 0 and no stop is requested.
  ps2_stubs::exit(rdram, &ctx, nullptr);
  EXPECT_EQ(v0(), 0);
  EXPECT_FALSE(runtime.isStopRequested());
  call(ps2_stubs::exit);
  EXPECT_TRUE(runtime.isStopRequested());
  call(ps2_stubs::getpid);
  EXPECT_EQ(v0(), 1);
  EXPECT_EQ(v0High(), 0u);
  for (GuestFunction reset : {&ps2_stubs::sceDevVu0Reset, &ps2_stubs::sceDevVif0Reset, &ps2_stubs::sceIDC,
                              &ps2_stubs::sceSDC}) {
    setV0(5, 5);
    call(reset);
    EXPECT_EQ(v0(), 0);
    EXPECT_EQ(v0High(), 0u);
  }
  R5900Context before = ctx;
  setV0(0x1234, 0x5678);
  // Copied again after setV0, because the comparison covers the whole context and would otherwise
  // see the new v0.
  before = ctx;
  call(ps2_stubs::Deci2Call);
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
}

}  // namespace
