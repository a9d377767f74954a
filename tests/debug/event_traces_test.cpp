// The trace rings, the guest backtrace and the two helpers.
#include "debug/diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace velk::debug {
namespace {

TEST(GuestTraceRing, WrapsAndKeepsCounting) {
  resetGuestTraces();
  pushGuestTrace('a', 1, {});
  pushGuestTrace('b', 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(copyGuestTraces()[0].values, (std::array<uint32_t, 8>{}));
  EXPECT_EQ(copyGuestTraces()[1].values, (std::array<uint32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  for (uint32_t i = 0; i < 4095; ++i) pushGuestTrace('c', 100 + i, {i});
  EXPECT_EQ(guestTraces().total, 4097u);
  const std::vector<GuestTraceRecord> records = copyGuestTraces();
  ASSERT_EQ(records.size(), 4096u);
  EXPECT_EQ(records.front().kind, 'b');  // the 4097th push overwrote the first
  EXPECT_EQ(guestTraces().ring[0].value, 100u + 4094);
}

TEST(Vif1TraceRing, KeepsTheLast128) {
  for (uint32_t i = 0; i < 130; ++i) pushVif1Trace('v', {i, 0, 0, 0, 0, 0, 0});
  const std::vector<Vif1TraceRecord> records = copyVif1Traces();
  ASSERT_EQ(records.size(), 128u);
  EXPECT_EQ(records.front().values[0], 2u);
  EXPECT_EQ(records.back().values[0], 129u);
}

// A small guest stack: f2 (at 0x100100) called from f1 (0x100200), called
// from 0x100300, written as the R5900 prologues lay them out.
class GuestBacktrace : public ::testing::Test {
 protected:
  void SetUp() override { ram.assign(0x200'0000, 0); }
  void word(uint32_t address, uint32_t value) { std::memcpy(&ram[address], &value, 4); }
  std::vector<uint8_t> ram;
};

TEST_F(GuestBacktrace, WalksPrologues) {
  word(0x100100, 0x27BD'FFE0);  // addiu sp, sp, -32
  word(0x100104, 0xFFBF'0010);  // sd ra, 16(sp)
  word(0x100200, 0x27BD'FFC0);  // addiu sp, sp, -64
  word(0x100208, 0xAFBF'0030);  // sw ra, 48(sp)
  const uint32_t sp = 0x1F0'0000;
  word(sp + 16, 0x100220);       // f2's caller: inside f1
  word(sp + 32 + 48, 0x100300);  // f1's caller
  std::string out;
  printGuestBacktrace(out, ram.data(), 0x100140, sp, 8);
  EXPECT_EQ(out, "    #0 0x100140\n    #1 0x100220\n    #2 0x100300\n");
  out.clear();
  printGuestBacktrace(out, ram.data(), 0x100140, sp, 0);
  EXPECT_EQ(out, "");
  printGuestBacktrace(out, ram.data(), 0x100000 + 0x2E22BF + 1, sp, 4);
  EXPECT_EQ(out, "");
  printGuestBacktrace(out, ram.data(), 0x100010, sp, 4);  // in range, no prologue below it
  EXPECT_EQ(out, "    #0 0x100010\n");
}

TEST(Helpers, SineOfWholeDegrees) {
  for (int32_t d : {-180, 0, 180, 720}) EXPECT_EQ(sinDegreesExact(d), 0.0) << d;
  for (int32_t d : {90, -270}) EXPECT_EQ(sinDegreesExact(d), 1.0) << d;
  for (int32_t d : {270, -90}) EXPECT_EQ(sinDegreesExact(d), -1.0) << d;
  EXPECT_EQ(sinDegreesExact(30), 0.49999999999999994);
}

TEST(Helpers, WipeStringZeroesItsBytes) {
  std::string secret(100, 'k');
  const char* storage = secret.data();
  wipeString(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(secret.data(), storage);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(storage[i], 0);
}

}  // namespace
}  // namespace velk::debug
