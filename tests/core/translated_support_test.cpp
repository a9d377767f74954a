// The console FPU's multiplier model (MSUB.S, MSUBA.S) against independent
// oracles: a Booth array built row by row, the exact product of the host's
// integer and double arithmetic, and the cases recorded on the console.
#include <velkRuntime/core/translated_support.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace {

namespace vx = velk::translated;

constexpr uint64_t kHidden = 0x80'0000;
constexpr uint64_t kMask48 = (uint64_t{1} << 48) - 1;

// The multiplier array as a circuit builds it: the hidden bit's row, then one
// row per radix-4 digit of the multiplier's fraction, a negative digit's row
// being the bitwise complement of its multiple (sign-extended to 48 bits),
// plus 1 when `correct` is set. Summed modulo 2^48 like the adder tree.
uint64_t boothArray(uint64_t multiplicand, uint64_t multiplier, bool correct) {
  static constexpr int kDigit[8] = {0, 1, 1, 2, -2, -1, -1, 0};  // bits 2i+1, 2i, 2i-1
  const uint64_t fraction = multiplier & 0x7F'FFFF;
  uint64_t sum = multiplicand << 23;
  for (int i = 0; i < 12; ++i) {
    const uint64_t low = i == 0 ? 0 : (fraction >> (2 * i - 1)) & 1;
    const int digit = kDigit[(((fraction >> (2 * i)) & 3) << 1) | low];
    const uint64_t multiple = multiplicand * static_cast<uint64_t>(digit < 0 ? -digit : digit);
    uint64_t row = multiple;
    if (digit < 0) row = (~multiple & kMask48) + (correct ? 1 : 0);
    sum += row << (2 * i);
  }
  return sum & kMask48;
}

TEST(ConsoleMultiplier, TheCorrectedArrayIsTheExactProduct) {
  // Checks the row-by-row reference itself: with the +1 it multiplies exactly.
  std::mt19937_64 random(7);
  for (int n = 0; n < 200'000; ++n) {
    const uint64_t a = kHidden | (random() & 0x7F'FFFF), b = kHidden | (random() & 0x7F'FFFF);
    ASSERT_EQ(boothArray(a, b, true), a * b) << std::hex << a << " x " << b;
  }
}

TEST(ConsoleMultiplier, MatchesTheUncorrectedArrayForEveryMultiplier) {
  // Every 24-bit multiplier (the shortfall depends on it alone), then random pairs.
  const uint64_t a = 0xA5'C3E1;
  for (uint64_t f = 0; f <= 0x7F'FFFF; ++f) {
    const uint64_t b = kHidden | f;
    if (vx::consoleSignificandProduct(a, b) != boothArray(a, b, false))
      FAIL() << std::hex << a << " x " << b << ": " << vx::consoleSignificandProduct(a, b) << " against "
             << boothArray(a, b, false);
  }
  std::mt19937_64 random(11);
  for (int n = 0; n < 500'000; ++n) {
    const uint64_t x = kHidden | (random() & 0x7F'FFFF), y = kHidden | (random() & 0x7F'FFFF);
    ASSERT_EQ(vx::consoleSignificandProduct(x, y), boothArray(x, y, false)) << std::hex << x << " x " << y;
  }
}

