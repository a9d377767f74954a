// Vblank timing: the period of the video mode, the waiters of the vblank
// count and of keyed wakes, SetVSyncFlag, the game's vsync callback, and the
// game clock with fast-forward.
#include "ee_kernel.h"

#include "kernel_process_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using velk::kernel::processState;

namespace {

// Keeps vblank timing in two places: the period, clock offset and fast-forward switch are
// process-wide and changed atomically, while the count, callback and flag addresses belong to the
// EeKernel passed in. A thread parks in eeWaitForVBlankThen with a target, and
// eeReleaseVBlankWaiters wakes it once the count has gone past that target. Keyed waits are ended
// the same way, by key and value. Both release functions publish a snapshot after the last wake.
constexpr uint32_t kPalPeriodUs = 20000;
constexpr uint32_t kNtscPeriodUs = 16667;  // 60 Hz, not the 16683 of 59.94 Hz

// WAITSUSP counts too, so a thread suspended during its wait still has that wait ended.
bool isWaiting(const EeThread& thread) {
  return thread.status == EeThreadStatus::WAIT || thread.status == EeThreadStatus::WAITSUSP;
}

}  // namespace

namespace velk::kernel {

void skipGameClock(int64_t ns) {
  auto& process = processState();
  process.gameClockOffset.fetch_add(ns);
  process.gameClockSkipped.fetch_add(static_cast<uint64_t>(ns));
}

}  // namespace velk::kernel

int64_t eeGameClockNow() { return velk::kernel::steadyNowNs() + processState().gameClockOffset.load(); }
uint64_t eeGameClockSkipped() { return processState().gameClockSkipped.load(); }

uint32_t eeVBlankPeriodUs() {
  // An override of 0 means none; otherwise it wins over the experiment and the stored video mode.
  if (const uint32_t forced = velk::kernel::envVBlankOverrideUs()) return forced;
  if (eeExperimentMode() == 83) return kNtscPeriodUs;
  return processState().videoVBlankPeriodUs.load();
}

uint64_t eeVBlankPeriodCycles() {
  // Rounds up to a whole cycle: any remainder of the division by 1,000,000 adds one.
  return (static_cast<uint64_t>(eeVBlankPeriodUs()) * kEeCyclesPerSecond + 999'999) / 1'000'000;
}

void eeSetVideoTiming(bool pal) {
  const uint32_t period = pal ? kPalPeriodUs : kNtscPeriodUs;
  const uint32_t old = processState().videoVBlankPeriodUs.exchange(period);
  // Setting the same mode again logs nothing. Under an override the new period is stored all the
  // same, but eeVBlankPeriodUs keeps returning the override.
  if (old == period) return;
  std::fprintf(stderr, "[ee:vblank] %s: %u us%s\n", pal ? "PAL" : "NTSC", period,
               velk::kernel::envVBlankOverrideUs() != 0 ? " (VELK_VBLANK_HZ manda)" : "");
}

void eeSetFastForward(bool on) {
  const bool old = processState().fastForwardOn.exchange(on);
  // Logs only on the change from on to off; the figure is the running total, not this stretch
  // alone.
  if (old && !on)
    std::fprintf(stderr, "[ee:avance] reloj del juego adelantado %.2f s (total)\n",
                 static_cast<double>(eeGameClockSkipped()) / 1e9);
}

bool eeFastForwardActive() { return velk::kernel::envFastForward() || processState().fastForwardOn.load(); }

uint64_t eeVblankCount(EeKernel& kernel) { return kernel.vblankCount; }

void eeWaitForVBlankThen(EeKernel& kernel, uint64_t target, int32_t resultMode, EeContextCompletion completion) {
  EeWait wait;
  wait.type = EeWaitType::VSYNC;
  wait.payload = EeVBlankWait{target, resultMode};
  wait.completion = std::move(completion);
  eeBlockCurrent(kernel, std::move(wait));
}

void eeWaitForVBlank(EeKernel& kernel, uint64_t target, int32_t mode, uint32_t resumePc) {
  eeWaitForVBlankThen(kernel, target, mode, [resumePc](R5900Context& context) { context.pc = resumePc; });
}

void eeReleaseVBlankWaiters(EeKernel& kernel, uint64_t count) {
  std::vector<int32_t> ids;
  for (auto& [id, thread] : kernel.threads)
    if (isWaiting(thread) && thread.wait.type == EeWaitType::VSYNC &&
        std::get<EeVBlankWait>(thread.wait.payload).target < count)
      ids.push_back(id);
  // Releasing after the scan keeps eeReleaseWait out of the iteration, and sorting makes the wake
  // order follow the ids.
  std::sort(ids.begin(), ids.end());
  for (int32_t id : ids) {
    EeThread& thread = kernel.threads.at(id);
    const int32_t mode = std::get<EeVBlankWait>(thread.wait.payload).resultMode;
    // A mode of 0 or more is itself the result; a negative one asks for the parity, so count 6
    // gives 1 and count 7 gives 0.
    const int32_t result = mode >= 0 ? mode : ((count & 1) == 0 ? 1 : 0);
    eeReleaseWait(kernel, thread, result, false);
  }
  eePublishSnapshot(kernel);
}

void eeReleaseKeyedWaiters(EeKernel& kernel, int32_t key, uint64_t value, int32_t result) {
  std::vector<int32_t> ids;
  for (auto& [id, thread] : kernel.threads) {
    if (!isWaiting(thread)) continue;
    // Must precede the std::get below, which throws if the payload holds another wait's type.
    if (thread.wait.type != EeWaitType::EXTERNAL && thread.wait.type != EeWaitType::MPEG) continue;
    const auto& keyed = std::get<EeKeyedWait>(thread.wait.payload);
    if (keyed.key == key && keyed.value == value) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  for (int32_t id : ids) eeReleaseWait(kernel, kernel.threads.at(id), result, false);
  eePublishSnapshot(kernel);
}

uint32_t eeSetVSyncCallback(EeKernel& kernel, uint32_t address, uint32_t gp) {
  const uint32_t previous = kernel.vsyncCallback;
  kernel.vsyncCallback = address;
  kernel.vsyncCallbackGp = gp;
  kernel.vsyncCallbackSp = 0;
  return previous;
}

void eeSetVSyncFlag(EeKernel& kernel, uint32_t flagAddress, uint32_t countAddress) {
  kernel.vsyncFlagAddress = flagAddress;
  kernel.vsyncCountAddress = countAddress;
  // The addresses are registered even without RAM; only the clearing is skipped.
  if (!kernel.ram) return;
  const uint32_t flag = flagAddress & 0x1FFF'FFFFu;
  // The mask drops the top three address bits, so 0x80100000 clears offset 0x100000. The limit is
  // the last offset whose four bytes end by 0x4000000; the eight-byte count below stops four
  // earlier.
  if (flagAddress != 0 && flag <= 0x3FF'FFFCu) std::memset(kernel.ram + flag, 0, 4);
  const uint32_t count = countAddress & 0x1FFF'FFFFu;
  if (countAddress != 0 && count <= 0x3FF'FFF8u) std::memset(kernel.ram + count, 0, 8);
}
