#pragma once
// The EE kernel: guest threads as records run one at a time on the game
// thread, the scheduler that picks them, checkpoints and time slices on the EE
// cycle clock, invocations (interrupt handlers, alarms, the vsync callback,
// syscall overrides, library callbacks) on their own 16 KB guest stacks, timed
// events with vblank pacing against the host clock, IOP pacing, the dispatch
// trace, the syscall table by number and the guest heap set-up.
//
// Threading: everything here runs on the game thread (the host thread that
// ran the last eeKernelReset), without locks, except the operations marked
// "any thread": they touch only EeKernel::lock's lists, the atomic flags and
// the condition variable `wake`.
//
// The entry points that the core and the translated code reach are declared
// by the core (neighbour_services.h, guest_branch.h) and defined here.
//
// Offers, by the file that implements each block:
//   kernel_state.cpp     EeKernel, eeKernelReset, lookups, id allocation
//   scheduler.cpp        eeDispatchLoop, eeProcessPending, eeEnterKernel, eeWakeDispatcher
//   thread_state.cpp     ready queues, blocking, release, preemption, dormancy
//   idle.cpp             eeIdle
//   checkpoint.cpp       eeCheckpoint, eeAdvanceCycles, slices
//   invocations.cpp      invocation queue and frames, pseudo-threads, invocation stacks
//   interrupts.cpp       INTC and DMAC handler lists, eeRaiseInterrupt
//   timed_events.cpp     timed events, requests from other threads
//   vblank.cpp           vblank period, waiters, SetVSyncFlag, vsync callback, game clock
//   iop_pacing.cpp       EE cycles handed to the IOP
//   dispatch_trace.cpp   trace ring, dispatch statistics, status line
//   snapshot.cpp         the published copy of the kernel state
//   syscall_table.cpp    dispatchSyscall, the number table, SetSyscall overrides
//   unknown_syscall.cpp  the unknown-syscall policy
//   heap_setup.cpp       SetupThread, SetupHeap, EndOfHeap, low stacks, zero fill
//   neighbour_bridge.cpp what the kernel needs of units not built yet (EE timers, IOP sink)
//   guest_records.cpp    the guest record rule of the kernel calls
//   syscalls_*.cpp       the kernel calls by family and the operations behind them
//   kernel_call_names.cpp the kernel calls bound by library name
//   elf_part_loader.cpp, guest_host_paths.cpp, iop_module_registry.cpp: further ELF parts, IOP modules

#include "core/guest_branch.h"
#include "core/neighbour_services.h"
#include "core/ps2_memory.h"
#include "core/r5900_context.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

class PS2Runtime;

// ---------------------------------------------------------------------------
// Records (kernel_state.cpp)
// ---------------------------------------------------------------------------

// The names are the ones the debugger shows.
enum class EeThreadStatus : uint8_t { RUN = 0, READY = 1, WAIT = 2, WAITSUSP = 3, SUSPEND = 4, DORMANT = 5 };

enum class EeWaitType : uint8_t { NONE = 0, SLEEP = 1, SEMA = 2, EVENT = 3, VSYNC = 4, EXTERNAL = 5, MPEG = 6 };

struct EeSemaphoreWait {
  int32_t semaphoreId = 0;
};
struct EeEventFlagWait {
  int32_t flagId = 0;
  uint32_t pattern = 0;
  uint32_t mode = 0;
  uint32_t resultAddress = 0;
};
struct EeVBlankWait {
  uint64_t target = 0;
  int32_t resultMode = 0;
};
struct EeKeyedWait {
  int32_t key = 0;
  uint64_t value = 0;
};
// The alternative always matches the wait type (empty for NONE and SLEEP).
using EeWaitPayload = std::variant<std::monostate, EeSemaphoreWait, EeEventFlagWait, EeVBlankWait, EeKeyedWait>;
using EeContextCompletion = std::function<void(R5900Context&)>;

struct EeWait {
  EeWaitType type = EeWaitType::NONE;
  EeWaitPayload payload;
  EeContextCompletion completion;  // run by the release before the thread resumes; may be empty
  // The semaphore id of a SEMA wait, the flag id of an EVENT wait, else 0.
  int32_t objectId() const;
};

enum class EeInvocationKind : uint8_t {
  InterruptHandler = 0,
  AlarmHandler = 1,
  VSyncCallback = 2,
  LibraryCallback = 3,
  SyscallOverride = 4,
  ExitHandler = 5,
  LibraryRoutine = 6,
  SifCommandHandler = 7,
};
// Kinds injected even into a thread running other frames (never into one
// already running an interrupt-kind frame).
bool eeIsInterruptKind(EeInvocationKind kind);

// A guest call made by the kernel: a complete context (pc = function, ra = 0)
// and the host completion run when the function returns to address 0.
struct EeInvocation {
  EeInvocationKind kind = EeInvocationKind::InterruptHandler;
  uint64_t sequence = 0;
  uint64_t key = 0;
  // The raise that queued an interrupt handler (1, 2, 3...; 0 for the other
  // kinds): the handlers of one raise run back to back on the same thread,
  // as the console's dispatcher calls them in one exception.
  uint64_t raise = 0;
  R5900Context context;
  // (the finished call's context, the context it returns to); may be empty.
  std::function<void(const R5900Context& finished, R5900Context& resumed)> completion;
};

struct EeThread {
  int32_t id = 0;  // 1 main, 2..255 created, negative pseudo-threads
  R5900Context context;
  uint32_t entry = 0;
  uint32_t stack = 0;
  int32_t stackSize = 0;
  uint32_t gp = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
  uint32_t startArgument = 0;
  int32_t initialPriority = 0;
  int32_t currentPriority = 0;
  EeThreadStatus status = EeThreadStatus::DORMANT;
  int32_t suspendCount = 0;
  int32_t wakeupCount = 0;
  bool ownsStack = false;
  uint32_t tlsAddress = 0;
  EeWait wait;
  // By frame depth (0: the thread's own context): run on that frame's
  // context before its guest code goes on, once no frame above it is left (a
  // handler frame pushed meanwhile ends first). One per depth, so a frame
  // above a caller whose answer is pending may block and be released without
  // losing that answer. Set through eeSetResume.
  std::map<size_t, EeContextCompletion> resume;
  std::vector<EeInvocation> frames;  // innermost last

  // The context of the last frame, else the base context.
  R5900Context& topContext() { return frames.empty() ? context : frames.back().context; }
};

