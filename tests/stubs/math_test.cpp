// Maths handlers against the host's float library, the integer helpers and
// rand() & 0x7FFF against the host generator.

#include "stub_fixture.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

class MathTest : public StubTest {};

uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

TEST_F(MathTest, UnaryFunctionsMatchTheHost) {
  struct Case {
    GuestFunction handler;
    float (*oracle)(float);
    const char* name;
  };
  const Case cases[] = {
      {ps2_stubs::sin, [](float x) { return std::sin(x); }, "sin"},
      {ps2_stubs::cos, [](float x) { return std::cos(x); }, "cos"},
      {ps2_stubs::tan, [](float x) { return std::tan(x); }, "tan"},
      {ps2_stubs::exp, [](float x) { return std::exp(x); }, "exp"},
      {ps2_stubs::log, [](float x) { return std::log(x); }, "log"},
      {ps2_stubs::log10, [](float x) { return std::log10(x); }, "log10"},
      {ps2_stubs::floor, [](float x) { return std::floor(x); }, "floor"},
      {ps2_stubs::ceil, [](float x) { return std::ceil(x); }, "ceil"},
      {ps2_stubs::sqrt, [](float x) { return std::sqrt(x); }, "sqrt"},
      {ps2_stubs::fabs, [](float x) { return std::fabs(x); }, "fabs"},
      {ps2_stubs::atan, [](float x) { return std::atan(x); }, "atan"},
  };
  for (const Case& c : cases) {
    for (float x : {0.5f, 1.75f, -2.25f, 100.0f, 0.0f, -0.0f}) {
      setFloat(12, x);
      setFloat(0, 12345.0f);
      call(c.handler);
      const float expected = c.oracle(x);
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(getFloat(0))) << c.name << " " << x;
      } else {
        EXPECT_EQ(bitsOf(getFloat(0)), bitsOf(expected)) << c.name << " " << x;
      }
    }
  }
}

TEST_F(MathTest, TwoArgumentFunctions) {
  setFloat(12, 1.0f);
  setFloat(14, -2.0f);
  call(ps2_stubs::atan2);
  EXPECT_EQ(getFloat(0), std::atan2(1.0f, -2.0f));
  setFloat(12, 2.0f);
  setFloat(14, 10.0f);
  call(ps2_stubs::pow);
  EXPECT_EQ(getFloat(0), 1024.0f);
  setFloat(12, 0.25f);
  setFloat(13, 0.5f);
  call(ps2_stubs::__kernel_cosf);
  EXPECT_EQ(getFloat(0), std::cos(0.75f));
  args({0});
  call(ps2_stubs::__kernel_sinf);
  EXPECT_EQ(getFloat(0), std::sin(0.25f));  // a0 = 0 ignores f13
  args({1});
  call(ps2_stubs::__kernel_sinf);
  EXPECT_EQ(getFloat(0), std::sin(0.75f));
}

TEST_F(MathTest, AtanChoosesItsRegisterByCallSiteNotByValue) {
  // A real 0.0 in f12 with leftover bits in a0 is still atan(0).
  setFloat(12, 0.0f);
  args({0x3F80'0000});
  call(ps2_stubs::atan);
  EXPECT_EQ(getFloat(0), 0.0f);
  EXPECT_EQ(v0(), 0);
  // The a0 form for call sites that pass the bits in an integer register.
  setFloat(12, 7.0f);
  call(ps2_stubs::atanFromA0);
  EXPECT_EQ(getFloat(0), std::atan(1.0f));
  EXPECT_EQ(v0(), 0x3F49'0FDB);
  EXPECT_EQ(v0High(), 0u);
}

TEST_F(MathTest, ScaleVectorChoosesItsRegisterByCallSite) {
  const float v[4] = {1.0f, -2.0f, 3.5f, 0.25f};
  putBytes(0x1000, v, 16);
  // A real scale of 0.0 with leftover bits in a2 scales by 0.
  setFloat(12, 0.0f);
  args({0x2000, 0x1000, 0x8000'0000});
  call(ps2_stubs::sceVu0ScaleVector);
  float out[4];
  std::memcpy(out, rdram + 0x2000, 16);
  for (float lane : out) EXPECT_EQ(lane, 0.0f);
  setFloat(12, 3.0f);
  call(ps2_stubs::sceVu0ScaleVector);
  std::memcpy(out, rdram + 0x2000, 16);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], v[i] * 3.0f) << i;
  // The a2 form: 0x40000000 is 2.0.
  args({0x2000, 0x1000, 0x4000'0000});
  call(ps2_stubs::sceVu0ScaleVectorFromA2);
  std::memcpy(out, rdram + 0x2000, 16);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], v[i] * 2.0f) << i;
  EXPECT_EQ(v0(), 0);
  // A destination that leaves the scratchpad is not written.
  args({0x7000'3FF8, 0x1000, 0x4000'0000});
  std::memset(runtime.memory.getScratchpad() + 0x3FF8, 0x11, 8);
  call(ps2_stubs::sceVu0ScaleVectorFromA2);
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
