// The units' float and flag rules at their edges: saturation and flush,
// truncation, exact flags, the plain operations, CLIP, the divider and the
// EFU. Expected values are the rules' own (no host IEEE result is taken).

#include "vu_program.h"

#include <velkRuntime/vu/vu_float.h>

#include <gtest/gtest.h>

using namespace vutest;

namespace {

// Checks the unit's float rules by feeding raw 32-bit patterns to the runtime's helpers and
// comparing raw patterns back, so that NaN patterns, denormals and signed zeros stay distinct.
// FMAC cases go through evaluate, which encodes an instruction by name, describes it and executes
// it on local registers. The plain operations take the same path through their own classifier,
// while CLIP, the divider and the EFU are called directly. Every test uses the fixture, so the
// float mode is entered before any helper runs.
constexpr uint32_t kOne = 0x3F800000, kMax = 0x7F7FFFFF, kNegMax = 0xFF7FFFFF;

// Runs with the unit's float mode for the test body.
class VuFloatTest : public ::testing::Test {
 protected:
  // The value vuEnterFloatMode returns must reach vuLeaveFloatMode in TearDown, or the mode would
  // leak into tests that run later in the same process.
  void SetUp() override { saved = vuEnterFloatMode(); }
  void TearDown() override { vuLeaveFloatMode(saved); }
  uint32_t saved = 0;
};

// One FMAC row. Arrays are in x, y, z, w order and a short initialiser leaves the other lanes
// zero; lanes outside dest are not compared.
struct FmacCase {
  const char* name;
  uint8_t dest;
  uint32_t fs[4], ft[4], acc[4];
  uint32_t value[4];  // expected lanes in dest
  uint32_t mac, status, sticky;
  const char* why;
};

// Runs one FMAC instruction on fresh registers: fs goes to vf1, ft to vf2 and acc to the
// accumulator. Callers read the result and its flags from the returned structure, not from vf3,
// which the encoding names as destination.
VuUpperResult evaluate(const char* name, uint8_t dest, const uint32_t fs[4], const uint32_t ft[4],
                       const uint32_t acc[4]) {
  VuVector vf[32] = {};
  VuVector accumulator{};
  for (unsigned l = 0; l < 4; ++l) vf[1].u[l] = fs[l], vf[2].u[l] = ft[l], accumulator.u[l] = acc[l];
  const VuFmacOp op = describeVuFmacOp(up(name, {.dest = dest, .fd = 3, .fs = 1, .ft = 2}));
  VuUpperResult out{};
  executeUpperOp(op, vf, accumulator, kOne, kOne, out);
  return out;
}

TEST_F(VuFloatTest, FmacValuesAndFlags) {
  // The exponent field less 127 gives the power: 0x1C800000 holds 57, so 2^-70. 2^-63 x 2^-63 is
  // 2^-126, the smallest normal 0x00800000, while 2^-63 x 2^-64 is 2^-127 and flushes.
  const uint32_t tiny70 = 0x1C800000;  // 2^-70
  const uint32_t tiny63 = 0x20000000, tiny64 = 0x1F800000;
  // MAC holds four groups of four bits, from the lowest Z, S, U and O, with x as bit 3 of a group
  // and w as bit 0. Status has one bit per group: 1, 2, 4 and 8. In the four-lane ADD, z gives
  // 0x0002, y 0x0040 and w 0x1000, hence 0x1042 and status 0xB. In the truncation rows the small
  // operand is three quarters of the last place of 1.0, so rounding to nearest would give
  // 0x3F800001 instead.
  const FmacCase cases[] = {
      {"ADD", 8, {kMax}, {kMax}, {}, {kMax}, 0x8000, 8, 0, "an exact sum above the largest value overflows"},
      {"ADD", 8, {kOne}, {0x33C00000}, {}, {0x3F800000}, 0, 0, 0, "the sum truncates toward zero"},
      {"ADD", 8, {0xBF800000}, {0xB3C00000}, {}, {0xBF800000}, 0x0080, 2, 0, "a negative sum truncates too"},
      {"ADD", 8, {0x7F800000}, {0}, {}, {kMax}, 0, 0, 0, "0x7F800000 reads as the largest value, no overflow"},
      {"ADD", 8, {0x00000001}, {0x40000000}, {}, {0x40000000}, 0, 0, 0, "a denormal operand is a zero"},
      {"ADD", 8, {0x7FC00000}, {kOne}, {}, {kMax}, 0, 0, 0, "a NaN pattern is the largest value"},
      {"ADD", 8, {kOne}, {0xBF800000}, {}, {0}, 0x0008, 1, 0, "x + (-x) is +0 with Z"},
      {"ADD", 8, {0x80000000}, {0x80000000}, {}, {0x80000000}, 0x0088, 3, 0, "(-0) + (-0) is -0 with Z and S"},
      {"MUL", 8, {tiny70}, {tiny70}, {}, {0}, 0x0808, 5, 0, "a tiny product flushes with Z and U"},
      {"MUL", 8, {tiny63}, {tiny63}, {}, {0x00800000}, 0, 0, 0, "exactly the smallest normal is not tiny"},
      {"MUL", 8, {tiny63}, {tiny64}, {}, {0}, 0x0808, 5, 0, "below the smallest normal flushes"},
      {"MUL", 8, {0}, {0xC0A00000}, {}, {0x80000000}, 0x0088, 3, 0, "0 x -5 is -0 with Z and S"},
      {"MUL", 8, {0x7E8E1BC9 /* 9.45e37 */}, {0x40800000}, {}, {kMax}, 0x8000, 8, 0, "a product overflow"},
      {"SUB", 8, {kOne}, {kOne}, {}, {0}, 0x0008, 1, 0, "1 - 1 in x alone"},
      {"ADD", 0xF, {0x3F000000, 0xBF800000, kOne, 0x7F61B1E6}, {0x3F000000, 0xBF800000, 0xBF800000, 0x7F61B1E6}, {},
       {kOne, 0xC0000000, 0, kMax}, 0x1042, 0xB, 0, "per-lane groups: Z of z, S of y, O of w"},
      {"OPMULA", 1, {}, {}, {}, {0}, 0x0001, 1, 0, "OPMULA's w is +0 with Z"},
  };
  for (const FmacCase& c : cases) {
    const VuUpperResult r = evaluate(c.name, c.dest, c.fs, c.ft, c.acc);
    for (unsigned l = 0; l < 4; ++l) {
      // dest has x as bit 8 and w as bit 1, the reverse of the lane index, so the mask shifts
      // right from 8.
      if (c.dest & (8u >> l)) {
        EXPECT_EQ(r.value.u[l], c.value[l]) << c.why << " lane " << l;
      }
    }
    EXPECT_EQ(r.mac, c.mac) << c.why;
    EXPECT_EQ(r.status, c.status) << c.why;
    // Kept apart from status: these bits reach only the sticky flags, as the next test shows with
    // a nonzero value.
    EXPECT_EQ(r.stickyExtra, c.sticky) << c.why;
  }
}

TEST_F(VuFloatTest, MaddProductOverflowIsStickyOnly) {
  // ACC.x = -3e38 plus 2e38 x 2: the single product saturates, the sum is in
  // range and positive, and only the product's overflow reaches the sticky bits.
  const uint32_t fs[4] = {0x7F1679E5 /* 2e38 */}, ft[4] = {0x40000000}, acc[4] = {0xFF61B1E6};
  const VuUpperResult r = evaluate("MADD", 8, fs, ft, acc);
  EXPECT_EQ(r.mac, 0u);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.stickyExtra, 8u);
  // 2e38 x 2 saturates to about 3.4028e38, and less 3e38 that leaves 4.028e37. An unsaturated
  // product would leave 1e38, far outside the tolerance, which is only a few units in the last
  // place.
  EXPECT_NEAR(asFloat(r.value.u[0]), 4.0282346e37f, 1e31f);
}