// Kernel objects whose syscalls a later unit fills in; the kernel core needs
// their waiter queues (eeClearWait) and the alarm's call (timed events).
struct EeSemaphore {
  int32_t id = 0;
  int32_t count = 0;
  int32_t maxCount = 0;
  int32_t initCount = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
  std::deque<int32_t> waiters;
};
struct EeEventFlag {
  int32_t id = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
  uint32_t initPattern = 0;
  uint32_t pattern = 0;
  std::deque<int32_t> waiters;
};
struct EeAlarm {
  int32_t id = 0;
  uint16_t ticks = 0;
  uint32_t handler = 0;
  uint32_t argument = 0;
  uint32_t gp = 0;
};

// One registration in the INTC (list 0) or DMAC (list 1) handler list.
struct EeHandlerEntry {
  int32_t id = 0;
  int32_t cause = 0;
  uint32_t handler = 0;
  uint32_t arg = 0;
  uint32_t gp = 0;
  uint32_t sp = 0;  // kept, not used
  bool enabled = true;
  int32_t order = 0;  // smaller first
};

// The payload of a timed event or of a request posted by another thread
// (EeEventPayload, EeTimedEventType) is declared by the core
// (neighbour_services.h): the runtime posts requests too.
struct EeTimedEvent {
  uint64_t cycleDeadline = 0;
  int64_t hostDeadline = 0;  // game-clock ns
  EeEventPayload payload;
  uint64_t sequence = 0;
};

// The copy of the kernel state that other threads (the debugger) read.
// One thread as the debugger shows it; pc, ra, sp and contextGp come from
// the top frame's context when the thread has frames.
struct EeThreadSnapshot {
  int32_t id = 0;
  EeThreadStatus status = EeThreadStatus::DORMANT;
  int32_t currentPriority = 0;
  EeWaitType waitType = EeWaitType::NONE;
  uint32_t pc = 0;
  uint32_t frameCount = 0;
  uint32_t ra = 0;
  uint32_t sp = 0;
  uint32_t contextGp = 0;
  uint32_t entry = 0;
  uint32_t stack = 0;
  int32_t stackSize = 0;
  uint32_t gp = 0;  // as created
  int32_t initialPriority = 0;
  int32_t waitId = 0;  // semaphore or event-flag id, else 0
  int32_t suspendCount = 0;
  int32_t wakeupCount = 0;
};
using EeThreadRow = EeThreadSnapshot;
struct EeSemaphoreRow {
  int32_t id = 0;
  int32_t count = 0;
  int32_t maxCount = 0;
  uint32_t waiters = 0;
};
struct EeEventFlagRow {
  int32_t id = 0;
  uint32_t bits = 0;
  uint32_t initialBits = 0;
  uint32_t attr = 0;
  uint32_t waiters = 0;
};
struct EeKernelSnapshot {
  uint64_t sequence = 0;  // 1 for the kernel object's first publish, never restarted
  int32_t currentThreadId = 0;
  uint64_t cycleClock = 0;
  uint64_t sliceEnd = 0;
  uint64_t nextEvent = 0;  // earliest timed-event cycle, 0 when none
  uint64_t vblankCount = 0;
  size_t pendingInvocations = 0;
  std::vector<EeThreadSnapshot> threads;  // ids >= 0, ascending
  std::vector<EeSemaphoreRow> semaphores;  // ascending id
  std::vector<EeEventFlagRow> eventFlags;  // ascending id
};

inline constexpr uint32_t kEePriorityCount = 128;
inline constexpr uint64_t kEeSliceCycles = 0x10000;
inline constexpr uint64_t kEeCyclesPerSecond = 294'912'000;
inline constexpr uint32_t kEeInvocationStackBytes = 0x4000;
inline constexpr uint32_t kEeIntcList = 0;
inline constexpr uint32_t kEeDmacList = 1;

// Kernel error numbers (the PS2 kernel's own).
enum EeKernelError : int32_t {
  kEeErrorGeneral = -1,
  kEeErrorIllegalPriority = -403,
  kEeErrorIllegalMode = -405,
  kEeErrorIllegalThreadId = -406,
  kEeErrorUnknownThread = -407,
  kEeErrorUnknownSemaphore = -408,
  kEeErrorUnknownEventFlag = -409,
  kEeErrorDormant = -413,
  kEeErrorNotDormant = -414,
  kEeErrorNotSuspended = -415,
  kEeErrorNotWaiting = -416,
  kEeErrorReleaseWait = -418,
  kEeErrorSemaZero = -419,
  kEeErrorSemaOverflow = -420,
  kEeErrorEventCondition = -421,
  kEeErrorEventMultiWait = -422,
  kEeErrorEventZeroPattern = -423,
  kEeErrorWaitDeleted = -425,
};

// The program's Exit call that left something of the guest able to run.
struct EeProgramExit {
  int32_t status = 0;
  int32_t threadId = 0;
};

// The one object that holds every guest-visible kernel object. Members are
// owned by the game thread and used there without a lock, except those that
// `lock` guards and the atomics (see the threading note at the top).
class EeKernel {
 public:
  explicit EeKernel(PS2Runtime* runtime);
  // Sets the stop flags and wakes every waiter first.
  ~EeKernel();
  EeKernel(const EeKernel&) = delete;
  EeKernel& operator=(const EeKernel&) = delete;

  PS2Runtime* runtime = nullptr;
  uint8_t* ram = nullptr;
  std::array<std::deque<int32_t>, kEePriorityCount> readyQueues;
  std::unordered_map<int32_t, EeThread> threads;
  std::unordered_map<int32_t, EeSemaphore> semaphores;
  std::unordered_map<int32_t, EeEventFlag> eventFlags;
  std::unordered_map<int32_t, EeAlarm> alarms;
  std::array<std::unordered_map<int32_t, EeHandlerEntry>, 2> handlerLists;  // INTC, DMAC
  int32_t nextThreadId = 2;
  int32_t nextPseudoThreadId = -1;
  int32_t nextSemaId = 1;
  int32_t nextEventFlagId = 1;
  int32_t nextAlarmId = 1;
  std::array<int32_t, 2> nextHandlerId{1, 1};
  std::array<std::array<int32_t, 2>, 2> handlerOrder{{{0, 1000}, {0, 1000}}};  // {first, last}
  std::array<uint32_t, 2> interruptMask{0xFFFF'FFFFu, 0xFFFF'FFFFu};
  int32_t currentThreadId = 0;
  bool preemptRequested = false;
  bool sliceExpired = false;
  bool inInterruptHandler = false;
  // A thread that rotated its own ready queue inside a handler: it goes to
  // the back of that queue when the handler ends (0: none).
  int32_t heldRotation = 0;
  uint64_t raiseCount = 0;  // numbers the raises for EeInvocation::raise
  uint32_t pendingTimerCauses = 0;
  uint64_t cycleClock = 0;
  uint64_t sliceEnd = kEeSliceCycles;
  uint64_t fastCheckLimit = 0;
  uint64_t fastCycles = 0;
  // Counters since the last reset: checkpoints asked (every eeCheckpoint
  // call, fast or not) and host functions the scheduler entered.
  uint64_t checkpointCalls = 0;
  uint64_t dispatchCount = 0;
  std::thread::id ownerThread{};  // default id = never reset
  bool schedulerActive = false;
  std::atomic<bool> runningGuest{false};  // read by the debugger on the main thread
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> checkRequested{false};
  int32_t syncCountdown = 0;
  // Set by the program's Exit while something could still run; the
  // scheduler asks again each time it goes idle (eeEndExitedProgram).
  std::optional<EeProgramExit> programExit;

