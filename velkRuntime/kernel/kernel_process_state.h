#pragma once
// The kernel's process-wide values: one set per process, never cleared by a
// kernel reset (the clock anchor alone is retaken after one). Everything here
// is read and written on the game thread only, except the members marked
// atomic (any thread) and the two lists with their own mutex. The environment
// switches are parsed once, on first use.
//
// The values that every full checkpoint touches (clock anchors, the stress
// switch, IOP pacing and the switches they obey) live apart from the rest, in
// EeCheckpointState: a constant-initialised global, so that reaching it costs
// no guard of a function-local static on a path taken once every 1024 guest
// cycles.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace velk::kernel {

// One dispatch in the trace ring.
struct DispatchTraceEntry {
  int32_t thread = 0;
  uint32_t frames = 0;
  uint32_t pc = 0;
  uint32_t ra = 0;
  uint32_t sp = 0;
};

struct LowStackRange {
  uint32_t low = 0;
  uint32_t high = 0;
};

// Environment switches, parsed once.
bool envFastCheckpoint();        // VELK_EE_CHECKPOINT_RAPIDO, on unless it starts with '0'
uint64_t envYieldEvery();        // VELK_EE_CEDER_CADA, decimal; 0 when unset or not a number
bool envStackReuse();            // VELK_PILAS_SIN_REUSO: reuse unless set and not starting with '0'
bool envFastForward();           // VELK_AVANCE_RAPIDO starts with '1'
uint32_t envVBlankOverrideUs();  // VELK_VBLANK_HZ in 10..240 -> period, else 0
bool envIopRealTime();           // VELK_IOP_TIEMPO_REAL, on unless it starts with '0'
uint64_t envIopStepCycles();     // VELK_IOP_PASO_US (32) in EE cycles
bool envIopThreaded();           // VELK_IOP_HILO, on unless it starts with '0'
bool envDispatchStats();         // VELK_EE_DESPACHOS starts with '1'
bool envMemoryTrace();           // VELK_MEMORIA_TRAZA present

// IOP pacing bounds, in EE cycles.
inline constexpr uint64_t kIopDebtCap = 0x1C2'0000;        // 100 ms: the part of a debt above it is dropped
inline constexpr uint64_t kIopDebtPaidPerStep = 0x9'0000;  // 2 ms of debt paid per full checkpoint
inline constexpr uint64_t kIopThreadedSlice = 0x4'8000;    // 1 ms: the smallest slice for the IOP thread

struct EeCheckpointState {
  // Cycle clock anchors for the real-time catch-up (game thread). Every kernel
  // reset clears clockAnchored, so the next full checkpoint anchors again.
  int64_t clockAnchorWall = 0;  // game-clock ns of the first full checkpoint; 0 until then
  uint64_t clockAnchorCycles = 0;
  bool clockAnchored = false;
  uint32_t catchUpCounter = 0;   // 0..63
  int64_t lastPacingReport = 0;  // steady-clock ns

  // The resume-point stress switch (eeSetYieldEveryCheckpoints, any thread)
  // and its count (game thread).
  std::atomic<uint64_t> yieldEvery{0};
  uint64_t yieldCounter = 0;

  // Switches taken once from the environment by loadCheckpointSwitches; the
  // values below are placeholders until then. The anchoring full checkpoint
  // loads them before anything reads them, and every other entry that reads
  // them calls the loader first. switchesLoaded is set (release) once they
  // are; the loader's mutex orders two first callers.
  std::atomic<bool> switchesLoaded{false};
  bool fastCheckpoint = true;
  bool iopRealTime = true;
  bool iopThreaded = true;
  uint64_t iopStepCycles = 0;
  // The pending amount from which the ordinary pacing step delivers: the step,
  // and at least a threaded slice when the IOP runs on its own thread.
  uint64_t iopDeliveryThreshold = 0;
  // eeSetCheckpointReferenceForm (any thread).
  std::atomic<bool> referenceForm{false};
  // Set while every full checkpoint must take its general form throughout:
  // the reference form asked for, the stress switch on, or fast checkpoints
  // off. Kept by updateGeneralForm whenever one of them changes, so that the
  // inline road tests one flag instead of three.
  std::atomic<bool> generalForm{false};

  // IOP pacing (game thread). Only lag adds to the debt, and the step that
  // adds it also caps it, so the debt never exceeds kIopDebtCap.
  uint64_t iopPendingCycles = 0;
  uint64_t iopDebtCycles = 0;
  uint64_t iopDeliveredCycles = 0;
  uint64_t iopDiscardedCycles = 0;
  int64_t iopReportBase = 0;  // steady-clock ns; 0 = not started

  // The host clock steadyNowNs reads: null for the steady clock, else a
  // function that tests put in its place (eeSetHostClock; any thread).
  std::atomic<int64_t (*)()> hostClock{nullptr};
};
extern constinit EeCheckpointState checkpointState;

// Takes the switches of checkpointState from the environment, once per
// process (later calls return at once; any thread).
void loadCheckpointSwitches();
// Recomputes checkpointState.generalForm (after loadCheckpointSwitches).
void updateGeneralForm();

struct EeProcessState {
  // Game clock (atomics: fast-forward may be switched from another thread).
  std::atomic<int64_t> gameClockOffset{0};
  std::atomic<uint64_t> gameClockSkipped{0};
  std::atomic<uint32_t> videoVBlankPeriodUs{16667};
  std::atomic<bool> fastForwardOn{false};

  // Dispatch trace ring (game thread).
  std::array<DispatchTraceEntry, 64> trace{};
  uint32_t traceCounter = 0;
  // Dispatch statistics (game thread).
  std::array<std::unordered_map<uint64_t, uint64_t>, 3> statsTables;
  uint64_t statsDispatches = 0;
  int64_t statsTimeBase = 0;
  uint32_t implicitReturnReports = 0;

  // Switches of the calls, read once on first use: -1 until then, else 0 or 1.
  std::atomic<int8_t> strictSemaphores{-1};  // VELK_SEMA_ESTRICTA
  std::atomic<int8_t> selfWakeAllowed{-1};   // VELK_EE_IWAKEUP_PROPIO

  // Unknown-syscall report counts; guarded by unlistedMutex.
  std::mutex unlistedMutex;
  std::unordered_map<int32_t, uint64_t> unlistedSyscallHits;

  // Heap set-up settings (written by the game layer before the game thread
  // starts, then read by the game thread; no lock).
  uint32_t runtimeHeapReserve = 0;
  uint32_t fixedRuntimeHeapLow = 0;
  uint32_t fixedRuntimeHeapHigh = 0;
  bool fixedRangeActive = false;
  uint32_t gameHeapEnd = 0;
  bool reserveCarved = false;
  uint32_t mainStackBottom = 0;
  // Low-memory ranges for invocation stacks; guarded by lowStackMutex.
  std::mutex lowStackMutex;
  std::vector<LowStackRange> lowStackRanges;
};

// Constructed on first use (its maps and lists cannot be constant-initialised).
inline EeProcessState& processState() {
  static EeProcessState state;
  return state;
}

// The OSD configuration back to unset (syscalls_system.cpp; resetKernelProcessState).
void resetOsdConfiguration();
// The boot mode records written again into guest memory at the next query
// (syscalls_system.cpp; resetKernelProcessState).
void resetBootModes();

// Fast-forward: moves the game clock forward by ns.
void skipGameClock(int64_t ns);

// Steady clock in nanoseconds: host::steadyNanoseconds, the clock the
// diagnostics' secondsSinceStart counts on (or the clock eeSetHostClock put in
// its place).
int64_t steadyNowNs();

}  // namespace velk::kernel
