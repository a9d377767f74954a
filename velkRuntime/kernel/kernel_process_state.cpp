// The process-wide values of the kernel and its environment switches.
#include "kernel_process_state.h"

#include "ee_kernel.h"

#include "host/host.h"
#include "host/process_clock.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace velk::kernel {

// Turns environment variables into typed switches, and loads, derives and resets the process-wide
// kernel values. The env* functions each keep their first reading in a local static, while
// loadCheckpointSwitches parses its group afresh into checkpointState and publishes it through
// switchesLoaded. A reset clears that flag and loads again, so afterwards checkpointState can
// differ from what the env* functions still return. updateGeneralForm folds three of the switches
// into one flag and must run again whenever one of them changes.
int64_t steadyNowNs() {
  // The pointer is loaded once into a local, so the clock tested is the clock called even if
  // another thread swaps it in between.
  if (int64_t (*clock)() = checkpointState.hostClock.load(std::memory_order_relaxed)) return clock();
  return velk::host::steadyNanoseconds();
}

namespace {

const char* env(const char* name) { return std::getenv(name); }
// Unset and empty both count as on, and only the first character matters: "0" and "01" turn the
// switch off, "false" leaves it on.
bool onUnlessZero(const char* name) {
  const char* v = env(name);
  return !(v && v[0] == '0');
}
bool onWhenOne(const char* name) {
  const char* v = env(name);
  return v && v[0] == '1';
}
// The whole text must be a decimal number: "12ms" fails because parsing stops at the m. On failure
// value is left untouched, which lets callers keep a default in it.
bool parseUnsigned(const char* text, uint64_t& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || text[0] == '-') return false;
  value = parsed;
  return true;
}

// The switches as the environment has them now; the env* functions keep the
// first reading, the checkpoint loader reads again after a test's reset.
bool readFastCheckpoint() { return onUnlessZero("VELK_EE_CHECKPOINT_RAPIDO"); }
uint64_t readYieldEvery() {
  uint64_t n = 0;
  return parseUnsigned(env("VELK_EE_CEDER_CADA"), n) ? n : 0;
}
bool readIopRealTime() { return onUnlessZero("VELK_IOP_TIEMPO_REAL"); }
// Converts microseconds to cycles at 294,912,000 per second, rounding up. The default of 32 us is
// 9437.184 cycles and gives 9438.
uint64_t readIopStepCycles() {
  uint64_t us = 32;
  uint64_t parsed = 0;
  if (parseUnsigned(env("VELK_IOP_PASO_US"), parsed)) us = parsed;
  return (us * 294'912'000ull + 999'999) / 1'000'000;
}
bool readIopThreaded() { return onUnlessZero("VELK_IOP_HILO"); }

std::mutex switchesLoadLock;

}  // namespace

bool envFastCheckpoint() {
  static const bool value = readFastCheckpoint();
  return value;
}

uint64_t envYieldEvery() {
  static const uint64_t value = readYieldEvery();
  return value;
}

bool envStackReuse() {
  static const bool value = [] {
    const char* v = env("VELK_PILAS_SIN_REUSO");
    return v == nullptr || v[0] == '0';
  }();
  return value;
}

bool envFastForward() {
  static const bool value = onWhenOne("VELK_AVANCE_RAPIDO");
  return value;
}

uint32_t envVBlankOverrideUs() {
  static const uint32_t value = [] {
    uint64_t hz = 0;
    if (!parseUnsigned(env("VELK_VBLANK_HZ"), hz) || hz < 10 || hz > 240) return 0u;
    // Adding half the divisor rounds to the nearest microsecond: 60 Hz gives 1,000,030 / 60 =
    // 16667. A rate outside 10..240 has already returned 0, which stands for no override.
    return static_cast<uint32_t>((hz / 2 + 1'000'000) / hz);
  }();
  return value;
}

bool envIopRealTime() {
  static const bool value = readIopRealTime();
  return value;
}

uint64_t envIopStepCycles() {
  static const uint64_t value = readIopStepCycles();
  return value;
}

bool envIopThreaded() {
  static const bool value = readIopThreaded();
  return value;
}