  std::mutex lock;                  // guards requests, timedEvents, nextEventCycle and the waits on wake
  std::condition_variable wake;     // wakes the game thread from timed and idle waits
  std::deque<EeEventPayload> requests;
  std::vector<EeTimedEvent> timedEvents;
  std::deque<EeInvocation> pendingInvocations;
  uint64_t eventSequence = 0;
  uint64_t invocationSequence = 0;
  uint64_t vblankCount = 0;
  uint32_t vsyncFlagAddress = 0;
  uint32_t vsyncCountAddress = 0;
  uint32_t vsyncCallback = 0;
  uint32_t vsyncCallbackGp = 0;
  uint32_t vsyncCallbackSp = 0;
  // (thread id as uint32) << 32 | frame depth -> initial sp of that frame's stack.
  std::unordered_map<uint64_t, uint32_t> invocationStacks;
  std::vector<uint32_t> freeInvocationStacks;  // given back by deleted threads
  std::atomic<uint64_t> nextEventCycle{0};     // written under `lock`, read by the checkpoint

  std::mutex snapshotLock;  // guards snapshot
  EeKernelSnapshot snapshot;
  // Run by the game thread after each snapshot it publishes (set from any
  // thread): how an observer, the debugger, copies state that only the game
  // thread may read (the main context, the IO registers). Null: nothing.
  std::atomic<void (*)(PS2Runtime&)> snapshotObserver{nullptr};
};

// Creates the kernel the runtime owns (also declared in neighbour_services.h).
Owned<EeKernel> makeEeKernel(PS2Runtime* runtime);

// The full reset: every object cleared, thread 1 made from entryContext and
// READY in queue 0, the first vblank start scheduled.
void eeKernelReset(EeKernel& kernel, uint8_t* ram, const R5900Context& entryContext);
EeThread* eeFindThread(EeKernel& kernel, int32_t id);
EeSemaphore* eeFindSemaphore(EeKernel& kernel, int32_t id);
EeEventFlag* eeFindEventFlag(EeKernel& kernel, int32_t id);
int32_t eeCurrentThreadId(const EeKernel& kernel);
bool eeIsRunningGuest(const EeKernel& kernel);
// 2..255 from the cursor, 0 when all are taken.
int32_t eeAllocateThreadId(EeKernel& kernel);
// 1..0x7FFFFFFF from the cursor, 0 when all are taken.
template <class Map>
int32_t eeAllocateObjectId(int32_t& cursor, const Map& map) {
  const int32_t start = cursor < 1 ? 1 : cursor;
  int32_t k = start;
  for (;;) {
    const int32_t next = k == 0x7FFF'FFFF ? 1 : k + 1;
    if (map.find(k) == map.end()) {
      cursor = next;
      return k;
    }
    if (next == start) return 0;
    k = next;
  }
}
// A context with the power-on values only.
R5900Context eeFreshContext();
// Writes a 32-bit result sign-extended into the low 64 bits, high 64 bits 0.
void eeSetRegister(R5900Context& context, uint32_t reg, int32_t value);
void eeSetThreadStackInfo(EeKernel& kernel, uint32_t stack, int32_t stackSize, uint32_t gp);

// ---------------------------------------------------------------------------
// Scheduler (scheduler.cpp)
// ---------------------------------------------------------------------------

// Runs until a stop is requested; the game thread's body after eeKernelReset.
void eeDispatchLoop(EeKernel& kernel);
// Housekeeping of every pass: due events, queued interrupts, timer causes,
// posted requests, a requested preemption.
void eeProcessPending(EeKernel& kernel);
// The first call of every syscall handler; resets a never-reset kernel and
// makes a thread current when none is.
void eeEnterKernel(EeKernel& kernel, R5900Context* callerContext, uint8_t* ram);
// (any thread) Sets the stop flags and wakes every waiter; declared in
// neighbour_services.h.

// ---------------------------------------------------------------------------
// Thread states (thread_state.cpp)
// ---------------------------------------------------------------------------

EeThread* eePickNextThread(EeKernel& kernel);
void eeMakeReady(EeKernel& kernel, EeThread& thread, bool atFront);
void eeRemoveFromReadyQueue(EeKernel& kernel, EeThread& thread);
// Both leave by EeDispatcherTransfer.
[[noreturn]] void eeBlockCurrent(EeKernel& kernel, EeWait wait);
[[noreturn]] void eeBlockCurrentOn(EeKernel& kernel, EeWaitType type, int32_t key, uint64_t value,
                                   EeContextCompletion completion);
void eeReleaseWait(EeKernel& kernel, EeThread& thread, int32_t result, bool fromInterrupt);
// Sets the thread's resume for the context of frame `frameDepth` (0: its own
// context; thread.frames.size() for its top context now), replacing one set
// for that depth before. A resume whose frame has ended by the time the
// thread runs is dropped.
void eeSetResume(EeThread& thread, size_t frameDepth, EeContextCompletion completion);
// Takes the resume pending for frame `frameDepth` out of the thread (empty
// when there is none).
EeContextCompletion eeTakeResume(EeThread& thread, size_t frameDepth);
// Whether an interrupt-kind frame is on the thread (a handler runs there).
bool eeHasInterruptFrame(const EeThread& thread);
// Whether the current thread runs a handler: an interrupt-kind frame is on
// it, at the top or under a frame the handler started. A handler runs to its
// end on the thread it interrupted, as on the console, where it runs with
// interrupts off: no thread switch happens meanwhile (unless the thread
// blocks), and what the handler asked (a wake of a better thread, a priority
// change, a rotation, a suspension, a slice end) takes effect at its end.
bool eeSwitchHeld(const EeKernel& kernel);
// Carries out what the handlers of the current thread asked, once its last
// interrupt-kind frame has ended (and no further handler of the same raise
// is pending): a suspension, a rotation, a preemption; a pseudo-thread left
// without frames becomes dormant.
void eeEndHeldSwitch(EeKernel& kernel, EeThread& thread);
void eeClearWait(EeKernel& kernel, EeThread& thread);
void eeRequestPreemptIfHigher(EeKernel& kernel, const EeThread& thread, bool fromInterrupt);
void eeApplyPreemption(EeKernel& kernel);
// Throws EeDispatcherTransfer when a better thread waits (not from interrupt).
void eeYieldIfRequested(EeKernel& kernel, bool fromInterrupt);
void eeMakeDormant(EeKernel& kernel, EeThread& thread);
void eeSyncMainContext(EeKernel& kernel);
void eeSyncLastRegisters(EeKernel& kernel);
// Status RUN, current, a new slice.
void eeMakeCurrent(EeKernel& kernel, EeThread& thread);

