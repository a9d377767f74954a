// Maths handlers against a table of correctly rounded results, the call-form
// routing of atan and sceVu0ScaleVector, the integer helpers, and rand() &
// 0x7FFF against the host generator (the library's own contract).

#include "stub_fixture.h"

#include <velkRuntime/core/float_bits.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

class MathTest : public StubTest {};

// Expected results are the correctly rounded single-precision values of the
// exact functions at these inputs (computed with 60-digit arithmetic and
// rounded once). sqrt, floor, ceil and fabs are exact operations; the
// transcendental functions of a C library are faithful rather than correctly
// rounded, so they may be one unit in the last place away.
constexpr uint32_t kNan = 0xFFFF'FFFF;
constexpr uint32_t kInputs[6] = {0x3F00'0000, 0x3FE0'0000, 0xC010'0000, 0x42C8'0000, 0x3B44'9BA6, 0x4120'0000};
// 0.5, 1.75, -2.25, 100, 0.003 (its nearest float), 10

uint32_t ulpDistance(uint32_t a, uint32_t b) {
  // Distance on the ordered line of float bit patterns.
  const auto ordered = [](uint32_t bits) {
    return (bits & 0x8000'0000u) ? static_cast<int64_t>(0x8000'0000u) - (bits & 0x7FFF'FFFF)
                                 : static_cast<int64_t>(bits) + 0x8000'0000;
  };
  const int64_t d = ordered(a) - ordered(b);
  return static_cast<uint32_t>(d < 0 ? -d : d);
}

void expectRounded(uint32_t got, uint32_t expected, uint32_t ulps, const std::string& what) {
  if (expected == kNan) {
    EXPECT_TRUE(std::isnan(asFloat(got))) << what;
    return;
  }
  EXPECT_LE(ulpDistance(got, expected), ulps) << what << std::hex << " got 0x" << got << " expected 0x" << expected;
}

TEST_F(MathTest, UnaryFunctionsGiveTheCorrectlyRoundedValues) {
  struct Case {
    GuestFunction handler;
    const char* name;
    uint32_t ulps;
    uint32_t expected[6];
  };
  // clang-format off
  const Case cases[] = {
      {ps2_stubs::sin, "sin", 1, {0x3EF57744, 0x3F7BE681, 0xBF472FCE, 0xBF01A12E, 0x3B449B93, 0xBF0B44F8}},
      {ps2_stubs::cos, "cos", 1, {0x3F60A940, 0xBE368622, 0xBF20CFFD, 0x3F5CC0EE, 0x3F7FFFB5, 0xBF56CD64}},
      {ps2_stubs::tan, "tan", 1, {0x3F0BDA7B, 0xC0B0A6F4, 0x3F9E8B5A, 0xBF1653A7, 0x3B449BCD, 0x3F25FAFA}},
      {ps2_stubs::exp, "exp", 1, {0x3FD3094C, 0x40B825B5, 0x3DD7DB8C, 0x7F800000, 0x3F806274, 0x46AC14EE}},
      {ps2_stubs::log, "log", 1, {0xBF317218, 0x3F0F42FB, kNan, 0x40935D8E, 0xC0B9E480, 0x40135D8E}},
      {ps2_stubs::log10, "log10", 1, {0xBE9A209B, 0x3E78DEF7, kNan, 0x40000000, 0xC02176D8, 0x3F800000}},
      {ps2_stubs::atan, "atan", 1, {0x3EED6338, 0x3F869C79, 0xBF93877B, 0x3FC7C82F, 0x3B449B7F, 0x3FBC4DE9}},
      {ps2_stubs::sqrt, "sqrt", 0, {0x3F3504F3, 0x3FA953FD, kNan, 0x41200000, 0x3D6058E0, 0x404A62C2}},
      // floor, ceil and fabs of 0.5, 1.75, -2.25, 100, 0.003, 10
      {ps2_stubs::floor, "floor", 0, {0x00000000, 0x3F800000, 0xC0400000, 0x42C80000, 0x00000000, 0x41200000}},
      {ps2_stubs::ceil, "ceil", 0, {0x3F800000, 0x40000000, 0xC0000000, 0x42C80000, 0x3F800000, 0x41200000}},
      {ps2_stubs::fabs, "fabs", 0, {0x3F000000, 0x3FE00000, 0x40100000, 0x42C80000, 0x3B449BA6, 0x41200000}},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (int i = 0; i < 6; ++i) {
      ctx.fpr[12] = kInputs[i];
      setFloat(0, 12345.0f);
      call(c.handler);
      expectRounded(ctx.fpr[0], c.expected[i], c.ulps, std::string(c.name) + " of input " + std::to_string(i));
    }
  }
  // Signed zeros come through as themselves where the function keeps them.
  for (GuestFunction handler : {ps2_stubs::sin, ps2_stubs::tan, ps2_stubs::atan, ps2_stubs::sqrt, ps2_stubs::floor}) {
    ctx.fpr[12] = 0x8000'0000;
    call(handler);
    EXPECT_EQ(ctx.fpr[0], 0x8000'0000u);
  }
  ctx.fpr[12] = 0x8000'0000;
  call(ps2_stubs::fabs);
  EXPECT_EQ(ctx.fpr[0], 0u);
}

TEST_F(MathTest, TwoArgumentFunctionsGiveTheCorrectlyRoundedValues) {
  struct Case {
    GuestFunction handler;
    uint32_t f12, f14, expected;
  };
  // clang-format off
  const Case cases[] = {
      {ps2_stubs::atan2, 0x3F800000, 0xC0000000, 0x402B6374},  // atan2(1, -2): f12 the ordinate
      {ps2_stubs::atan2, 0xBF000000, 0x3E800000, 0xBF8DB70D},  // atan2(-0.5, 0.25)
      {ps2_stubs::atan2, 0x40400000, 0x40800000, 0x3F24BC7D},  // atan2(3, 4)
      {ps2_stubs::pow, 0x40000000, 0x41200000, 0x44800000},    // 2^10
      {ps2_stubs::pow, 0x3FC00000, 0x40200000, 0x40305CFF},    // 1.5^2.5
      {ps2_stubs::pow, 0x41200000, 0xC0400000, 0x3A83126F},    // 10^-3
      {ps2_stubs::pow, 0x3F333333, 0x3E99999A, 0x3F6605A2},    // 0.7^0.3
  };
  // clang-format on
  for (const Case& c : cases) {
    ctx.fpr[12] = c.f12;
    ctx.fpr[14] = c.f14;
    ctx.fpr[13] = 0x7FC0'0000;  // a NaN where no argument belongs
    call(c.handler);
    expectRounded(ctx.fpr[0], c.expected, 1, std::to_string(c.f12) + " " + std::to_string(c.f14));
  }
  // The kernels of the float trigonometry: cos(f12 + f13); sin(f12 + f13)
  // when a0 is set, sin(f12) when it is 0.
  struct KernelCase {
    uint32_t f12, f13, cosSum, sinSum, sinFirst;
  };
  const KernelCase kernels[] = {
      {0x3E800000, 0x3F000000, 0x3F3B4FF6, 0x3F2E7FE1, 0x3E7D5777},  // 0.25, 0.5
      {0x3F800000, 0xBE000000, 0x3F24185F, 0x3F447DBB, 0x3F576AA4},  // 1, -0.125
  };
  for (const KernelCase& k : kernels) {
    ctx.fpr[12] = k.f12;
    ctx.fpr[13] = k.f13;
    call(ps2_stubs::__kernel_cosf);
    expectRounded(ctx.fpr[0], k.cosSum, 1, "__kernel_cosf");
    args({1});
    call(ps2_stubs::__kernel_sinf);
    expectRounded(ctx.fpr[0], k.sinSum, 1, "__kernel_sinf, a0 1");
    args({0});
    call(ps2_stubs::__kernel_sinf);
    expectRounded(ctx.fpr[0], k.sinFirst, 1, "__kernel_sinf, a0 0");
  }
}

// Call sites in guest RAM: the handler reads the caller's code before the
// call (its return address in ra) to learn which register holds the float.
class CallFormTest : public MathTest {
 protected:
  static constexpr uint32_t kSite = 0x1'0000;
  static constexpr uint32_t kJal = 0x0C00'0800;  // jal 0x2000
  // Writes the words from kSite on (the call among them) and sets ra to the
  // word after the call's delay slot.
  void site(const std::vector<uint32_t>& words) {
    uint32_t at = kSite;
    for (uint32_t word : words) {
      putWord(at, word);
      if (word == kJal) ctx.gpr[kRegRa].u64[0] = at + 8;
      at += 4;
    }
  }
};

TEST_F(CallFormTest, AtanReadsTheRegisterTheCallSetUp) {
  constexpr uint32_t kNop = 0;
  constexpr uint32_t kLuiA0One = 0x3C04'3F80;   // lui a0, 0x3f80 (1.0)
  constexpr uint32_t kMfc1A0F0 = 0x4404'0000;   // mfc1 a0, $f0
  constexpr uint32_t kMtc1T0F12 = 0x4488'6000;  // mtc1 t0, $f12
  constexpr uint32_t kMovSF12F2 = 0x4600'1306;  // mov.s $f12, $f2
  constexpr uint32_t kLwc1F12 = 0xC4AC'0000;    // lwc1 $f12, 0(a1)
  constexpr uint32_t kAddiuA0 = 0x2484'0004;    // addiu a0, a0, 4
  constexpr uint32_t kBeqz = 0x1060'0003;       // beqz v1, +3
  constexpr uint32_t kOneBits = 0x3F80'0000, kAtanOne = 0x3F49'0FDB;
  struct Case {
    const char* name;
    std::vector<uint32_t> code;
    uint32_t f12, a0, expected;
  };
  // clang-format off
  const Case cases[] = {
      // The float in f12 (0.0) although a0 holds 1.0's bits: atan(0).
      {"mtc1 in the delay slot", {kLuiA0One, kJal, kMtc1T0F12}, 0, kOneBits, 0},
      {"mov.s before the call", {kMovSF12F2, kNop, kJal, kNop}, 0, kOneBits, 0},
      {"lwc1 after an a0 write", {kLuiA0One, kLwc1F12, kJal, kNop}, 0, kOneBits, 0},
      // The bits in a0: the value in f12 is leftover.
      {"lui a0", {kLuiA0One, kJal, kNop}, 0x40E0'0000, kOneBits, kAtanOne},
      {"mfc1 in the delay slot", {kMovSF12F2, kJal, kMfc1A0F0}, 0x40E0'0000, kOneBits, kAtanOne},
      {"addiu a0 after mov.s", {kMovSF12F2, kAddiuA0, kJal, kNop}, 0x40E0'0000, kOneBits, kAtanOne},
      // Nothing written in the call's block (a branch ends it): f12.
      {"a0 written before a branch", {kLuiA0One, kBeqz, kNop, kJal, kNop}, 0, kOneBits, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::memset(rdram + kSite, 0, 64);
    site(c.code);
    ctx.fpr[12] = c.f12;
    args({c.a0});
    setV0(0x1234, 0x5678);
    call(ps2_stubs::atan);
    EXPECT_EQ(ctx.fpr[0], c.expected) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(v0()), c.expected) << c.name;
    EXPECT_EQ(v0High(), 0u) << c.name;
  }
  // No call before ra (a tail call, or no return address at all): f12.
  ctx.gpr[kRegRa].u64[0] = 0x3000;
  ctx.fpr[12] = 0;
  args({kOneBits});
  call(ps2_stubs::atan);
  EXPECT_EQ(ctx.fpr[0], 0u);
}

TEST_F(CallFormTest, ScaleVectorReadsTheRegisterTheCallSetUp) {
  constexpr uint32_t kLuiA2Two = 0x3C06'4000;   // lui a2, 0x4000 (2.0)
  constexpr uint32_t kMtc1T0F12 = 0x4488'6000;  // mtc1 t0, $f12
  const float v[4] = {1.0f, -2.0f, 3.5f, 0.25f};
  putBytes(0x1000, v, 16);
  float out[4];
  // f12 form: a real scale of 0.0 with leftover bits in a2 scales by 0.
  site({kLuiA2Two, kJal, kMtc1T0F12});
  setFloat(12, 0.0f);
  args({0x2000, 0x1000, 0x4000'0000});
  call(ps2_stubs::sceVu0ScaleVector);
  std::memcpy(out, rdram + 0x2000, 16);
  for (float lane : out) EXPECT_EQ(lane, 0.0f);
  // a2 form: the bits 0x40000000 are 2.0, whatever f12 holds.
  site({kMtc1T0F12, kJal, kLuiA2Two});
  setFloat(12, 5.0f);
  call(ps2_stubs::sceVu0ScaleVector);
  std::memcpy(out, rdram + 0x2000, 16);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], v[i] * 2.0f) << i;
  EXPECT_EQ(v0(), 0);
  // A destination that leaves the scratchpad is not written.
  args({0x7000'3FF8, 0x1000, 0x4000'0000});
  std::memset(runtime.memory.getScratchpad() + 0x3FF8, 0x11, 8);
  call(ps2_stubs::sceVu0ScaleVector);
  EXPECT_EQ(runtime.memory.getScratchpad()[0x3FF8], 0x11);
}

TEST_F(MathTest, RemPio2fOneReductionStep) {
  setFloat(12, 3.0f);
  args({0x1000});
  call(ps2_stubs::__ieee754_rem_pio2f);
  EXPECT_EQ(v0(), 2);
  float y[2];
  std::memcpy(y, rdram + 0x1000, 8);
  EXPECT_EQ(y[0], 3.0f - 2.0f * 1.5707964f);
  EXPECT_EQ(y[1], 0.0f);
  setFloat(12, -4.0f);
  args({0x4000'0000});  // no result store outside guest memory
  call(ps2_stubs::__ieee754_rem_pio2f);
  EXPECT_EQ(v0(), static_cast<int32_t>(std::nearbyint(-4.0f * 0.63661975f)));
}

TEST_F(MathTest, IntegerHelpers) {
  struct AbsCase {
    uint32_t in;
    int64_t out;
  };
  for (AbsCase c : {AbsCase{0x8000'0000, 0x7FFF'FFFF}, AbsCase{0xFFFF'FFFF, 1}, AbsCase{5, 5}, AbsCase{0, 0}}) {
    args({c.in});
    call(ps2_stubs::abs);
    EXPECT_EQ(v0(), c.out) << c.in;
  }
  struct DivCase {
    int64_t a, b, q;
  };
  const int64_t smallest = std::numeric_limits<int64_t>::min();
  for (DivCase c : {DivCase{7, -2, -3}, DivCase{-0x1'0000'0001LL, 1, -0x1'0000'0001LL}, DivCase{9, 0, 0},
                    DivCase{smallest, -1, smallest}}) {
    ctx.gpr[kRegA0].s64[0] = c.a;
    ctx.gpr[kRegA1].s64[0] = c.b;
    call(ps2_stubs::__divdi3);
    EXPECT_EQ(v0(), c.q) << c.a << "/" << c.b;
    EXPECT_EQ(ctx.gpr[kRegV1].u64[0], static_cast<uint64_t>(c.q) >> 32);
    EXPECT_EQ(v0High(), 0u);
  }
}

TEST_F(MathTest, RandIsTheHostGeneratorCutTo15Bits) {
  args({1234});
  call(ps2_stubs::srand);
  EXPECT_EQ(v0(), 0);
  std::vector<int64_t> guest;
  for (int i = 0; i < 200; ++i) {
    call(ps2_stubs::rand);
    guest.push_back(v0());
  }
  std::srand(1234);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(guest[static_cast<size_t>(i)], std::rand() & 0x7FFF) << i;
    EXPECT_LE(guest[static_cast<size_t>(i)], 32767);
  }
}

}  // namespace
