// The DMA library's send trace, written for the first 64 sends of the
// process: one test in a process of its own, so that it sees every send.
// Run again in the same process (--gtest_repeat) it finds the sends traced
// before it, and only the ones left of the 64 may be traced.

#include "stub_fixture.h"
#include "../support/text_count.h"

namespace {

constexpr uint32_t kGif = 0x1000'A000;

class DmaTraceTest : public StubTest {};

TEST_F(DmaTraceTest, TheFirst64SendsOfTheProcessAreTraced) {
  constexpr uint32_t kTraceLimit = 64;
  const uint32_t before = ps2_stubs::dmaSendsTraced();
  ASSERT_LE(before, kTraceLimit);
  ASSERT_TRUE(runtime.syncCoreSubsystems());
  testing::internal::CaptureStdout();
  // Normal mode: up to 0xFFFF the size counts quadwords, above it bytes (the
  // source is zeros, nothing for the GS to do).
  for (uint32_t size : {0x100u, 0x10000u, 0x20'0000u}) {
    args({2, 0x10'0000, size});
    call(ps2_stubs::sceDmaSendN);
    EXPECT_EQ(v0(), 0);
  }
  // Chain mode from an END tag; only the 0xF000'0000 form names the
  // scratchpad, an address in the 0x7000'0000 window is masked like others.
  putWord(0x2000, 0x7000'0000);
  args({kGif, 0x2000});
  call(ps2_stubs::sceDmaSend);
  args({kGif, 0xF000'0100});
  call(ps2_stubs::sceDmaSend);
  args({kGif, 0x7000'2000});
  call(ps2_stubs::sceDmaSend);
  for (int i = 6; i < 70; ++i) {
    args({kGif, 0x2000});
    call(ps2_stubs::sceDmaSend);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // 70 sends, of which the process traces those that fall in its first 64.
  EXPECT_EQ(test_support::occurrences(out, "[sceDmaSend] "), kTraceLimit - before);
  EXPECT_EQ(ps2_stubs::dmaSendsTraced(), kTraceLimit);
  if (before > 0) return;  // the lines below belong to the process's first sends
  EXPECT_NE(out.find("[sceDmaSend] ch=0x1000a000 madr=0x100000 qwc=0x100 tadr=0x100000 chcr=0x181\n"),
            std::string::npos)
      << out.substr(0, 2000);
  EXPECT_NE(out.find("qwc=0x1000 tadr=0x100000 chcr=0x181\n"), std::string::npos);
  EXPECT_NE(out.find("qwc=0xffff tadr=0x100000 chcr=0x181\n"), std::string::npos);
  EXPECT_NE(out.find("[sceDmaSend] ch=0x1000a000 madr=0x0 qwc=0x0 tadr=0x2000 chcr=0x185\n"
                     "[sceDmaSend:head] ch=0x1000a000 tagQwc=0x0 id=0x7 irq=0x0 addr=0x0 w2=0x0 w3=0x0\n"),
            std::string::npos);
  EXPECT_NE(out.find("tadr=0x70000100 chcr=0x185\n"), std::string::npos);
  EXPECT_NE(out.find("tadr=0x10002000 chcr=0x185\n"), std::string::npos);
}

}  // namespace