// ---------------------------------------------------------------------------
// Idle wait (idle.cpp)
// ---------------------------------------------------------------------------

// Sleeps until the next timed event or EE timer is due, a request arrives or a
// stop is requested; then advances the clock to the deadline.
void eeIdle(EeKernel& kernel);

// ---------------------------------------------------------------------------
// Checkpoints and the cycle clock (checkpoint.cpp)
// ---------------------------------------------------------------------------

// eeCheckpoint is declared in guest_branch.h.
void eeAdvanceCycles(EeKernel& kernel, uint32_t cost);
void eeStartSlice(EeKernel& kernel);
bool eeFastCheckpointEnabled();
// A stress switch for resume points: every n-th checkpoint that translated
// code asks while the scheduler runs it gives the game thread back, as a
// slice end would (0: off, the ordinary behaviour). Results must not change;
// a translation whose resume points lose state shows it at once. Process-wide;
// VELK_EE_CEDER_CADA=n sets it at start.
void eeSetYieldEveryCheckpoints(uint64_t n);
// (tests, benchmarks; game thread) Every full checkpoint takes the general
// forms of the EE timer tick and the IOP pacing step, as it does when an
// experiment mode is set, instead of the inline road of the common case.
// Results are the same either way; the two forms can be compared.
void eeSetCheckpointReferenceForm(bool on);
bool eeHasReadyAtOrAbove(const EeKernel& kernel, int32_t priority);

// ---------------------------------------------------------------------------
// Invocations (invocations.cpp)
// ---------------------------------------------------------------------------

void eeQueueInvocation(EeKernel& kernel, EeInvocation invocation);
[[noreturn]] void eePushInvocation(EeKernel& kernel, EeInvocation invocation);
bool eeFindInvocation(EeKernel& kernel, EeInvocationKind kind, uint64_t key);
EeThread& eeInterruptThread(EeKernel& kernel);
// The 16 KB stack of the current thread's next frame (initial sp).
uint32_t eeInvocationStack(EeKernel& kernel);
// A deleted thread's stacks go to the free pool.
void eeReleaseInvocationStacks(EeKernel& kernel, int32_t threadId);

// ---------------------------------------------------------------------------
// Interrupt handler lists (interrupts.cpp); eeRaiseInterrupt and
// raiseDmacInterrupt are declared in neighbour_services.h.
// ---------------------------------------------------------------------------

int32_t eeAddHandler(EeKernel& kernel, uint32_t list, int32_t cause, uint32_t handler, bool atEnd, uint32_t arg,
                     uint32_t gp, uint32_t sp);
int32_t eeRemoveHandler(EeKernel& kernel, uint32_t list, int32_t cause, int32_t id);
int32_t eeSetHandlerEnabled(EeKernel& kernel, uint32_t list, int32_t id, bool enabled);
int32_t eeSetInterruptEnabled(EeKernel& kernel, uint32_t list, uint32_t cause, bool enabled);

// ---------------------------------------------------------------------------
// Timed events (timed_events.cpp)
// ---------------------------------------------------------------------------

// (any thread)
void eeScheduleEvent(EeKernel& kernel, uint64_t cycleDeadline, int64_t hostDeadline, EeEventPayload payload);
// Called with `lock` held.
void eeUpdateNextDeadline(EeKernel& kernel);
void eeFireDueEvents(EeKernel& kernel);
void eeHandleTimedEvent(EeKernel& kernel, const EeEventPayload& payload);
// eePostRequest (any thread) is declared in neighbour_services.h.

// ---------------------------------------------------------------------------
// Vblank timing and the game clock (vblank.cpp); eeVblankCount and
// eeWaitForVBlank are declared in guest_branch.h.
// ---------------------------------------------------------------------------

// Blocks the current thread until the vblank count exceeds target.
[[noreturn]] void eeWaitForVBlankThen(EeKernel& kernel, uint64_t target, int32_t resultMode,
                                      EeContextCompletion completion);
void eeReleaseVBlankWaiters(EeKernel& kernel, uint64_t count);
void eeReleaseKeyedWaiters(EeKernel& kernel, int32_t key, uint64_t value, int32_t result);
uint32_t eeSetVSyncCallback(EeKernel& kernel, uint32_t address, uint32_t gp);
void eeSetVSyncFlag(EeKernel& kernel, uint32_t flagAddress, uint32_t countAddress);
// (syscalls_interrupts.cpp) The vblank-start writes of SetVSyncFlag's words:
// the flag word 1, the count word the vblank count, through the guest record
// rule (the scratchpad included).
void eeWriteVSyncWords(EeKernel& kernel);
// (any thread) PAL 20000 us, NTSC 16667 us.
void eeSetVideoTiming(bool pal);
uint32_t eeVBlankPeriodUs();
uint64_t eeVBlankPeriodCycles();
// (any thread)
void eeSetFastForward(bool on);
bool eeFastForwardActive();
// Host steady clock in ns plus the offset that fast-forward grows.
int64_t eeGameClockNow();
// (tests; any thread, before the game thread runs) Puts `now` (ns) in the
// place of the host steady clock for everything the kernel times: the
// real-time catch-up, event deadlines, pacing. Null puts the steady clock
// back. A clock that stands still keeps the guest clock off real time; with
// timed events pending it needs fast-forward on, since the kernel's timed
// waits would never reach a host deadline.
void eeSetHostClock(int64_t (*now)());
uint64_t eeGameClockSkipped();

// ---------------------------------------------------------------------------
// IOP pacing (iop_pacing.cpp)
// ---------------------------------------------------------------------------

