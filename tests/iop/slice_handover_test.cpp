// The handover between the game thread and the IOP host thread, and the word
// wait it rests on: no wake is lost; a thread that waits for a partner on its
// own CPU leaves that CPU by sleeping, not by yielding turns it keeps asking
// back (which, on a loaded machine, costs a round of every other runnable
// task's time at each handover and once stalled program starts); and
// delivering cycles never waits for an IOP thread that is still busy.
#include "core/ps2_runtime.h"
#include "core/word_wait.h"
#include "iop/host_adapter.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The voluntary context switches of one thread of this process (the kernel
// counts one each time the thread blocks; a yield or a preemption is counted
// as involuntary).
uint64_t voluntarySwitches(const std::string& taskDirectory) {
  std::ifstream status(taskDirectory + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoull(line.substr(24));
  ADD_FAILURE() << "no switch count in " << taskDirectory;
  return 0;
}

uint64_t ownVoluntarySwitches() { return voluntarySwitches("/proc/thread-self"); }

// The task folder of the thread of this process named `name`, or "".
std::string taskNamed(const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string text;
    std::getline(comm, text);
    if (text == name) return entry.path().string();
  }
  return "";
}

// Pins the calling thread to the first CPU it may run on; threads it starts
// afterwards inherit that. The old set is put back on destruction.
class OneCpu {
 public:
  OneCpu() {
    pthread_getaffinity_np(pthread_self(), sizeof m_old, &m_old);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &m_old)) {
        CPU_SET(cpu, &one);
        break;
      }
    m_pinned = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
  }
  ~OneCpu() { pthread_setaffinity_np(pthread_self(), sizeof m_old, &m_old); }
  bool pinned() const { return m_pinned; }

 private:
  cpu_set_t m_old{};
  bool m_pinned = false;
};

// Two threads take turns on one word, each waiting for the other's step:
// every step is seen (none lost, none skipped), with and without spinning
// first.
TEST(WordWait, TurnsTakenInOrder) {
  for (const int spins : {0, 256}) {
    constexpr uint32_t kSteps = 4'000;
    std::atomic<uint32_t> word{0};
    std::thread partner([&] {
      uint32_t last = 0;  // the partner's own last step
      while (last + 1 < kSteps) {
        const uint32_t now = velk::waitWhileWordEquals(word, last, spins);
        ASSERT_EQ(now, last + 1) << "the partner sees each of the other's steps";
        last = now + 1;
        word.store(last, std::memory_order_release);
        velk::wakeWordWaiters(word);
      }
    });
    uint32_t expected = 0;
    for (uint32_t step = 1; step < kSteps; step += 2) {
      word.store(step, std::memory_order_release);
      velk::wakeWordWaiters(word);
      expected = step + 1;
      EXPECT_EQ(velk::waitWhileWordEquals(word, step, spins), expected) << "spins " << spins;
    }
    partner.join();
    EXPECT_EQ(word.load(), expected);
  }
}

// A value that is already different ends the wait at once, whatever it was.
TEST(WordWait, AnswersTheValueThatEndsIt) {
  std::atomic<uint32_t> word{7};
  EXPECT_EQ(velk::waitWhileWordEquals(word, 6), 7u);
  EXPECT_EQ(velk::waitWhileWordEquals(word, 0xFFFF'FFFF, 16), 7u);
  std::thread waker([&] {
    word.store(2, std::memory_order_release);
    velk::wakeWordWaiters(word);
  });
  EXPECT_EQ(velk::waitWhileWordEquals(word, 7), 2u) << "blocked (or about to) when the change came";
  waker.join();
}

// A runtime whose IOP thread was started from a thread pinned to one CPU, so
// that the game thread (the test) and the IOP thread share it.
struct OneCpuHandover : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(runtime.memory.initialize());
    ASSERT_TRUE(pin.pinned());
    before = runtime.iopStatusSnapshot().iopCycles;
    adapter.startIopSlice(*runtime.iop, 8);  // starts the IOP thread on this CPU
    adapter.syncWithIopThread();
    iopTask = taskNamed("IOP");
    ASSERT_FALSE(iopTask.empty());
  }
  void TearDown() override { adapter.stopIopThread(); }
  PS2Runtime runtime;
  PS2IopHostAdapter& adapter = *runtime.iopHost;
  const OneCpu pin;
  uint64_t before = 0;  // the IOP's cycle count before the first slice (of 1 IOP cycle)
  std::string iopTask;
};

// The game thread and the IOP thread on one CPU: each handed-over slice can
// only run once the game thread leaves the CPU, and the next slice only
// comes once the IOP thread leaves it. Every round therefore has one of the
// two waiting for the other; a wait that blocks is a voluntary switch, one
// that yields is not (and, behind busy tasks, took tens of milliseconds a
// round). A preemption by the timer may spare a few rounds their wait.
TEST_F(OneCpuHandover, WaitsSleepWhileThePartnerNeedsTheCpu) {
  const uint64_t ownStart = ownVoluntarySwitches();
  const uint64_t iopStart = voluntarySwitches(iopTask);
  constexpr uint64_t kRounds = 400;
  for (uint64_t i = 0; i < kRounds; ++i) {
    adapter.startIopSlice(*runtime.iop, 8'000);
    adapter.syncWithIopThread();
  }
  const uint64_t slept = (ownVoluntarySwitches() - ownStart) + (voluntarySwitches(iopTask) - iopStart);
  EXPECT_EQ(runtime.iopStatusSnapshot().iopCycles, before + 1 + kRounds * 1'000) << "every slice ran";
  EXPECT_GE(slept, kRounds / 2) << "rounds in which a waiter slept";
}

// The IOP thread kept off the CPU: pinned with the game thread and at the
// idle scheduling class, it runs only while the game thread sleeps, as a
// thread behind busy processes would. Delivering cycles never waits for it
// (they join the next slice while it is busy), and past the barrier the IOP
// has run exactly what was delivered, no more, no less.
TEST_F(OneCpuHandover, DeliveriesNeverWaitForABusyIopThread) {
  const pid_t iopThread = static_cast<pid_t>(std::stol(std::filesystem::path(iopTask).filename().string()));
  sched_param lowest{};
  ASSERT_EQ(sched_setscheduler(iopThread, SCHED_IDLE, &lowest), 0);
  adapter.takeThreadStats();
  constexpr uint64_t kDeliveries = 1'000;
  for (uint64_t i = 0; i < kDeliveries; ++i) adapter.startIopSlice(*runtime.iop, 8'000);
  const auto delivered = adapter.takeThreadStats();
  EXPECT_EQ(delivered.ownerWaits, 0u) << "a delivery waited for the IOP thread";
  EXPECT_GT(delivered.deliveriesHeld, 0u) << "the IOP thread was still busy at some delivery (the case under test)";
  EXPECT_EQ(delivered.slicesHandedOver + delivered.deliveriesHeld, kDeliveries);
  adapter.syncWithIopThread();
  EXPECT_EQ(runtime.iopStatusSnapshot().iopCycles, before + 1 + kDeliveries * 1'000)
      << "every delivered cycle ran once, 8 EE cycles an IOP cycle";
  const auto atBarrier = adapter.takeThreadStats();
  EXPECT_LE(atBarrier.slicesHandedOver, 1u) << "the barrier hands over at most the held cycles, once";
}

}  // namespace
