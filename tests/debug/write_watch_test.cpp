// The write watch on host memory: a breakpoint on this thread's own word, and
// the report's text.
#include "debug/diagnostics.h"

#include "core/ps2_memory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <thread>

namespace velk::debug {
namespace {

std::atomic<int> hits{0};
std::atomic<uintptr_t> lastAddress{0};
void countHit(uintptr_t address) {
  hits.fetch_add(1);
  lastAddress.store(address);
}

TEST(WriteWatch, ArmingNeedsTheCapturedThread) {
  releaseGameThread();  // another case may have captured this thread
  EXPECT_FALSE(isGameThreadCaptured());
  EXPECT_FALSE(setHostWatchpoint(0x1000, countHit));
}

TEST(WriteWatch, FiresOnWritesToTheWatchedSlotOnly) {
  alignas(8) static volatile uint64_t slots[4] = {};
  hits.store(0);  // an earlier run of the case in this process counted too
  lastAddress.store(0);
  captureGameThread();
  ASSERT_TRUE(isGameThreadCaptured());
  if (!setHostWatchpoint(reinterpret_cast<uintptr_t>(&slots[1]) + 3, countHit))
    GTEST_SKIP() << "the kernel refuses hardware breakpoints here";
  slots[0] = 1;
  slots[2] = 1;
  EXPECT_EQ(hits.load(), 0);
  slots[1] = 5;
  reinterpret_cast<volatile uint8_t*>(&slots[1])[6] = 7;
  EXPECT_EQ(hits.load(), 2);
  EXPECT_EQ(lastAddress.load(), reinterpret_cast<uintptr_t>(&slots[1]));
  // Writes from another thread are not watched.
  std::thread([] { slots[1] = 9; }).join();
  EXPECT_EQ(hits.load(), 2);
  EXPECT_TRUE(setHostWatchpoint(0, countHit));  // disarmed
  slots[1] = 3;
  EXPECT_EQ(hits.load(), 2);
}

TEST(WriteWatch, ReportShowsTheRowsAroundTheWord) {
  std::vector<uint8_t> ram(kRdramSize, 0);
  const float rows[12] = {1, 2, 3, 4, 0.5f, -0.25f, 100.125f, 0, 7, 8, 9, 10};
  std::memcpy(&ram[0x1000 - 16], rows, sizeof rows);
  watchState().ramBase.store(ram.data());
  watchState().entry.store(0x1000);
  char line[512];
  formatWatchReport(line, sizeof line, reinterpret_cast<uintptr_t>(ram.data()) + 0x1008);
  EXPECT_STREQ(line,
               "[vigia] escritura en 0x00001008 (entrada 0x00001000) pc=0x00000000 ra=0x00000000 sp=0x00000000 "
               "hilo=0 f1=(1.0000 2.0000 3.0000 4.0000) f2=(0.5000 -0.2500 100.1250 0.0000) "
               "f3=(7.0000 8.0000 9.0000 10.0000)\n");
  // The first row of RAM: the row before it reads as zeroes.
  formatWatchReport(line, sizeof line, reinterpret_cast<uintptr_t>(ram.data()) + 4);
  EXPECT_NE(std::strstr(line, "f1=(0.0000 0.0000 0.0000 0.0000)"), nullptr) << line;
  watchState().ramBase.store(nullptr);
}

TEST(WriteWatch, AtMostFortyReportsPerArming) {
  std::vector<uint8_t> ram(kRdramSize, 0);
  watchState().ramBase.store(ram.data());
  watchState().reportCount.store(0);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 45; ++i) onWatchedWrite(reinterpret_cast<uintptr_t>(ram.data()) + 64);
  const std::string text = ::testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 40u);
  watchState().reportCount.store(0);  // a new arming starts again
  ::testing::internal::CaptureStderr();
  onWatchedWrite(reinterpret_cast<uintptr_t>(ram.data()) + 64);
  EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
  watchState().ramBase.store(nullptr);
}

}  // namespace
}  // namespace velk::debug

namespace velk::debug {
namespace {

// Traps that are not the watch's, in a fresh process each (the watch's
// handler is installed once per process): a handler that was there before
// still hears them, and with none the default action still ends the process.
std::atomic<int> foreignTraps{0};
void countForeignTrap(int) { foreignTraps.fetch_add(1); }

void armInFreshProcess() {
  captureGameThread();
  if (!setHostWatchpoint(0, countHit)) std::_Exit(3);  // installs the handler, watches nothing
}

TEST(WriteWatchDeathTest, OtherTrapsReachTheHandlerBeforeOurs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::signal(SIGTRAP, countForeignTrap);
        armInFreshProcess();
        std::raise(SIGTRAP);
        std::raise(SIGTRAP);
        std::_Exit(foreignTraps.load() == 2 ? 0 : 10 + foreignTraps.load());
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WriteWatchDeathTest, OtherTrapsTakeTheDefaultActionWithoutAHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::signal(SIGTRAP, SIG_DFL);
        armInFreshProcess();
        std::raise(SIGTRAP);
        std::_Exit(0);  // silently continued
      },
      ::testing::KilledBySignal(SIGTRAP), "");
}

}  // namespace
}  // namespace velk::debug