// The pacing step of a full checkpoint: lag = catch-up cycles, due = cycles run.
void eeIopPacingStep(EeKernel& kernel, uint64_t lag, uint64_t due);
// Idle: hands everything pending and owed at once; true when it delivered.
bool eeIopDeliverAllPending(EeKernel& kernel);
void eeIopPacingReport(EeKernel& kernel);
struct EeIopPacingCounters {
  uint64_t pending = 0, debt = 0, delivered = 0, discarded = 0, step = 0;
};
EeIopPacingCounters eeIopPacingCounters();

// ---------------------------------------------------------------------------
// Dispatch trace and statistics (dispatch_trace.cpp)
// ---------------------------------------------------------------------------

enum class EeStatsTable : uint8_t { Dispatches = 0, Exits = 1, Deferred = 2 };
void eeTraceDispatch(const EeThread& thread, const R5900Context& context);
void eePrintDispatchTrace();
bool eeDispatchStatsEnabled();
bool eeDispatchStats(EeStatsTable table, uint32_t pc, uint8_t tag, int32_t thread);
void eePrintSchedulerStatus(EeKernel& kernel);

// ---------------------------------------------------------------------------
// Snapshot (snapshot.cpp)
// ---------------------------------------------------------------------------

// (game thread) Publishes the snapshot, then runs the snapshot observer.
void eePublishSnapshot(EeKernel& kernel);
// (any thread)
EeKernelSnapshot eeCopySnapshot(EeKernel& kernel);

// ---------------------------------------------------------------------------
// Syscall table (syscall_table.cpp, unknown_syscall.cpp); dispatchSyscall and
// handleUnknownSyscall are declared in guest_branch.h.
// ---------------------------------------------------------------------------

// Every number the table lists, with its handler's name (for tests and the
// debugger), ascending by number.
struct EeSyscallRow {
  int32_t number;
  const char* name;
  GuestFunction handler;
};
const std::vector<EeSyscallRow>& eeSyscallTable();
GuestFunction eeFindSyscallHandler(int32_t number);

// What a number without a host behaviour answers, decided in one place:
// UnknownSyscallPolicy::AnswerZero keeps the answer the game was logged to
// depend on (v0 = 0); AnswerError answers -1 (VELK_SYSCALL_DESCONOCIDA=error).
enum class UnknownSyscallPolicy : uint8_t { AnswerZero = 0, AnswerError = 1 };
UnknownSyscallPolicy unknownSyscallPolicy();
// The report of a call with no host behaviour yet (the unlisted numbers and
// the handler stubs a later unit fills): three report lines, a bounded count
// line, then v0 as the policy says.
void answerUnknownSyscall(uint8_t* rdram, R5900Context* ctx, int32_t encoded, int32_t chosen);
// How often a number has reached the unknown-syscall report.
uint64_t unlistedSyscallHits(int32_t number);

// ---------------------------------------------------------------------------
// Guest heap set-up (heap_setup.cpp)
// ---------------------------------------------------------------------------

// Host settings the game layer makes before the game's start-up code runs.
void setRuntimeHeapReserve(uint32_t size);
void setRuntimeHeapRange(uint32_t low, uint32_t high);
void reserveGuestRange(uint32_t low, uint32_t high);
// A 16-aligned stack top from the low ranges, or 0.
uint32_t allocateLowStack(uint32_t size);
bool hasLowStackRanges();
// Zero-fills [address, address + count) of guest memory; stops at the first
// unmapped byte.
void zeroGuestClamped(uint8_t* rdram, uint32_t address, uint64_t count);
// The lowest address no kernel-carved stack may go below: the game heap's end.
uint32_t eeGameHeapFloor(PS2Runtime* runtime);
// The set-up values after the last SetupThread/SetupHeap (tests, debugger).
struct HeapSetupView {
  uint32_t runtimeHeapReserve = 0;
  uint32_t fixedRuntimeHeapLow = 0;
  uint32_t fixedRuntimeHeapHigh = 0;
  bool fixedRangeActive = false;
  uint32_t gameHeapEnd = 0;
  bool reserveCarved = false;
  uint32_t mainStackBottom = 0;
};
HeapSetupView heapSetupView();

// ---------------------------------------------------------------------------
// Neighbour bridge (neighbour_bridge.cpp): what the kernel takes from units
// that are not built yet, each in one replaceable place.
// ---------------------------------------------------------------------------

// EE timers (guest memory's timer model).
uint32_t eeTickTimers(EeKernel& kernel, uint64_t cycles);
int64_t eeCyclesToNextTimerEvent(EeKernel& kernel);
void eeResetTimers(EeKernel& kernel);
// Where IOP cycles go: to the runtime's IOP (a slice for its host thread in
// the threaded mode), or to the sink a test installs in its place.
using EeIopCycleSink = std::function<void(uint64_t eeCycles, bool threaded)>;
void eeSetIopCycleSink(EeIopCycleSink sink);
void eeDeliverIopCycles(EeKernel& kernel, uint64_t eeCycles, bool threaded);
// The IOP host adapter's barrier before the idle wait; true when it applied work.
bool eeSyncWithIopThread(EeKernel& kernel);
// The game layer's experiment mode (0 = none; abExperimentMode, which the
// game layer sets and the core reads too).
inline int32_t eeExperimentMode() { return abExperimentMode.load(std::memory_order_relaxed); }
inline void eeSetExperimentMode(int32_t mode) { abExperimentMode.store(mode); }

// ---------------------------------------------------------------------------
// Guest records (guest_records.cpp): the one rule by which the kernel calls
// turn a guest address into a host view of a fixed-size record.
// ---------------------------------------------------------------------------

// Accepted when the address is a multiple of 4 and all `size` bytes lie in
// the scratchpad (0x7000'0000 or 0xF000'0000 window) or in the 64 MB of RAM
// (direct below 0x400'0000, or the 0x2000'0000 and 0x8000'0000 segments masked
// with 0x1FFF'FFFF); otherwise empty. `alignment` may ask for 8.
GuestSpan eeGuestRecord(PS2Runtime* runtime, uint8_t* ram, uint32_t address, uint32_t size, uint32_t alignment = 4);
uint32_t eeLoadWord(const GuestSpan& record, uint32_t offset);
void eeStoreWord(const GuestSpan& record, uint32_t offset, uint32_t value);

// ---------------------------------------------------------------------------
// Kernel operations behind the syscalls (results are the v0 values).
// ---------------------------------------------------------------------------

