// The process-wide values of the kernel and its environment switches.
#include "kernel_process_state.h"

#include "ee_kernel.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace velk::kernel {

int64_t steadyNowNs() {
  if (int64_t (*clock)() = checkpointState.hostClock.load(std::memory_order_relaxed)) return clock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

const char* env(const char* name) { return std::getenv(name); }
bool onUnlessZero(const char* name) {
  const char* v = env(name);
  return !(v && v[0] == '0');
}
bool onWhenOne(const char* name) {
  const char* v = env(name);
  return v && v[0] == '1';
}
bool parseUnsigned(const char* text, uint64_t& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || text[0] == '-') return false;
  value = parsed;
  return true;
}

}  // namespace

bool envFastCheckpoint() {
  static const bool value = onUnlessZero("VELK_EE_CHECKPOINT_RAPIDO");
  return value;
}

uint64_t envYieldEvery() {
  static const uint64_t value = [] {
    uint64_t n = 0;
    return parseUnsigned(env("VELK_EE_CEDER_CADA"), n) ? n : 0;
  }();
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
    return static_cast<uint32_t>((hz / 2 + 1'000'000) / hz);
  }();
  return value;
}

bool envIopRealTime() {
  static const bool value = onUnlessZero("VELK_IOP_TIEMPO_REAL");
  return value;
}

uint64_t envIopStepCycles() {
  static const uint64_t value = [] {
    uint64_t us = 32;
    uint64_t parsed = 0;
    if (parseUnsigned(env("VELK_IOP_PASO_US"), parsed)) us = parsed;
    return (us * 294'912'000ull + 999'999) / 1'000'000;
  }();
  return value;
}

bool envIopThreaded() {
  static const bool value = onUnlessZero("VELK_IOP_HILO");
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
  std::call_once(checkpointState.switchesLoaded, [] {
    EeCheckpointState& state = checkpointState;
    state.fastCheckpoint = envFastCheckpoint();
    state.yieldEvery.store(envYieldEvery());
    state.iopRealTime = envIopRealTime();
    state.iopThreaded = envIopThreaded();
    state.iopStepCycles = envIopStepCycles();
    // A step below the threaded slice delivers to the IOP thread only once a
    // whole slice has collected; stepped on the game thread, at every step.
    state.iopDeliveryThreshold =
        state.iopThreaded ? std::max(state.iopStepCycles, kIopThreadedSlice) : state.iopStepCycles;
    updateGeneralForm();
  });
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

void eeSetHostClock(int64_t (*now)()) { velk::kernel::checkpointState.hostClock.store(now); }
