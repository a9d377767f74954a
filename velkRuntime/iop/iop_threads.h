#pragma once
// IopThreadManager: the IOP kernel's threads, semaphores, event flags and
// alarms, as the IRX modules reach them through the libraries thbase (also
// imported as threadman), thsemap and thevent.
//
// Guest threads are records, not host threads: they run one at a time on the
// one interpreter, each for a slice of at most 256 IOP cycles picked by the
// machine's time-slice loop (iop_time_slices.cpp). A kernel call that blocks
// never blocks a host thread: it changes the thread's status, writes the
// call's v0 at once and ends the slice (the yield flag); when an event makes
// the thread ready it goes on behind the call.
//
// Choosing: the ready thread of the best (lowest) priority, and among equal
// priorities the one that has waited longest in the ready queue (FIFO: a
// thread that becomes ready joins the back of its priority's queue; one whose
// slice merely ran out keeps its place; RotateThreadReadyQueue sends the
// caller to the back).
//
// Contents, by implementing file:
//   iop_threads.cpp   the records, choosing, waits and their ends, reaping, the dump
//   iop_thbase.cpp    dispatchThbase (thbase and threadman)
//   iop_sync.cpp      dispatchThsemap, dispatchThevent, alarms
// Times are cycles of the IOP clock, 36,864,000 per second.

#include "iop_guest_executor.h"
#include "r3000.h"

#include <cstdint>
#include <map>
#include <vector>

namespace velk::iop {

class IopBus;

inline constexpr uint64_t kIopCyclesPerSecond = 36'864'000;
// The return address of every thread's entry function: reaching it ends the thread.
inline constexpr uint32_t kThreadExitTrap = 0x1FFF'FF00;

// IOP kernel error numbers the managers answer.
inline constexpr int32_t kIopErrorUnknownId = -1;
inline constexpr int32_t kIopErrorFoundHandler = -104;
inline constexpr int32_t kIopErrorNotFoundHandler = -105;
inline constexpr int32_t kIopErrorNoMemory = -400;
inline constexpr int32_t kIopErrorDormant = -413;
inline constexpr int32_t kIopErrorNotDormant = -414;
inline constexpr int32_t kIopErrorReleaseWait = -418;  // also: an event-flag condition that does not hold
inline constexpr int32_t kIopErrorSemaZero = -419;
inline constexpr int32_t kIopErrorSemaOverflow = -420;
inline constexpr int32_t kIopErrorWaitDeleted = -425;

enum class IopThreadStatus : uint8_t {
  Dormant = 0,     // created, terminated or ended; never picked
  Ready = 1,
  Running = 2,     // picked for the slice now running
  Sleep = 3,       // SleepThread
  Delay = 4,       // DelayThread or a vblank wait, until wakeCycle
  Sema = 5,        // WaitSema
  Evento = 6,      // WaitEventFlag
  Suspendido = 7,  // suspended, not waiting
  Muerto = 8,      // ended for good; removed at the next reaping
  // Suspended while waiting: the wait (in suspendedWait) goes on; when it
  // ends the thread becomes Suspendido, and ResumeThread returns it to its wait.
  EsperaSuspendida = 9,
};
const char* threadStatusLabel(IopThreadStatus status);

struct IopThread {
  int32_t id = 0;
  IopThreadStatus status = IopThreadStatus::Dormant;
  IopCpuContext context;  // while the thread runs, the interpreter works on this record
  uint32_t entry = 0;
  uint32_t stack = 0;      // the stack block, 0 when none
  uint32_t stackSize = 0;  // at least 256
  uint32_t currentPriority = 0;
  uint32_t initialPriority = 0;
  uint32_t option = 0;
  uint32_t attr = 0;
  uint64_t wakeCycle = 0;
  int32_t waitId = 0;  // the semaphore or event flag waited on
  uint32_t waitBits = 0;
  uint32_t waitMode = 0;
  uint32_t waitResultAddress = 0;
  int32_t wakeupCount = 0;
  IopThreadStatus suspendedWait = IopThreadStatus::Dormant;  // the wait an EsperaSuspendida thread keeps
  uint64_t readyOrder = 0;                                   // its place in its priority's ready queue
  // The wait was made by a guest call nested in the thread's slice (an
  // interrupt handler, a CpuInvokeInKmode function): that call ended at once,
  // so its result has no register left to go to, and the thread's own v0 is
  // live in whatever the thread was doing when it was interrupted.
  bool waitFromNestedCall = false;
};

struct IopSemaphore {
  int32_t id = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
  int32_t count = 0;
  int32_t maxCount = 1;
};

struct IopEventFlag {
  int32_t id = 0;
  uint32_t bits = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
};

struct IopAlarm {
  uint32_t handler = 0;
  uint32_t common = 0;
  uint32_t gp = 0;
  uint64_t deadline = 0;
};

class IopThreadManager {
 public:
  explicit IopThreadManager(IopBus& bus) : bus(bus) {}
  IopThreadManager(const IopThreadManager&) = delete;
  IopThreadManager& operator=(const IopThreadManager&) = delete;