// Each row checks lane x alone; one-operand instructions leave b at zero. The FTOI4 and ITOF4 rows
// scale by 16. 16777219 lies halfway between two floats, so truncation gives 16777218 where
// rounding to even would give 16777220.
TEST_F(VuFloatTest, PlainOperations) {
  struct Case {
    const char* name;
    uint32_t a, b, expected;
    const char* why;
  } cases[] = {
      {"MAX", 0, 0x80000000, 0, "MAX(+0, -0) = +0"},
      {"MINI", 0, 0x80000000, 0x80000000, "MINI(+0, -0) = -0"},
      {"MAX", 0xBF800000, 0xC0000000, 0xBF800000, "MAX(-1, -2) = -1"},
      {"MINI", 0xBF800000, 0xC0000000, 0xC0000000, "MINI(-1, -2) = -2"},
      {"MAX", 0x7FC00000, kOne, 0x7FC00000, "MAX keeps a NaN pattern as it is"},
      {"MAX", 0x00000001, 0, 0x00000001, "MAX does not flush a denormal"},
      {"FTOI0", 0x4F32D05E /* 3e9 */, 0, 0x7FFFFFFF, "FTOI0 of 3e9 saturates"},
      {"FTOI0", 0xCF32D05E, 0, 0x80000000, "FTOI0 of -3e9 saturates"},
      {"FTOI0", 0x7F800000, 0, 0x7FFFFFFF, "FTOI0 of 0x7F800000"},
      {"FTOI0", 0xBFC00000, 0, 0xFFFFFFFF, "FTOI0 of -1.5 truncates to -1"},
      {"FTOI4", kOne, 0, 16, "FTOI4 of 1.0"},
      {"ITOF0", 0x80000000, 0, 0xCF000000, "ITOF0 of INT_MIN"},
      {"ITOF0", 0x7FFFFFFF, 0, 0x4EFFFFFF, "ITOF0 of INT_MAX truncates"},
      {"ITOF0", 16777219, 0, 0x4B800001, "ITOF0 of 16777219 gives 16777218"},
      {"ITOF4", 16, 0, kOne, "ITOF4 of 16"},
      {"ABS", 0xFF800000, 0, kMax, "ABS clamps first"},
      {"ABS", 0x80000001, 0, 0, "ABS of a negative denormal"},
  };
  for (const Case& c : cases) {
    VuVector vf[32] = {};
    vf[1].u[0] = c.a;
    vf[2].u[0] = c.b;
    const VuPlainOp op = classifyVuPlainOp(up(c.name, {.dest = 8, .fd = 3, .fs = 1, .ft = 2}));
    // Stops the test if the name is not classified as a plain operation, since evaluating such a
    // descriptor would say nothing about the rule.
    ASSERT_NE(op.cls, kPlainNone) << c.name;
    EXPECT_EQ(evaluateVuPlainOp(op, vf, 0).u[0], c.expected) << c.why;
  }
}

