// The printf engine: arguments from registers, the stack (sp + 16, 4-byte
// words, doubles at an even slot) and a guest va_list (4-byte words, doubles
// 8-aligned), conversions checked against the host's own snprintf.

#include "stub_fixture.h"

#include <cstdio>
#include <vector>

namespace {

using ps2_stubs::formatGuestPrintf;
using ps2_stubs::formatGuestVprintf;
using ps2_stubs::GuestVaCursor;
using ps2_stubs::makeGuestArgCursor;

template <class... T>
std::string hostFormat(const char* format, T... values) {
  char buffer[4096];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

uint32_t low(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return static_cast<uint32_t>(bits);
}
uint32_t high(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return static_cast<uint32_t>(bits >> 32);
}

class PrintfEngineTest : public StubTest {
 protected:
  std::string slots(const char* format, std::initializer_list<uint32_t> words, int32_t firstSlot = 0) {
    args(words);
    auto cursor = makeGuestArgCursor(rdram, &ctx, &runtime, firstSlot);
    std::string out;
    return formatGuestPrintf(out, rdram, format, cursor, {rdram, &runtime});
  }
  std::string vaList(const char* format, uint32_t address) {
    GuestVaCursor cursor{rdram, &runtime, address};
    std::string out;
    return formatGuestVprintf(out, rdram, format, cursor, {rdram, &runtime});
  }
};

TEST_F(PrintfEngineTest, IntegerConversionsMatchTheHost) {
  struct Case {
    const char* format;
    uint32_t value;
    std::string expected;
  };
  const int32_t minus = -1234;
  const Case cases[] = {
      {"%d", static_cast<uint32_t>(minus), hostFormat("%d", minus)},
      {"%+08d", 42, hostFormat("%+08d", 42)},
      {"%-6i|", 42, hostFormat("%-6i|", 42)},
      {"% d", 42, hostFormat("% d", 42)},
      {"%u", 0xFFFF'FFFF, hostFormat("%u", 0xFFFF'FFFFu)},
      {"%x", 0xDEAD'BEEF, hostFormat("%x", 0xDEAD'BEEFu)},
      {"%#X", 0xBEEF, hostFormat("%#X", 0xBEEFu)},
      {"%#o", 8, hostFormat("%#o", 8u)},
      {"%.5d", 17, hostFormat("%.5d", 17)},
      {"%c", 0x141, hostFormat("%c", 0x41)},
      {"%hhd", 300, "300"},  // length codes do not narrow
      {"%hd", 70000, "70000"},
      {"%ld", 5, "5"},
      {"%zu", 9, "9"},
  };
  for (const Case& c : cases) EXPECT_EQ(slots(c.format, {c.value}), c.expected) << c.format;
}

TEST_F(PrintfEngineTest, FloatConversionsTakeTwoSlotsFromAnEvenSlot) {
  const double value = -3.140625;
  // Format in a0, first slot 1: the double is raised to slots 2-3 (a2 low,
  // a3 high) and the int after it comes from t0.
  EXPECT_EQ(slots("%f %d", {0, 0x1111, low(value), high(value), 77}, 1), hostFormat("%f %d", value, 77));
  const char* formats[] = {"%e", "%.3f", "%10.2E", "%g", "%G", "%a", "%-12.4f|", "%+.0f"};
  for (const char* format : formats) EXPECT_EQ(slots(format, {low(value), high(value)}), hostFormat(format, value)) << format;
  EXPECT_EQ(slots("%Lf", {low(value), high(value)}), hostFormat("%Lf", static_cast<long double>(value)));
}

TEST_F(PrintfEngineTest, SixtyFourBitIntegersTakeTwoSlots) {
  const int64_t value = -0x1'2345'6789LL;
  const uint64_t bits = static_cast<uint64_t>(value);
  // First slot 1 is odd: the value is taken from slots 2-3 (a2, a3).
  EXPECT_EQ(slots("%lld", {0, 0xDEAD, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)}, 1),
            hostFormat("%lld", static_cast<long long>(value)));
  EXPECT_EQ(slots("%jx", {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)}),
            hostFormat("%llx", static_cast<unsigned long long>(bits)));
}