TEST(ConsoleMultiplier, FallsShortOfTheExactProductByLessThanTheCut) {
  // Below the exact product by less than 2^23, never across the normalisation
  // point 2^46; exact for a power-of-two multiplier.
  std::mt19937_64 random(13);
  for (int n = 0; n < 500'000; ++n) {
    const uint64_t a = kHidden | (random() & 0x7F'FFFF);
    const uint64_t b = n % 8 == 0 ? kHidden : kHidden | (random() & 0x7F'FFFF);
    const uint64_t exact = a * b, model = vx::consoleSignificandProduct(a, b);
    ASSERT_LE(model, exact);
    ASSERT_LT(exact - model, uint64_t{1} << 23) << std::hex << a << " x " << b;
    ASSERT_GE(model, uint64_t{1} << 46);
    if (b == kHidden) {
      ASSERT_EQ(model, exact);
    }
  }
}

TEST(ConsoleMultiplier, ProductsAreTheTruncatedExactOneOrOneUnitLow) {
  // Oracle: the host's double product of two floats is exact (48 bits), and
  // its truncation to single precision is a bit operation on it.
  std::mt19937_64 random(17);
  int low = 0;
  for (int n = 0; n < 300'000; ++n) {
    const uint32_t fs = static_cast<uint32_t>(random() & 0x7FFF'FFFF) % 0x3F00'0000 + 0x2080'0000;
    const uint32_t ft = static_cast<uint32_t>(random() & 0x7FFF'FFFF) % 0x3F00'0000 + 0x2080'0000;
    const float a = asFloat(fs), b = asFloat(ft);
    const double exact = static_cast<double>(a) * static_cast<double>(b);
    uint64_t d;
    std::memcpy(&d, &exact, 8);
    const uint32_t exponent = static_cast<uint32_t>(d >> 52) - 1023 + 127;
    ASSERT_TRUE(exponent >= 1 && exponent <= 254);
    const uint32_t truncated = (exponent << 23) | static_cast<uint32_t>((d >> 29) & 0x7F'FFFF);
    const uint32_t model = vx::consoleMul(fs, ft);
    ASSERT_TRUE(model == truncated || model == truncated - 1) << std::hex << fs << " x " << ft << ": " << model;
    low += model != truncated;
  }
  EXPECT_GT(low, 0);  // the shortfall shows in some of them
}

TEST(ConsoleMultiplier, PowersOfTwoAndThePatternsAroundThem) {
  struct Case {
    uint32_t fs, ft, product;
    const char* what;
  };
  const Case cases[] = {
      {0x3F80'0000, 0x7FFF'FFFF, 0x7FFF'FFFE, "1.0 x 0x7FFFFFFF: one low, as on the console"},
      {0x7FFF'FFFF, 0x3F80'0000, 0x7FFF'FFFF, "0x7FFFFFFF x 1.0: a power-of-two multiplier is exact"},
      {0x3F80'0000, 0x3F80'0000, 0x3F80'0000, "1.0 x 1.0"},
      {0xC040'0000, 0x4000'0000, 0xC0C0'0000, "-3.0 x 2.0"},
      {0x4040'0000, 0x4040'0000, 0x4110'0000, "3.0 x 3.0: digit +1 only"},
      {0x3F80'0000, 0x3FE0'0000, 0x3FDF'FFFF, "1.0 x 1.75: digit -2 at 4^10 makes it one low"},
      {0x3FE0'0000, 0x3F80'0000, 0x3FE0'0000, "1.75 x 1.0 is exact"},
      {0x3F80'0000, 0x3FFF'FFFF, 0x3FFF'FFFE, "1.0 x 1.9999999"},
      {0x3FC0'0000, 0x3FFF'FFFF, 0x403F'FFFF, "1.5 x 1.9999999: the shortfall of 1 stays below the cut"},
      {0x0080'0000, 0x3F00'0000, 0x0000'0000, "below the smallest normal: zero"},
      {0x8000'0001, 0x7F80'0000, 0x8000'0000, "a denormal counts as zero, with the sign"},
  };
  for (const Case& c : cases) EXPECT_EQ(vx::consoleMul(c.fs, c.ft), c.product) << c.what;
}

TEST(ConsoleMultiplier, MultiplySubtractAsRecordedOnTheConsole) {
  struct Case {
    uint32_t fs, ft, result;
  };
  const Case cases[] = {
      {0x7FFF'FFFF, 0x7FFF'FFFF, 0xFFFF'FFFF},
      {0x3F80'0000, 0x7FFF'FFFF, 0xFFFF'FFFE},
      {0xFF80'0000, 0x7F80'0000, 0x7FFF'FFFF},
      {0x0000'0000, 0x7F80'0000, 0x0000'0000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vx::fpuMsub(0.0f, c.fs, c.ft), c.result) << std::hex << "0 - " << c.fs << " x " << c.ft;
  // And with an accumulator: 10 - 2 x 3 = 4.
  EXPECT_EQ(vx::fpuMsub(10.0f, asBits(2.0f), asBits(3.0f)), asBits(4.0f));
}

}  // namespace
