// Requests that another host thread posts through PS2Runtime::postKernelRequest
// while a translated program runs on the kernel: an alarm request fires the
// guest's alarm at once, long before its own deadline, and a stop request
// ends the scheduler's loop while the guest sleeps.
#include "e2e_support.h"

#include "kernel/ee_kernel.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Thread 1's wait as the kernel's published snapshot shows it.
bool mainThreadWaitsOn(PS2Runtime& runtime, EeWaitType type) {
  const EeKernelSnapshot snapshot = eeCopySnapshot(*runtime.kernel());
  for (const EeThreadSnapshot& thread : snapshot.threads)
    if (thread.id == 1) return thread.status == EeThreadStatus::WAIT && thread.waitType == type;
  return false;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(KernelE2eRequests, AlarmAndStopRequestsFromAHostThread) {
  const auto symbols = readElfSymbols(TRANSLATED_ELF);
  const auto found = symbols.find("results");
  ASSERT_NE(found, symbols.end());
  const uint32_t results = found->second.address;
  std::unique_ptr<PS2Runtime> runtime = loadKernelRunElf(TRANSLATED_ELF);

  bool sawSemaWait = false, sawSleep = false;
  std::thread host([&] {
    // The guest stored the alarm id before it blocked; the snapshot that
    // shows the block is published under the kernel's lock after that store.
    sawSemaWait = waitUntil([&] { return mainThreadWaitsOn(*runtime, EeWaitType::SEMA); }, std::chrono::seconds(60));
    if (!sawSemaWait) return;
    const uint32_t alarm = guestWord(*runtime, results);
    runtime->postKernelRequest(EeEventPayload{kEventAlarm, alarm, 0});
    sawSleep = waitUntil([&] { return mainThreadWaitsOn(*runtime, EeWaitType::SLEEP); }, std::chrono::seconds(60));
    runtime->postKernelRequest(EeEventPayload{kEventStop, 0, 0});
  });
  const KernelRunResult result = runOnKernel(*runtime, 120.0);
  host.join();

  ASSERT_TRUE(sawSemaWait);
  EXPECT_TRUE(sawSleep);
  EXPECT_EQ(result.stop, KernelRunStop::KernelStopped) << kernelRunStopName(result.stop) << " " << result.error;
  EXPECT_FALSE(runtime->isStopRequested()) << "the kernel stopped, not the runtime";
  const std::vector<uint32_t> r = guestWords(*runtime, results, 8);
  EXPECT_GE(static_cast<int32_t>(r[0]), 1) << "SetAlarm answers the alarm id";
  EXPECT_EQ(r[2], r[0]) << "the requested alarm's handler ran";
  EXPECT_EQ(r[3], 1u);
  EXPECT_EQ(r[5], r[7]) << "WaitSema woken by the handler";
  EXPECT_EQ(r[6], 0u) << "the sleep never ended";
  // The alarm's own deadline lies 0xFFFF ticks of 64 us (4.19 s) after
  // SetAlarm: a handler that ran well before that many vblanks ran on the
  // request. The bound leaves the host thread seconds to post it.
  const uint64_t ownDeadlineVblanks = uint64_t{0xFFFF} * 64 / eeVBlankPeriodUs();
  EXPECT_LT(r[4] - r[1], ownDeadlineVblanks * 9 / 10) << "vblanks between SetAlarm and the handler";
}

}  // namespace
