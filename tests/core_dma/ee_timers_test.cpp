// The EE timers: clock rates, compare and overflow interrupts, ZRET, the lazy
// tick against an eager reference, and the verification shadow.

#include <velkRuntime/core/ee_timers.h>
#include <velkRuntime/core/ps2_memory.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kT0Count = 0x1000'0000;
constexpr uint32_t kT0Mode = 0x1000'0010;
constexpr uint32_t kT0Comp = 0x1000'0020;

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEeTimerVerification();  // the verification switch is read at the first tick
    ASSERT_TRUE(memory.initialize());
  }
  void TearDown() override { ::unsetenv("VELK_EE_TEMPORIZADORES_VERIFICAR"); }
  // Feeds `steps` and returns the cumulative cycle count at which bit
  // `timer` was first returned (0 when never).
  uint64_t firstInterruptCycle(const std::vector<uint64_t>& steps, uint32_t timer) {
    uint64_t elapsed = 0;
    for (uint64_t step : steps) {
      elapsed += step;
      if (memory.tickEETimers(step) & (1u << timer)) return elapsed;
    }
    return 0;
  }
  PS2Memory memory;
};

TEST_F(TimerTest, ResetState) {
  EXPECT_EQ(memory.read32(0x1000'1810), 0x83u) << "T3: count enable, H-blank clock";
  for (uint32_t base : {0x1000'0000u, 0x1000'0800u, 0x1000'1000u})
    EXPECT_EQ(memory.read32(base + 0x10), 0u);
  EXPECT_EQ(memory.cyclesToNextTimerEvent(), kNoTimerEvent) << "no interrupt enabled";
}

// T0 on the bus clock (half the EE clock) with comp 1000: the compare
// interrupt comes exactly at EE cycle 2000, however the cycles are fed.
TEST_F(TimerTest, T0CompareFiresAfterExactly2000Cycles) {
  const std::vector<std::vector<uint64_t>> feeds = {
      {2000},
      {1999, 1},
      {1000, 999, 1},
      {1, 1998, 1, 5},
      {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
       32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
       32, 32, 32, 32, 32, 32, 32, 32, 16, 32},
  };
  for (const auto& feed : feeds) {
    memory.write32(kT0Mode, 0xC00);  // stop, and clear EQUF/OVFF by writing 1
    memory.write32(kT0Count, 0);
    memory.write32(kT0Comp, 1000);
    memory.write32(kT0Mode, 0x180);  // CUE, CMPE, CLKS 0
    EXPECT_EQ(memory.cyclesToNextTimerEvent(), 2000u);
    EXPECT_EQ(firstInterruptCycle(feed, 0), 2000u) << "feed of " << feed.size();
  }
  EXPECT_EQ(memory.read32(kT0Mode), 0x580u) << "EQUF set";
}

TEST_F(TimerTest, CycleByCycleReachesCompareAt2000) {
  memory.write32(kT0Comp, 1000);
  memory.write32(kT0Mode, 0x180);
  uint64_t fired = 0;
  for (uint64_t cycle = 1; cycle <= 2100 && !fired; ++cycle)
    if (memory.tickEETimers(1) & 1) fired = cycle;
  EXPECT_EQ(fired, 2000u);
  EXPECT_EQ(memory.read32(kT0Count), 1000u);
}

// One second of EE time is exactly `rate` ticks of each clock.
TEST_F(TimerTest, ClockRatesOverOneSecond) {
  const struct {
    uint32_t clks;
    uint64_t rate;
  } rows[] = {{0, 147'456'000}, {1, 9'216'000}, {2, 576'000}, {3, 15'734}};
  for (const auto& row : rows) {
    memory.write32(kT0Mode, 0);
    memory.write32(kT0Count, 0);
    memory.write32(kT0Mode, 0x80 | row.clks);
    EXPECT_EQ(memory.tickEETimers(294'912'000 / 2), 0u);
    EXPECT_EQ(memory.tickEETimers(294'912'000 / 2), 0u);
    EXPECT_EQ(memory.read32(kT0Count), row.rate & 0xFFFF) << "CLKS " << row.clks;
    EXPECT_EQ(memory.eeTimers[0].remainder, 0u);
  }
}

// H-blank ticks are 294,912,000 / 15,734 = 18,743.6 EE cycles apart: the
// fraction is carried, so the first tick comes at cycle 18,744.
TEST_F(TimerTest, FractionCarriesInTheRemainder) {
  memory.write32(0x1000'1810, 0x83);
  memory.write32(0x1000'1800, 0);
  memory.tickEETimers(18'743);
  EXPECT_EQ(memory.read32(0x1000'1800), 0u);
  memory.tickEETimers(1);
  EXPECT_EQ(memory.read32(0x1000'1800), 1u);
  EXPECT_EQ(memory.eeTimers[3].remainder, 18'744ull * 15'734 - 294'912'000);
}

TEST_F(TimerTest, ZretRestartsAtCompare) {
  memory.write32(kT0Comp, 100);
  memory.write32(kT0Mode, 0x1C0);  // ZRET, CUE, CMPE
  EXPECT_EQ(memory.tickEETimers(500), 1u);  // 250 ticks
  EXPECT_EQ(memory.read32(kT0Count), 50u) << "(250 - 100) mod 100";
  EXPECT_EQ(memory.tickEETimers(1000), 0u) << "EQUF still set: no second interrupt";
}

TEST_F(TimerTest, OverflowInterrupt) {
  memory.write32(kT0Count, 0xFFF0);
  memory.write32(kT0Mode, 0x280);  // CUE, OVFE
  EXPECT_EQ(memory.cyclesToNextTimerEvent(), 32u);
  EXPECT_EQ(memory.tickEETimers(31), 0u);
  EXPECT_EQ(memory.tickEETimers(1), 1u);
  EXPECT_EQ(memory.read32(kT0Count), 0u);
  EXPECT_EQ(memory.read32(kT0Mode), 0xA80u);
}

TEST_F(TimerTest, ZretBelowCompareNeverOverflows) {
  memory.write32(kT0Comp, 0x100);
  memory.write32(kT0Mode, 0x2C0);  // ZRET, CUE, OVFE
  EXPECT_EQ(memory.cyclesToNextTimerEvent(), kNoTimerEvent);
  EXPECT_EQ(memory.tickEETimers(0x40000), 0u);
}

TEST_F(TimerTest, ExtraTimersRaiseTheirOwnBits) {
  memory.write32(0x1000'0820, 10);
  memory.write32(0x1000'0810, 0x180);  // T1: compare after 20 cycles
  memory.write32(0x1000'1020, 10);
  memory.write32(0x1000'1010, 0x181);  // T2 at bus/16: after 320 cycles
  EXPECT_EQ(memory.tickEETimers(20), 0x2u);
  EXPECT_EQ(memory.cyclesToNextTimerEvent(), 300u);
  EXPECT_EQ(memory.tickEETimers(299), 0u);
  EXPECT_EQ(memory.tickEETimers(1), 0x4u);
}

TEST_F(TimerTest, TickDrainsGifFifoCount) {
  memory.write32(0x1000'3020, 0x1F00'0004);
  memory.tickEETimers(0);
  EXPECT_EQ(memory.ioRegisterValue(0x1000'3020), 0x1F00'0004u) << "a catch-up leaves it";
  memory.tickEETimers(1);
  EXPECT_EQ(memory.ioRegisterValue(0x1000'3020), 0x0000'0004u);
}

// The eager reference: every tick applied at once to a copy.
TEST_F(TimerTest, LazyMatchesEagerReference) {
  std::mt19937 random(1234);
  EeTimer reference[4];
  for (uint32_t i = 0; i < 4; ++i) reference[i] = memory.eeTimers[i];
  for (int step = 0; step < 20000; ++step) {
    const uint32_t choice = random() % 100;
    if (choice < 4) {
      const uint32_t timer = random() % 4;
      const uint32_t reg = random() % 3;
      const uint32_t value = reg == 1 ? (random() & 0xFFF) : (random() & 0xFFFF);
      memory.write32(0x1000'0000 + timer * 0x800 + reg * 0x10, value);
      for (uint32_t i = 0; i < 4; ++i) reference[i] = memory.eeTimers[i];  // writes catch up first
    } else {
      const uint64_t cycles = 1 + random() % (choice < 90 ? 64 : 20000);
      const uint32_t eager = advanceEeTimers(reference, cycles);
      ASSERT_EQ(memory.tickEETimers(cycles), eager) << "step " << step;
    }
    if (choice % 10 == 0) {
      memory.tickEETimers(0);
      for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(memory.eeTimers[i].count, reference[i].count);
        ASSERT_EQ(memory.eeTimers[i].mode, reference[i].mode);
        ASSERT_EQ(memory.eeTimers[i].remainder, reference[i].remainder);
      }
    }
  }
}

// The same through the process's own verification mode.
TEST_F(TimerTest, VerificationShadowShowsNoDifference) {
  ::setenv("VELK_EE_TEMPORIZADORES_VERIFICAR", "1", 1);
  std::mt19937 random(99);
  testing::internal::CaptureStderr();
  for (int step = 0; step < 50000; ++step) {
    const uint32_t choice = random() % 100;
    if (choice < 3) {
      const uint32_t timer = random() % 4;
      const uint32_t reg = random() % 3;
      uint32_t value = reg == 1 ? (random() & 0xFFF) | 0x80 : (random() & 0xFFFF);
      memory.write32(0x1000'0000 + timer * 0x800 + reg * 0x10, value);
    } else if (choice < 8) {
      memory.read32(0x1000'0000 + (random() % 4) * 0x800);
    } else {
      memory.tickEETimers(1 + random() % (choice < 90 ? 64 : 50000));
    }
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  const EeTimerVerificationCounters counters = eeTimerVerificationCounters();
  EXPECT_TRUE(counters.enabled);
  EXPECT_GT(counters.checks, 40000u);
  EXPECT_GT(counters.states, 1000u);
  EXPECT_EQ(counters.differences, 0u);
  EXPECT_EQ(errors.find("distint"), std::string::npos) << errors;
}

TEST_F(TimerTest, VerificationReportsADifference) {
  ::setenv("VELK_EE_TEMPORIZADORES_VERIFICAR", "1", 1);
  memory.write32(kT0Mode, 0x80);
  memory.tickEETimers(10);
  memory.eeTimers[0].count += 5;  // a change no register access explains
  testing::internal::CaptureStderr();
  memory.tickEETimers(10);  // pending: no event is due, nothing compared yet
  EXPECT_EQ(eeTimerVerificationCounters().differences, 0u);
  EXPECT_EQ(memory.read32(kT0Count), 15u);  // the catch-up compares
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(eeTimerVerificationCounters().differences, 1u);
  EXPECT_NE(errors.find("[ee:temporizadores] distinto (acceso) T0: count 15/10 mode 0x80/0x80 resto 0/0\n"),
            std::string::npos)
      << errors;
}

TEST_F(TimerTest, VerificationOffWithZero) {
  ::setenv("VELK_EE_TEMPORIZADORES_VERIFICAR", "0", 1);
  memory.tickEETimers(10);
  EXPECT_FALSE(eeTimerVerificationCounters().enabled);
}

}  // namespace