// syscalls_threads.cpp
struct EeThreadParams {
  uint32_t entry = 0;
  uint32_t stack = 0;
  int32_t stackSize = 0;
  uint32_t gp = 0;
  int32_t initialPriority = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
};
int32_t eeCreateThread(EeKernel& kernel, const EeThreadParams& params);
// handedBack: a kernel-owned stack the caller frees (0 when none).
int32_t eeDeleteThread(EeKernel& kernel, int32_t id, uint32_t& handedBack);
int32_t eeStartThread(EeKernel& kernel, int32_t id, uint32_t argument, const R5900Context& caller,
                      bool fromInterrupt);
[[noreturn]] void eeExitCurrentThread(EeKernel& kernel, bool deleteThread);
// The program's Exit: the current thread ends (kept, as with ExitThread), and
// when nothing can run again (eeGuestCanGoOn false) the run is asked to stop
// with one line saying so. Otherwise the Exit is remembered and the question
// asked again whenever the scheduler goes idle.
[[noreturn]] void eeExitProgram(EeKernel& kernel, int32_t status);
// After a remembered Exit: when nothing can run again, asks the run to stop
// with that Exit's line and answers true. What was pending at the Exit (an
// interrupt, an invocation, a request) has been delivered by then, and has
// run, or turned out to run nothing.
bool eeEndExitedProgram(EeKernel& kernel);
// Whether anything of the guest can still run: a thread that runs or is
// ready, one in a wait the kernel or another host thread ends by itself
// (vblank, IOP), a handler frame or queued invocation, a queued interrupt or
// posted request, or something armed that runs guest code when its time
// comes (an alarm, the vsync callback, an enabled interrupt handler).
// Pending work counts whatever it will turn out to run; the question is asked
// again once it has been delivered (eeEndExitedProgram).
bool eeGuestCanGoOn(EeKernel& kernel);
int32_t eeTerminateThread(EeKernel& kernel, int32_t id, uint32_t& handedBack);
int32_t eeChangeThreadPriority(EeKernel& kernel, int32_t id, int32_t priority, bool fromInterrupt);
int32_t eeRotateThreadReadyQueue(EeKernel& kernel, int32_t priority);
int32_t eeReleaseWaitThread(EeKernel& kernel, int32_t id, bool fromInterrupt);
int32_t eeWakeupThread(EeKernel& kernel, int32_t id, bool fromInterrupt);
int32_t eeCancelWakeupThread(EeKernel& kernel, int32_t id);
int32_t eeSuspendThread(EeKernel& kernel, int32_t id);
int32_t eeResumeThread(EeKernel& kernel, int32_t id);
// Pushes the frames last element first (the first one runs first); never returns.
[[noreturn]] void eePushInvocationFrames(EeKernel& kernel, std::vector<EeInvocation> frames);

// syscalls_semaphores.cpp
int32_t eeCreateSema(EeKernel& kernel, int32_t initCount, int32_t maxCount, uint32_t attr, uint32_t option);
int32_t eeDeleteSema(EeKernel& kernel, int32_t id, bool fromInterrupt);
// Also called by the SIF RPC completion (from interrupt, without a kernel entry).
int32_t eeSignalSema(EeKernel& kernel, int32_t id, bool fromInterrupt);
int32_t eePollSema(EeKernel& kernel, int32_t id);

// syscalls_event_flags.cpp
int32_t eeCreateEventFlag(EeKernel& kernel, uint32_t initialBits, uint32_t attr, uint32_t option);
int32_t eeDeleteEventFlag(EeKernel& kernel, int32_t id, bool fromInterrupt);
int32_t eeSetEventFlag(EeKernel& kernel, int32_t id, uint32_t bits, bool fromInterrupt);
int32_t eeClearEventFlag(EeKernel& kernel, int32_t id, uint32_t bits);

// syscalls_alarms.cpp: one tick is 18,875 EE cycles and 64 us of game clock.
inline constexpr uint64_t kEeAlarmTickCycles = 18'875;
inline constexpr int64_t kEeAlarmTickNs = 64'000;
int32_t eeSetAlarm(EeKernel& kernel, uint32_t ticks, uint32_t handler, uint32_t argument, uint32_t gp);
int32_t eeReleaseAlarm(EeKernel& kernel, int32_t id);

// ---------------------------------------------------------------------------
// Guest device paths (guest_host_paths.cpp). The boot helper hands the
// kernel its folders and, once a disc image is mounted, a reader of its files
// (with the mods overlay); the kernel does not see the host layer itself.
// ---------------------------------------------------------------------------

struct GuestHostFolders {
  std::string hostRoot;
  std::string host0Root;
  std::string cdRoot;
  std::string memoryCardFolder;
};
// What the disc reader made of a disc name.
enum class GuestDiscRead : uint8_t {
  Read,      // the bytes are the file's: a replacement of the mods overlay, else the image's
  Missing,   // the mounted image has no such file (or it could not be read whole)
  TooLarge,  // larger than the bound: refused unread
  Folder,    // no image is mounted and no replacement exists: the kernel reads the disc folder
};
// (discName: the guest's rest without the device, '/' separators, no version
// suffix; at most maxBytes are read) -> the outcome, the bytes when Read.
using GuestDiscFileReader =
    std::function<GuestDiscRead(const std::string& discName, uint64_t maxBytes, std::vector<uint8_t>& bytes)>;
void setGuestHostFolders(GuestHostFolders folders);
void setGuestDiscFileReader(GuestDiscFileReader reader);
GuestDiscFileReader guestDiscFileReader();

enum class GuestDevice : uint8_t { Invalid = 0, Host = 1, Disc = 2, MemoryCard = 3, Rom = 4, Drive = 5 };
struct GuestDevicePath {
  GuestDevice device = GuestDevice::Invalid;
  std::string rest;  // after the device's colon
};
// "host0:"/"host:", "cdrom0:"/"cdrom:" or a bare name, "mc0:", "rom0:", a drive letter.
GuestDevicePath splitGuestDevicePath(std::string_view path);
// Backslashes become '/', a ";digits" version suffix and leading slashes go.
std::string normalizeGuestRelativePath(std::string_view path);
// The folder joined with the normalised rest, lexically normal; empty when
// the result would leave the folder.
std::string joinHostPath(const std::string& folder, std::string_view rest);
// The host file of a guest path; empty for rom0:, drive paths, invalid
// devices and paths that climb out of their folder.
std::string resolveGuestHostPath(std::string_view guestPath);

// ---------------------------------------------------------------------------
// ELF parts (elf_part_loader.cpp) and IOP modules (iop_module_registry.cpp)
// ---------------------------------------------------------------------------