bool envDispatchStats() {
  static const bool value = onWhenOne("VELK_EE_DESPACHOS");
  return value;
}

bool envMemoryTrace() {
  static const bool value = env("VELK_MEMORIA_TRAZA") != nullptr;
  return value;
}

constinit EeCheckpointState checkpointState;

void loadCheckpointSwitches() {
  // This acquire pairs with the release store at the end: a thread that sees true also sees the
  // plain fields written before it, without taking the lock.
  if (checkpointState.switchesLoaded.load(std::memory_order_acquire)) return;
  const std::lock_guard<std::mutex> guard(switchesLoadLock);
  // Another caller may have finished loading while this one waited for the mutex. The mutex
  // already orders the fields, so a relaxed read is enough.
  if (checkpointState.switchesLoaded.load(std::memory_order_relaxed)) return;
  EeCheckpointState& state = checkpointState;
  state.fastCheckpoint = readFastCheckpoint();
  state.yieldEvery.store(readYieldEvery());
  state.iopRealTime = readIopRealTime();
  state.iopThreaded = readIopThreaded();
  // Has to be set before the threshold below, which derives from it. The default step of 9438 is
  // less than kIopThreadedSlice (294,912), so the threshold is 294,912 with the IOP thread and
  // 9438 without it.
  state.iopStepCycles = readIopStepCycles();
  // A step below the threaded slice delivers to the IOP thread only once a
  // whole slice has collected; stepped on the game thread, at every step.
  state.iopDeliveryThreshold =
      state.iopThreaded ? std::max(state.iopStepCycles, kIopThreadedSlice) : state.iopStepCycles;
  updateGeneralForm();
  state.switchesLoaded.store(true, std::memory_order_release);
}

void updateGeneralForm() {
  // Setters on two threads at once: each recomputes from the values it reads,
  // so without the lock the one that read first could store last and leave a
  // flag that no longer matches them.
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  EeCheckpointState& state = checkpointState;
  state.generalForm.store(state.referenceForm.load() || state.yieldEvery.load() != 0 || !state.fastCheckpoint);
}

}  // namespace velk::kernel

// Puts the pacing state and process settings back to their starting values and reads the
// checkpoint switches again. The reference form and the host clock are not touched, so a choice
// made through either one survives the reset.
void resetKernelProcessState() {
  using namespace velk::kernel;
  {
    const std::lock_guard<std::mutex> guard(switchesLoadLock);
    EeCheckpointState& state = checkpointState;
    state.clockAnchorWall = 0;
    state.clockAnchorCycles = 0;
    state.clockAnchored = false;
    state.catchUpCounter = 0;
    state.lastPacingReport = 0;
    state.yieldCounter = 0;
    state.iopPendingCycles = state.iopDebtCycles = state.iopDeliveredCycles = state.iopDiscardedCycles = 0;
    state.iopReportBase = 0;
    state.switchesLoaded.store(false, std::memory_order_release);
  }
  // Runs after the block above has released switchesLoadLock, because the loader locks the same
  // non-recursive mutex.
  loadCheckpointSwitches();

  EeProcessState& process = processState();
  process.trace = {};
  process.traceCounter = 0;
  for (auto& table : process.statsTables) table.clear();
  process.statsDispatches = 0;
  process.statsTimeBase = 0;
  process.implicitReturnReports = 0;
  // With -1 the switch counts as unread, so its next use reads the environment again.
  process.strictSemaphores = -1;
  process.selfWakeAllowed = -1;
  process.runtimeHeapReserve = 0;
  process.fixedRuntimeHeapLow = process.fixedRuntimeHeapHigh = 0;
  process.fixedRangeActive = false;
  process.gameHeapEnd = 0;
  process.reserveCarved = false;
  process.mainStackBottom = 0;
  {
    const std::lock_guard<std::mutex> guard(process.lowStackMutex);
    process.lowStackRanges.clear();
  }
  {
    const std::lock_guard<std::mutex> guard(process.unlistedMutex);
    process.unlistedSyscallHits.clear();
  }
  resetOsdConfiguration();
  resetBootModes();
}

void eeSetHostClock(int64_t (*now)()) { velk::kernel::checkpointState.hostClock.store(now); }
