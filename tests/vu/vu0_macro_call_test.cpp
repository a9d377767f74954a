// The VU0 call of macro mode: what moves from the EE context into VU0 and
// back, and the start addresses that do not run.

#include "vu_program.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>
#include <velkRuntime/core/r5900_context.h>
#include <velkRuntime/vu/vu_state.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace vutest;

namespace {

// Runs short programs on VU0 through the macro-mode call and checks what the EE context holds
// afterwards. Tests fill ctx, call() writes the program to micro memory and starts it, and
// results, flags and status are read back from ctx. Programs written earlier in a test stay in
// micro memory, which the wrap-around case relies on.
class Vu0MacroCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory.initialize());
    std::memset(&ctx, 0, sizeof ctx);
  }
  void call(const VuProgram& program, uint32_t at, uint32_t start) {
    program.writeTo(memory, 0, at);
    runVu0Microprogram(vu0, ctx, memory, nullptr, start);
  }
  PS2Memory memory;
  VuState vu0{0};
  R5900Context ctx;
};

TEST_F(Vu0MacroCallTest, RegistersMoveInAndBack) {
  // R keeps 23 bits: 0x12345678 & 0x7FFFFF = 0x345678, and with 0x3F800000 that makes 0x3FB45678.
  ctx.vuR[0] = asFloat(0x12345678);
  ctx.vi[3] = static_cast<int16_t>(0xFFFF);
  ctx.vf[0].u32[0] = 0x1234;  // whatever the context held
  ctx.vi[0] = 77;
  ctx.vuVpuStat = 0xAB07;
  ctx.vuItop = 0x155;
  VuProgram p;
  p.lower(lo("RGET", {.dest = 0xF, .ft = 1}))
      .lower(lo("IADD", {.id = 4, .is = 3, .it = 0}))   // -1 + 0
      .lower(lo("MFIR", {.dest = 0xF, .ft = 2, .is = 0}))
      .lower(lo("XITOP", {.it = 6}))
      .end();
  call(p, 0, 0);
  EXPECT_EQ(ctx.vf[1].u32[0], 0x3FB45678u) << "R enters with 1.0's exponent";
  for (float lane : ctx.vuR) EXPECT_EQ(asBits(lane), 0x3FB45678u);
  EXPECT_EQ(static_cast<uint16_t>(ctx.vi[3]), 0xFFFF) << "vi3 entered as -1 and came back";
  EXPECT_EQ(ctx.vi[4], -1);
  EXPECT_EQ(ctx.vf[2].u32[0], 0u) << "vi0 was forced to 0";
  EXPECT_EQ(ctx.vi[0], 0);
  EXPECT_EQ(ctx.vf[0].u32[0], 0u);
  EXPECT_EQ(asBits(ctx.vf[0].f32[3]), 0x3F800000u);
  EXPECT_EQ(ctx.vi[6], 0x155);
  EXPECT_EQ(ctx.vuVpuStat, 0xAB00u) << "VU1's bits stay, the stop bits are clear";
  // Four pairs and the two of end() are 8 bytes each, so the counter stops at 48.
  EXPECT_EQ(ctx.vuTpc, 6u * 8);
  EXPECT_EQ(ctx.vuTpcCopy, 6u * 8);
}

TEST_F(Vu0MacroCallTest, StartAddresses) {
  VuProgram last;
  last.lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 9}));
  VuProgram first;
  first.end();
  // Must be in place before the call: the pair at 0xFF8 does not end the program, so execution
  // carries on at 0.
  first.writeTo(memory, 0, 0);
  call(last, 0xFF8, 0xFFD);
  EXPECT_EQ(ctx.vi[1], 9) << "0xFFD runs from 0xFF8, then wraps to 0";

  ctx.vi[1] = 0;
  ctx.vuMacFlag = 5;
  ctx.vuQ = 3.0f;
  // The first address past VU0's 4 KiB of micro memory. Nothing executes, yet flags, Q and R in
  // the context still take their starting values.
  runVu0Microprogram(vu0, ctx, memory, nullptr, 0x1000);
  EXPECT_EQ(ctx.vi[1], 0) << "0x1000 does not run";
  EXPECT_EQ(ctx.vuMacFlag, 0u);
  EXPECT_EQ(ctx.vuQ, 1.0f);
  EXPECT_EQ(asBits(ctx.vuR[2]), 0x3F800000u);
}

TEST_F(Vu0MacroCallTest, TheDBitStopIsReportedInVpuStat) {
  ctx.vuFbrst = 1u << 2;  // D-bit stops of VU0
  VuProgram p;
  // With the stop enabled, the run halts before the IADDIU, so vi1 stays 0.
  p.lower(kLowerNop, kVuBitD).lower(lo("IADDIU", {.is = 0, .it = 1, .imm = 1})).end();
  call(p, 0, 0);
  EXPECT_EQ(ctx.vi[1], 0);
  EXPECT_EQ(ctx.vuVpuStat & 0xFF, 2u);
}

TEST_F(Vu0MacroCallTest, TheBudgetEndsALongProgram) {
  VuProgram spin;
  // The offset counts from the delay slot: 8 - 8 = 0, so the branch targets itself and only the
  // budget stops it.
  spin.lower(lo("B", {.imm = -1})).lower(kLowerNop);
  call(spin, 0, 0);
  EXPECT_EQ(vu0.cycle, 4096u);
}

}  // namespace