TEST_F(VuFloatTest, ClipJudgement) {
  EXPECT_EQ(vuClipJudge(0x00800000, 0, 0, 0), 1u) << "w = 0: any normal x is outside";
  EXPECT_EQ(vuClipJudge(0x80000000, 0, 0, 0), 0u) << "-0 is inside";
  EXPECT_EQ(vuClipJudge(0x7FC00000, 0, 0, kOne), 1u) << "a NaN pattern is +x";
  EXPECT_EQ(vuClipJudge(0xFFC00000, 0, 0, kOne), 2u);
  // From bit 0 the result holds +x, -x, +y, -y, +z, -z. x equals w and sets nothing because the
  // comparison is strict; y = -2 sets 8 and z = 2 sets 0x10, together 0x18.
  EXPECT_EQ(vuClipJudge(kOne, 0xC0000000, 0x40000000, kOne), 0x18u) << "-y, +z";
}

// Flag 0x10 marks an invalid operation (0/0 or the root of a negative) and 0x20 a division by
// zero. A zero divisor gives the largest magnitude with the signs of both operands combined, so
// 1/-0 is negative. Roots use the operand's magnitude.
TEST_F(VuFloatTest, Divider) {
  struct Case {
    VuDivResult result, expected;
    const char* why;
  } cases[] = {
      {vuDivide(0, 0), {kMax, 0x10}, "0/0"},
      {vuDivide(0xBF800000, 0), {kNegMax, 0x20}, "-1/0"},
      {vuDivide(kOne, 0x80000000), {kNegMax, 0x20}, "1/-0"},
      {vuDivide(kOne, 0x00000001), {kMax, 0x20}, "a denormal divisor is zero"},
      {vuDivide(0x40C00000, 0x40000000), {0x40400000, 0}, "6/2"},
      {vuSquareRoot(0xC0800000), {0x40000000, 0x10}, "sqrt(-4) = 2, invalid"},
      {vuSquareRoot(0x80000000), {0, 0}, "sqrt(-0): no flag"},
      {vuReciprocalRoot(kOne, 0xC0800000), {0x3F000000, 0x10}, "1/sqrt(-4)"},
      {vuReciprocalRoot(0xC0000000, 0), {kNegMax, 0x20}, "-2/sqrt(0)"},
  };
  for (const Case& c : cases) {
    // Only the low 32 bits of the result take part in the comparison.
    EXPECT_EQ(c.result.value & 0xFFFFFFFF, c.expected.value) << c.why;
    EXPECT_EQ(c.result.flags, c.expected.flags) << c.why;
  }
}

TEST_F(VuFloatTest, ElementaryFunctions) {
  VuVector v{};
  v.u[0] = 0x40400000, v.u[1] = 0x40800000;  // (3, 4, 0, 0)
  EXPECT_EQ(vuElementary(VuLowerOp::ELENG, v, 0), 0x40A00000u) << "ELENG (3, 4, 0) = 5";
  EXPECT_EQ(vuElementary(VuLowerOp::ESADD, v, 0), 0x41C80000u) << "ESADD = 25";
  // Set only after the ELENG and ESADD checks: those add the squares of x, y and z, so z = 1 would
  // turn 25 into 26. ESUM adds all four lanes.
  v.u[2] = kOne, v.u[3] = 0x40000000;
  EXPECT_EQ(vuElementary(VuLowerOp::ESUM, v, 0), 0x41200000u) << "ESUM (3, 4, 1, 2) = 10";
  VuVector zero{};
  // Lane x stays +0 and lane y becomes -0; the last argument of vuElementary selects the lane, so
  // one vector serves both ERCPR checks.
  zero.u[1] = 0x80000000;
  EXPECT_EQ(vuElementary(VuLowerOp::ERCPR, zero, 0), 0u) << "ERCPR of +0 is +0";
  EXPECT_EQ(vuElementary(VuLowerOp::ERCPR, zero, 1), 0x80000000u) << "ERCPR of -0 keeps its sign";
  VuVector negative{};
  negative.u[0] = 0xC0800000;
  EXPECT_EQ(vuElementary(VuLowerOp::ERSQRT, negative, 0), 0xC0800000u) << "ERSQRT passes a negative value";
  VuVector four{};
  four.u[0] = 0x40800000;
  EXPECT_EQ(vuElementary(VuLowerOp::ERSQRT, four, 0), 0x3F000000u);
}

}  // namespace