TEST_F(PrintfEngineTest, StackSlotsStartAtSpPlus16) {
  const uint32_t sp = ctx.gpr[kRegSp].u32[0];
  putWord(sp, 0xBAD);  // below the argument area: never read
  putWord(sp + 16, 8);
  putWord(sp + 20, 9);
  putWord(sp + 24, 10);
  EXPECT_EQ(slots("%d %d %d %d %d %d %d %d %d %d", {0, 1, 2, 3, 4, 5, 6, 7}, 1), "1 2 3 4 5 6 7 8 9 10");
  // A double in slots 8-9 (already even) from the stack.
  const double value = 2.5;
  putWord(sp + 16, low(value));
  putWord(sp + 20, high(value));
  EXPECT_EQ(slots("%d %d %d %d %d %d %d%f", {0, 1, 2, 3, 4, 5, 6, 7}, 1), "1 2 3 4 5 6 7" + hostFormat("%f", value));
}

TEST_F(PrintfEngineTest, VaListWordsAndAlignedDoubles) {
  const double value = 6.75;
  putWord(0x2000, 5);
  putWord(0x2004, 0xBAD);  // padding before the 8-aligned double
  putWord(0x2008, low(value));
  putWord(0x200C, high(value));
  putWord(0x2010, 0x2100);
  putString(0x2100, "va");
  EXPECT_EQ(vaList("%d %f %s", 0x2000), "5 " + hostFormat("%f", value) + " va");
  // A cursor at 4 modulo 8 reads a double from the next multiple of 8.
  EXPECT_EQ(vaList("%f", 0x2004), hostFormat("%f", value));
}

TEST_F(PrintfEngineTest, DirectiveEdgeCases) {
  putString(0x3000, "hello");
  EXPECT_EQ(slots("%d %s", {0, static_cast<uint32_t>(-5), 0}, 1), "-5 (null)");
  EXPECT_EQ(slots("%5%", {}), "%5%");
  EXPECT_EQ(slots("%%", {}), "%");
  EXPECT_EQ(slots("abc%-", {}), "abc%-");
  EXPECT_EQ(slots("abc%5.", {}), "abc%5.");
  EXPECT_EQ(slots("%*d|", {static_cast<uint32_t>(-4), 7}), "7   |");
  EXPECT_EQ(slots("[%.*s]", {static_cast<uint32_t>(-1), 0x3000}), "[]");
  EXPECT_EQ(slots("[%.3s]", {0x3000}), "[hel]");
  EXPECT_EQ(slots("[%8s]", {0x3000}), hostFormat("[%8s]", "hello"));
  EXPECT_EQ(slots("%k%d", {5}), "%k5");
  EXPECT_EQ(slots("%*k%d", {3, 5}), "%*k5");  // the star width is consumed while parsing
  EXPECT_EQ(slots("%p", {0x1234}), hostFormat("%p", reinterpret_cast<void*>(0x1234)));
}

TEST_F(PrintfEngineTest, PercentNStoresNothing) {
  putWord(0x4000, 0x1234'5678);
  EXPECT_EQ(slots("ab%n%d", {0x4000, 9}), "ab9");
  EXPECT_EQ(word(0x4000), 0x1234'5678u);
}

TEST_F(PrintfEngineTest, LongStringsAreNotCut) {
  const std::string text(3000, 'q');
  putString(0x5000, text);
  EXPECT_EQ(slots("%s", {0x5000}), text);
}

TEST_F(PrintfEngineTest, UnreadableArgumentsReadAsZero) {
  ctx.gpr[kRegSp].u64[0] = 0x4000'0000;  // the stack slots lie outside guest memory
  EXPECT_EQ(slots("%d %d %d %d %d %d %d %d %d", {0, 1, 2, 3, 4, 5, 6, 7}, 1), "1 2 3 4 5 6 7 0 0");
  EXPECT_EQ(slots("[%s]", {0x4000'0010}), "[]");
  EXPECT_EQ(slots("", {}), "");
  std::string out = "old";
  auto cursor = makeGuestArgCursor(rdram, &ctx, &runtime, -3);
  EXPECT_EQ(cursor.nextSlot, 0);
  EXPECT_EQ(formatGuestPrintf(out, rdram, nullptr, cursor, {rdram, &runtime}), "");
}

TEST_F(PrintfEngineTest, ScratchpadStrings) {
  putString(0x7000'0100, "spr");
  EXPECT_EQ(slots("<%s>", {0x7000'0100}), "<spr>");
  EXPECT_EQ(slots("<%s>", {0xF000'0100}), "<spr>");
}

}  // namespace