  // --- iop_threads.cpp ----------------------------------------------------------------
  void reset();
  IopThread* find(int32_t id);
  // The thread to run at `now`: Delay threads whose time came become Ready;
  // the chosen one becomes Running and current, its halted and yield flags
  // cleared. Null when nothing is ready.
  IopThread* pickNextThread(uint64_t now);
  // Ends the slice of `thread`: Dormant when its entry returned (pc at the
  // exit trap while it runs) or its context halted (a Muerto thread stays
  // Muerto), Ready when it simply ran out of time; a status set by a blocking
  // call stays, even when that call was the entry's tail call.
  void endSlice(IopThread& thread, uint32_t exitTrap);
  void reapDeadThreads();
  uint64_t nextWakeCycle(uint64_t cap) const;
  // Threads whose pc lies in [start, start + size) die (module unloading).
  void killThreadsInRange(uint32_t start, uint32_t size);
  // The blocking primitives of this library and of vblank and sifcmd: no
  // effect without a current thread.
  void delayCurrentThread(uint64_t cycle, IopCpuContext& caller);
  void sleepCurrentThread(IopCpuContext& caller);
  // Puts the current thread into `wait` for a call made on `caller` and
  // yields `caller`; the wait fields are the caller's to fill.
  void beginWait(IopThreadStatus wait, IopCpuContext& caller);
  // Thread states by what happened to them.
  void makeReady(IopThread& thread);
  // A wait is over (v0 of the thread's context = result, unless the wait
  // was made by a nested call): Ready, or Suspendido when it was suspended
  // meanwhile.
  void endWait(IopThread& thread, int32_t result);
  // The wait a thread is in (Sleep, Delay, Sema, Evento), Dormant for none.
  static IopThreadStatus waitOf(const IopThread& thread);
  void dump(uint64_t cycle) const;

  // --- iop_sync.cpp ------------------------------------------------------------------
  int32_t createEventFlag(uint32_t attr, uint32_t option, uint32_t bits);
  bool setEventFlagBits(int32_t id, uint32_t bits);
  void releaseEventFlagWaiters(IopEventFlag& flag);
  void releaseSemaWaiter(int32_t id);
  int32_t setAlarm(uint32_t clockAddress, uint32_t handler, uint32_t common, uint32_t gp, uint64_t now);
  int32_t cancelAlarm(uint32_t handler, uint32_t common);
  void fireDueAlarms(uint64_t now, detail::IopGuestExecutor& executor);
  uint64_t nextAlarmCycle(uint64_t cap) const;

  IopBus& bus;
  std::map<int32_t, IopThread> threads;  // walked in ascending id order
  std::map<int32_t, IopSemaphore> semaphores;
  std::map<int32_t, IopEventFlag> eventFlags;
  std::vector<IopAlarm> alarms;  // insertion order, at most 64
  bool firingAlarms = false;
  int32_t nextThreadId = 1;
  int32_t nextSemaId = 1;
  int32_t nextEventFlagId = 1;
  IopThread* currentThread = nullptr;  // the thread whose slice is running; null outside slices
  bool reapPending = false;
  uint64_t nextReadyOrder = 1;
};

// The library handlers (routed by the import dispatch): true when the index
// was served, with the result in the caller's v0.
bool dispatchThbase(IopThreadManager& manager, uint16_t index, IopCpuContext& context, uint64_t now);
bool dispatchThsemap(IopThreadManager& manager, uint16_t index, IopCpuContext& context);
bool dispatchThevent(IopThreadManager& manager, uint16_t index, IopCpuContext& context);

// A count of microseconds as IOP cycles, rounded up, at least 1.
uint64_t delayCycles(uint32_t microseconds);

}  // namespace velk::iop