// The 16-byte record the SIF ELF loading returns to the guest.
struct SifExecData {
  uint32_t entry = 0;
  uint32_t gp = 0;
  uint32_t sp = 0;
  uint32_t reserved = 0;
};
// Loads every PT_LOAD segment; false with the reason on failure (segments
// already written stay written).
bool loadElfSegments(const std::vector<uint8_t>& file, PS2Memory& memory, const std::string& section,
                     SifExecData& result, std::string& reason);
// Bytes at RAM offsets (address + i) & 0x3FF'FFFF up to a 0 or the maximum.
std::string readGuestCString(uint8_t* rdram, uint32_t address, uint32_t maximum);
// ELF part files are read whole up to this size (guest memory's; the disc
// image reader's bound for whole files too); a larger one is refused unread.
inline constexpr uint64_t kElfPartMaximumBytes = 64ull << 20;
// The ELF named by a guest path: "cdrom0:" through the disc reader (mods
// overlay, mounted image), else the resolved host file. hostPath is empty
// when the path resolves to nothing; on other failures `reason` says why
// ("failed to open ELF", or the size refusal).
bool readGuestElfFile(std::string_view guestPath, std::string& hostPath, std::vector<uint8_t>& bytes,
                      std::string& reason);
// The loader's report lines are limited per process (16 loaded, 16 failed,
// 8 section-filter lines); tests that count them start again from zero.
void resetElfPartReports();
// Tests: the kernel's process-wide values as a fresh process has them, for a
// test binary that runs its cases one after another: the checkpoint switches
// read again from the environment, the clock anchors, IOP pacing, the heap
// set-up settings, the low stack ranges and the dispatch trace cleared, the
// calls' once-read switches (VELK_SEMA_ESTRICTA, VELK_EE_IWAKEUP_PROPIO) read
// again at their next use, the OSD configuration unset, the boot mode records
// written again at the next query and the unknown syscalls' hit counts
// cleared. The game thread must not be running.
void resetKernelProcessState();

struct SifModuleRecord {
  int32_t id = 0;
  std::string name;
  std::string key;  // the name normalised and lower case
  int32_t referenceCount = 0;
  bool loaded = false;
};
struct SifModuleRegistryView {
  std::map<int32_t, SifModuleRecord> byId;
  std::map<std::string, int32_t> byKey;
  uint32_t nextId = 0;  // one past the largest id recorded
  uint32_t moduleLogs = 0;  // "[SIF module]" lines printed so far (at most 24 per process)
};
// "iopbuf:fnv64:%016llx" over the first 2048 bytes at the address.
std::string iopBufferModuleName(uint8_t* rdram, uint32_t address);
int32_t recordLoadedIopModule(const std::string& name, int32_t id);
void logSifModule(const std::string& tag, int32_t id, const std::string& name, uint32_t reference);
// One stop of a module (SifStopModule): whether the id was recorded, the
// loads left and the path it was loaded by. Ids below 1 are never recorded.
struct IopModuleRelease {
  bool known = false;
  uint32_t remaining = 0;
  std::string path;
};
IopModuleRelease releaseLoadedIopModule(int32_t id);
// The keys of the loaded modules (at most six, "; " between them).
std::string activeIopModuleList();
// (any thread) A copy of the registry.
SifModuleRegistryView sifModuleRegistry();
// Tests: the registry and its "[SIF module]" line budget as a fresh
// process has them.
void resetSifModuleRegistry();

