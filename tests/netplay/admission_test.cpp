// The host's admission rules on an injected clock: wrong-password delays per
// address, forgiveness, the table's bound, and the handshake time limits.

#include "netplay/netplay.h"

#include <gtest/gtest.h>

namespace velk::netplay {
namespace {

TEST(NetplayAdmission, WrongPasswordDelaysDoubleUpTo30Seconds) {
  NetplayPasswordDelays delays;
  uint64_t now = 1'000'000;
  std::vector<uint32_t> seen;
  for (int i = 0; i < 7; ++i) {
    seen.push_back(delays.recordWrongPassword("192.168.1.20", now));
    EXPECT_EQ(delays.earliestRead("192.168.1.20"), now + seen.back());
    now += 40000;
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
  // Ten quiet minutes forgive; just under does not.
  now += NetplayPasswordDelays::kForgiveMs - 40000;
  EXPECT_EQ(delays.recordWrongPassword("192.168.1.20", now), 30000u);
  EXPECT_EQ(delays.recordWrongPassword("192.168.1.20", now + NetplayPasswordDelays::kForgiveMs + 1), 1000u);
  // Admission erases the entry: the next wrong one costs a second again.
  delays.recordWrongPassword("192.168.1.20", now + 700000);
  delays.forgive("192.168.1.20");
  EXPECT_EQ(delays.earliestRead("192.168.1.20"), 0u);
  EXPECT_EQ(delays.recordWrongPassword("192.168.1.20", now + 710000), 1000u);
  EXPECT_EQ(delays.earliestRead("10.0.0.1"), 0u);
}

// A peer that changes address for every guess: each address is new to the
// table, and past eight wrong passwords from anywhere every connection,
// from any address, waits; a quiet minute or an admission ends it.
TEST(NetplayAdmission, WrongPasswordsFromAnywhereDelayEveryone) {
  NetplayPasswordDelays delays;
  uint64_t now = 1'000'000;
  const auto address = [](int i) { return "fd00::" + std::to_string(i); };
  for (int i = 0; i < 8; ++i, now += 100) {
    EXPECT_EQ(delays.recordWrongPassword(address(i), now), 1000u);
    EXPECT_EQ(delays.earliestRead("fd00::ffff"), 0u) << i;  // an unknown address is still read at once
  }
  const uint32_t expected[] = {500, 1000, 2000, 4000, 4000};
  for (uint32_t wait : expected) {
    delays.recordWrongPassword(address(int(now)), now);
    EXPECT_EQ(delays.earliestRead("fd00::ffff"), now + wait);
    // An address's own delay still holds where it is the longer.
    EXPECT_EQ(delays.earliestRead(address(0)), std::max<uint64_t>(1'001'000, now + wait));
    now += 100;
  }
  // A quiet minute forgives the count from anywhere; just under does not.
  now += NetplayPasswordDelays::kGlobalForgiveMs - 100;
  delays.recordWrongPassword("fd00::a", now);
  EXPECT_EQ(delays.earliestRead("fd00::ffff"), now + 4000);
  now += NetplayPasswordDelays::kGlobalForgiveMs + 1;
  for (int i = 0; i < 8; ++i) delays.recordWrongPassword(address(200 + i), now);  // eight free again
  EXPECT_LE(delays.earliestRead("fd00::ffff"), now);
  // Admission clears it.
  for (int i = 0; i < 9; ++i) delays.recordWrongPassword(address(100 + i), now);
  EXPECT_GT(delays.earliestRead("fd00::ffff"), now);
  delays.forgive("fd00::c");
  EXPECT_EQ(delays.earliestRead("fd00::ffff"), 0u);
}

TEST(NetplayAdmission, TableKeepsAtMost256Addresses) {
  NetplayPasswordDelays delays;
  for (int i = 0; i < 256; ++i) delays.recordWrongPassword("10.0.0." + std::to_string(i), 1000 + uint64_t(i));
  EXPECT_EQ(delays.size(), 256u);
  delays.recordWrongPassword("10.0.1.0", 5000);  // all younger than ten minutes: the oldest goes
  EXPECT_EQ(delays.size(), 256u);
  EXPECT_FALSE(delays.contains("10.0.0.0"));
  EXPECT_TRUE(delays.contains("10.0.0.1"));
  // Later, stale entries are swept first.
  delays.recordWrongPassword("10.0.2.0", 1000 + NetplayPasswordDelays::kForgiveMs + 200);
  EXPECT_LT(delays.size(), 100u);
  EXPECT_TRUE(delays.contains("10.0.1.0"));
}

TEST(NetplayAdmission, HandshakeDeadlines) {
  struct Case {
    uint64_t start, earliestRead, now;
    bool messageSeen;
    const char* reason;
  };
  const Case kCases[] = {
      {1000, 1000, 3000, false, nullptr},
      {1000, 1000, 3001, false, "sin HELLO en 2 s"},
      {1000, 1000, 6000, true, nullptr},
      {1000, 1000, 6001, true, "saludo sin terminar en 5 s"},
      {1000, 5000, 6000, false, nullptr},  // during a 4000 ms delay the limits wait
      {1000, 5000, 7001, false, "sin HELLO en 2 s"},
      {1000, 5000, 10001, true, "saludo sin terminar en 5 s"},
      {1000, 5000, 2000, false, nullptr},
  };
  for (const Case& c : kCases) {
    const char* reason = handshakeDeadlineReason(c.start, c.earliestRead, c.messageSeen, c.now);
    EXPECT_STREQ(reason, c.reason) << c.now;
  }
}

}  // namespace
}  // namespace velk::netplay