// ---------------------------------------------------------------------------
// Syscall handlers, by the file that holds them. Those marked "stub" answer
// through the unknown-syscall report until their unit fills them in.
// ---------------------------------------------------------------------------
namespace ps2_syscalls {

// kernel_call_names.cpp: binds the handlers below to their rows of the
// library-name table (the names the game calls as functions); returns how
// many rows took an implementation. Called once at start-up.
size_t installKernelCallHandlers();

// syscall_table.cpp
void SetSyscall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
bool dispatchSyscallOverride(int32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// heap_setup.cpp
void SetupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SetupHeap(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void EndOfHeap(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// syscalls_threads.cpp
void Exit(uint8_t*, R5900Context*, PS2Runtime*);
void ExitThread(uint8_t*, R5900Context*, PS2Runtime*);
void CreateThread(uint8_t*, R5900Context*, PS2Runtime*);
void DeleteThread(uint8_t*, R5900Context*, PS2Runtime*);
void StartThread(uint8_t*, R5900Context*, PS2Runtime*);
void ExitDeleteThread(uint8_t*, R5900Context*, PS2Runtime*);
void TerminateThread(uint8_t*, R5900Context*, PS2Runtime*);
void ChangeThreadPriority(uint8_t*, R5900Context*, PS2Runtime*);
void iChangeThreadPriority(uint8_t*, R5900Context*, PS2Runtime*);
void RotateThreadReadyQueue(uint8_t*, R5900Context*, PS2Runtime*);
void iRotateThreadReadyQueue(uint8_t*, R5900Context*, PS2Runtime*);
void ReleaseWaitThread(uint8_t*, R5900Context*, PS2Runtime*);
void iReleaseWaitThread(uint8_t*, R5900Context*, PS2Runtime*);
void GetThreadId(uint8_t*, R5900Context*, PS2Runtime*);
void ReferThreadStatus(uint8_t*, R5900Context*, PS2Runtime*);
void iReferThreadStatus(uint8_t*, R5900Context*, PS2Runtime*);
void SleepThread(uint8_t*, R5900Context*, PS2Runtime*);
void WakeupThread(uint8_t*, R5900Context*, PS2Runtime*);
void iWakeupThread(uint8_t*, R5900Context*, PS2Runtime*);
void CancelWakeupThread(uint8_t*, R5900Context*, PS2Runtime*);
void iCancelWakeupThread(uint8_t*, R5900Context*, PS2Runtime*);
void SuspendThread(uint8_t*, R5900Context*, PS2Runtime*);
void ResumeThread(uint8_t*, R5900Context*, PS2Runtime*);
void InitThread(uint8_t*, R5900Context*, PS2Runtime*);
void RegisterExitHandler(uint8_t*, R5900Context*, PS2Runtime*);
// Runs the thread's exit handlers as frames, then ends it; never returns.
// programExit: the status of the program's Exit call, which ends the thread
// by eeExitProgram.
[[noreturn]] void exitThreadWithHandlers(int32_t threadId, R5900Context* ctx, PS2Runtime* runtime, bool deleteThread,
                                         std::optional<int32_t> programExit = std::nullopt);

// syscalls_semaphores.cpp
void CreateSema(uint8_t*, R5900Context*, PS2Runtime*);
void DeleteSema(uint8_t*, R5900Context*, PS2Runtime*);
void SignalSema(uint8_t*, R5900Context*, PS2Runtime*);
void iSignalSema(uint8_t*, R5900Context*, PS2Runtime*);
void WaitSema(uint8_t*, R5900Context*, PS2Runtime*);
void PollSema(uint8_t*, R5900Context*, PS2Runtime*);
void iPollSema(uint8_t*, R5900Context*, PS2Runtime*);
void ReferSemaStatus(uint8_t*, R5900Context*, PS2Runtime*);
void iReferSemaStatus(uint8_t*, R5900Context*, PS2Runtime*);
void deleteSemaFromInterrupt(uint8_t*, R5900Context*, PS2Runtime*);

// syscalls_event_flags.cpp
void CreateEventFlag(uint8_t*, R5900Context*, PS2Runtime*);
void DeleteEventFlag(uint8_t*, R5900Context*, PS2Runtime*);
void SetEventFlag(uint8_t*, R5900Context*, PS2Runtime*);
void iSetEventFlag(uint8_t*, R5900Context*, PS2Runtime*);
void ClearEventFlag(uint8_t*, R5900Context*, PS2Runtime*);
void iClearEventFlag(uint8_t*, R5900Context*, PS2Runtime*);
void WaitEventFlag(uint8_t*, R5900Context*, PS2Runtime*);
void PollEventFlag(uint8_t*, R5900Context*, PS2Runtime*);
void iPollEventFlag(uint8_t*, R5900Context*, PS2Runtime*);
void ReferEventFlagStatus(uint8_t*, R5900Context*, PS2Runtime*);
void iReferEventFlagStatus(uint8_t*, R5900Context*, PS2Runtime*);

// syscalls_alarms.cpp
void SetAlarm(uint8_t*, R5900Context*, PS2Runtime*);
void CancelAlarm(uint8_t*, R5900Context*, PS2Runtime*);
void iSetAlarm(uint8_t*, R5900Context*, PS2Runtime*);
void iCancelAlarm(uint8_t*, R5900Context*, PS2Runtime*);
void ReleaseAlarm(uint8_t*, R5900Context*, PS2Runtime*);
void iReleaseAlarm(uint8_t*, R5900Context*, PS2Runtime*);
void InitAlarm(uint8_t*, R5900Context*, PS2Runtime*);

// syscalls_cache.cpp
void ResetEE(uint8_t*, R5900Context*, PS2Runtime*);
void EnableCache(uint8_t*, R5900Context*, PS2Runtime*);
void DisableCache(uint8_t*, R5900Context*, PS2Runtime*);
void FlushCache(uint8_t*, R5900Context*, PS2Runtime*);
void iFlushCache(uint8_t*, R5900Context*, PS2Runtime*);
void SetMemoryMode(uint8_t*, R5900Context*, PS2Runtime*);

// syscalls_interrupts.cpp
void AddIntcHandler(uint8_t*, R5900Context*, PS2Runtime*);
void RemoveIntcHandler(uint8_t*, R5900Context*, PS2Runtime*);
void AddDmacHandler(uint8_t*, R5900Context*, PS2Runtime*);
void RemoveDmacHandler(uint8_t*, R5900Context*, PS2Runtime*);
void EnableIntc(uint8_t*, R5900Context*, PS2Runtime*);
void DisableIntc(uint8_t*, R5900Context*, PS2Runtime*);
void EnableDmac(uint8_t*, R5900Context*, PS2Runtime*);
void DisableDmac(uint8_t*, R5900Context*, PS2Runtime*);
void iEnableIntc(uint8_t*, R5900Context*, PS2Runtime*);
void iDisableIntc(uint8_t*, R5900Context*, PS2Runtime*);
void iEnableDmac(uint8_t*, R5900Context*, PS2Runtime*);
void iDisableDmac(uint8_t*, R5900Context*, PS2Runtime*);
void enableIntcHandlerEntry(uint8_t*, R5900Context*, PS2Runtime*);
void disableIntcHandlerEntry(uint8_t*, R5900Context*, PS2Runtime*);
void enableDmacHandlerEntry(uint8_t*, R5900Context*, PS2Runtime*);
void disableDmacHandlerEntry(uint8_t*, R5900Context*, PS2Runtime*);
void SetVSyncFlag(uint8_t*, R5900Context*, PS2Runtime*);
void AddIntcHandler2(uint8_t*, R5900Context*, PS2Runtime*);
void AddDmacHandler2(uint8_t*, R5900Context*, PS2Runtime*);
// The vblank wait of the graphics library's sync call; never returns.
[[noreturn]] void eeWaitVSyncTick(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t mode);

// syscalls_system.cpp
void GsSetCrt(uint8_t*, R5900Context*, PS2Runtime*);
void SetOsdConfigParam(uint8_t*, R5900Context*, PS2Runtime*);
void GetOsdConfigParam(uint8_t*, R5900Context*, PS2Runtime*);
void SetOsdConfigParam2(uint8_t*, R5900Context*, PS2Runtime*);
void GetOsdConfigParam2(uint8_t*, R5900Context*, PS2Runtime*);
void Copy(uint8_t*, R5900Context*, PS2Runtime*);
void GetEntryAddress(uint8_t*, R5900Context*, PS2Runtime*);
void GsGetIMR(uint8_t*, R5900Context*, PS2Runtime*);
void GsPutIMR(uint8_t*, R5900Context*, PS2Runtime*);
void iGsGetIMR(uint8_t*, R5900Context*, PS2Runtime*);
void iGsPutIMR(uint8_t*, R5900Context*, PS2Runtime*);
void GetMemorySize(uint8_t*, R5900Context*, PS2Runtime*);
void InitTLB(uint8_t*, R5900Context*, PS2Runtime*);
void findWordInRange(uint8_t*, R5900Context*, PS2Runtime*);
void SetGsCrt(uint8_t*, R5900Context*, PS2Runtime*);
void GsSetVideoMode(uint8_t*, R5900Context*, PS2Runtime*);
void QueryBootMode(uint8_t*, R5900Context*, PS2Runtime*);
void GetThreadTLS(uint8_t*, R5900Context*, PS2Runtime*);

// elf_part_loader.cpp: further EE executables and IOP modules from guest memory
void SifLoadElfPart(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifLoadElfPart(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifLoadElf(uint8_t*, R5900Context*, PS2Runtime*);
void sceSifLoadModuleBuffer(uint8_t*, R5900Context*, PS2Runtime*);
int32_t sifLoadElfPart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t pathAddress,
                       const std::string& section, uint32_t resultAddress);

// syscalls_deci2.cpp: returns at once, registers untouched.
void Deci2Call(uint8_t*, R5900Context*, PS2Runtime*);

}  // namespace ps2_syscalls
