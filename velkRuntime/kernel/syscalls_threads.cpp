// Thread syscalls and exit handlers: threads are created DORMANT, started
// into the back of their ready queue, put to sleep and woken (a wakeup that
// finds the thread awake is banked), suspended with nesting, re-prioritised
// and ended. Error numbers and the order in which they are tested are the
// PS2 kernel's: the game's start-up code branches on them.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "kernel_call_support.h"
#include "kernel_process_state.h"

using namespace velk::kernel;

namespace {

// Carries out the guest's thread calls on the kernel's thread table: an operation tests its
// arguments in a fixed order, changes the thread's state and queue, and publishes a snapshot. A
// change that should let another thread run only sets a request, and the handler then stores the
// result and yields. Calls from interrupts do not yield but leave the request to be seen later.
// Exits and pushed handler frames leave by throwing EeDispatcherTransfer, so code after them does
// not run. Threads are looked up by id, and a pointer to one is dead once its record is erased.
constexpr uint32_t kThreadParamBytes = 36;
// The status record is twelve words. Its first nine have the layout of the creation record, with
// the state at offset 0 and the current priority at 24, two words that CreateThread does not read.
constexpr uint32_t kThreadStatusBytes = 48;

// Priority 0 is not valid for a thread. A lower number means a higher priority.
bool validPriority(int32_t priority) { return priority >= 1 && priority < static_cast<int32_t>(kEePriorityCount); }

// A suspended waiter still counts as waiting, so it can be woken or released while suspended.
bool isWaiting(const EeThread& thread) {
  return thread.status == EeThreadStatus::WAIT || thread.status == EeThreadStatus::WAITSUSP;
}

// The status word of the guest's status record: one bit per state.
uint32_t statusBits(EeThreadStatus status) {
  switch (status) {
    case EeThreadStatus::RUN:
      return 1;
    case EeThreadStatus::READY:
      return 2;
    case EeThreadStatus::WAIT:
      return 4;
    case EeThreadStatus::WAITSUSP:
      // Both conditions hold at once, so this is the waiting bit 4 together with the suspended bit
      // 8.
      return 12;
    case EeThreadStatus::SUSPEND:
      return 8;
    case EeThreadStatus::DORMANT:
      return 16;
  }
  return 0;
}

uint32_t waitTypeWord(EeWaitType type) {
  switch (type) {
    case EeWaitType::SLEEP:
      return 1;
    case EeWaitType::SEMA:
      return 2;
    case EeWaitType::EVENT:
      return 3;
    case EeWaitType::VSYNC:
      return 4;
    case EeWaitType::EXTERNAL:
    case EeWaitType::MPEG:
      return 5;
    default:
      return 0;
  }
}

// A nonzero stack must lie wholly inside the scratchpad or inside RAM.
bool stackFits(uint32_t stack, int32_t size) {
  if (stack == 0) return true;
  // The length is widened to 64 bits. In the tests below it is compared with the memory size
  // before being subtracted from it, so the subtraction cannot wrap below zero.
  const uint64_t length = static_cast<uint32_t>(size);
  if (const int64_t offset = PS2Memory::scratchpadOffset(stack); offset >= 0)
    return length <= kScratchpadSize && static_cast<uint64_t>(offset) <= kScratchpadSize - length;
  // Addresses in the mirrored windows are reduced to the RAM address behind them: 0x2010'0000 and
  // 0x8010'0000 both become 0x0010'0000. Anything else above RAM is refused.
  uint32_t physical;
  if (stack < kRdramSize)
    physical = stack;
  else if ((stack >= 0x2000'0000u && stack < 0x4000'0000u) || (stack >= 0x8000'0000u && stack < 0xC000'0000u))
    physical = stack & 0x1FFF'FFFFu;
  else
    return false;
  return length <= kRdramSize && physical <= kRdramSize - length;
}

// A wakeup of the thread that an interrupt handler interrupted counts as a
// banked wakeup of that thread, as on the console; VELK_EE_IWAKEUP_PROPIO=0
// refuses it instead.
bool selfWakeAllowed() {
  // Negative means the environment has not been read yet. After the first call the stored 0 or 1
  // decides.
  std::atomic<int8_t>& allowed = velk::kernel::processState().selfWakeAllowed;
  if (allowed.load(std::memory_order_relaxed) < 0) {
    const char* value = std::getenv("VELK_EE_IWAKEUP_PROPIO");
    // Only the first character is looked at: a value starting with 0 refuses the wakeup, while an
    // unset variable or other text allows it.
    allowed.store(value && value[0] == '0' ? 0 : 1, std::memory_order_relaxed);
  }
  return allowed.load(std::memory_order_relaxed) == 1;
}
std::atomic<uint32_t> g_selfWakeReports{0};  // bounds the "[ee:iwakeup]" lines to 8 per process

// Zero stands for no stack to free, so callers can pass on whatever an operation handed back.
void freeHandedBack(PS2Runtime* runtime, uint32_t stack) {
  if (runtime && stack != 0) runtime->guestFree(stack);
}

// Gives up a stack only if StartThread allocated it; one supplied by the guest stays the guest's.
// Clearing the record makes a second call answer 0, so the memory is not freed twice, and makes a
// later StartThread allocate a new stack.
uint32_t handBackStack(EeThread& thread) {
  if (!thread.ownsStack) return 0;
  const uint32_t stack = thread.stack;
  thread.stack = 0;
  thread.ownsStack = false;
  return stack;
}

// Id 0 stands for the current thread. Operations that must refuse 0 test for it themselves and use
// eeFindThread.
EeThread* resolveThread(EeKernel& kernel, int32_t id) {
  return eeFindThread(kernel, id == 0 ? kernel.currentThreadId : id);
}

}  // namespace

// ---------------------------------------------------------------------------
// Kernel operations
// ---------------------------------------------------------------------------

int32_t eeCreateThread(EeKernel& kernel, const EeThreadParams& params) {
  // The priority is tested before an id is allocated, so a refused creation uses none up.
  if (!validPriority(params.initialPriority)) return kEeErrorIllegalPriority;
  const int32_t id = eeAllocateThreadId(kernel);
  if (id == 0) return kEeErrorGeneral;
  EeThread thread;
  thread.id = id;
  thread.context = eeFreshContext();
  thread.entry = params.entry;
  thread.stack = params.stack;
  thread.stackSize = params.stackSize;
  thread.gp = params.gp;
  thread.attr = params.attr;
  thread.option = params.option;
  thread.initialPriority = thread.currentPriority = params.initialPriority;
  thread.status = EeThreadStatus::DORMANT;
  kernel.threads.emplace(id, std::move(thread));
  eePublishSnapshot(kernel);
  return id;
}

int32_t eeDeleteThread(EeKernel& kernel, int32_t id, uint32_t& handedBack) {
  handedBack = 0;
  // Refuses 0, negative ids and the main thread, whose id is 1.
  if (id <= 1) return kEeErrorIllegalThreadId;
  EeThread* thread = eeFindThread(kernel, id);
  if (!thread) return kEeErrorUnknownThread;
  if (thread->status != EeThreadStatus::DORMANT) return kEeErrorNotDormant;
  // The stack must be taken from the record before the erase destroys it. It goes out through
  // handedBack because freeing it is left to the caller.
  handedBack = handBackStack(*thread);
  kernel.threads.erase(id);
  eeReleaseInvocationStacks(kernel, id);
  eePublishSnapshot(kernel);
  return 0;
}

int32_t eeStartThread(EeKernel& kernel, int32_t id, uint32_t argument, const R5900Context& caller, bool fromInterrupt) {
  EeThread* thread = eeFindThread(kernel, id);
  if (!thread) return kEeErrorUnknownThread;
  if (thread->status != EeThreadStatus::DORMANT) return kEeErrorNotDormant;
  // A start builds the registers from nothing, so a thread that ran before keeps none of its old
  // ones.
  thread->context = eeFreshContext();
  thread->context.pc = thread->entry;
  thread->startArgument = argument;
  eeSetRegister(thread->context, kRegA0, static_cast<int32_t>(argument));
  // A thread created without a gp takes the one of the thread that starts it.
  const uint32_t gp = thread->gp != 0 ? thread->gp : caller.gpr[kRegGp].u32[0];
  eeSetRegister(thread->context, kRegGp, static_cast<int32_t>(gp));
  // The stack grows down, so sp starts at its upper end, rounded down to 16 bytes: a stack at
  // 0x0010'0000 of 0x1008 bytes starts at 0x0010'1000. With no stack at all the thread starts on
  // the caller's sp.
  const uint32_t sp = thread->stack != 0 ? (thread->stack + static_cast<uint32_t>(thread->stackSize)) & ~0xFu
                                         : caller.gpr[kRegSp].u32[0];
  eeSetRegister(thread->context, kRegSp, static_cast<int32_t>(sp));
  eeSetRegister(thread->context, kRegRa, 0);
  // Counts, wait and frames of an earlier run are dropped. A leftover banked wakeup would
  // otherwise make the first SleepThread of the new run return at once.
  thread->suspendCount = thread->wakeupCount = 0;
  thread->wait = EeWait{};
  thread->resume.clear();
  thread->frames.clear();
  // The thread has to be in its ready queue before a switch is requested, or the switch would not
  // find it there.
  eeMakeReady(kernel, *thread, false);
  eeRequestPreemptIfHigher(kernel, *thread, fromInterrupt);
  eePublishSnapshot(kernel);
  return 0;
}

namespace {

// The current thread ends: dormant, and with deleteThread its record gone.
void endCurrentThread(EeKernel& kernel, bool deleteThread) {
  // The id is copied because currentThreadId is cleared before the record is erased.
  const int32_t id = kernel.currentThreadId;
  if (EeThread* thread = eeFindThread(kernel, id)) {
    eeMakeDormant(kernel, *thread);
    kernel.currentThreadId = 0;
    if (deleteThread) {
      // The stack is read from the record, so this must come before the erase. Without
      // deleteThread it is not handed back here.
      freeHandedBack(kernel.runtime, handBackStack(*thread));
      // The main thread's record always stays.
      if (id != 1) {
        kernel.threads.erase(id);
        eeReleaseInvocationStacks(kernel, id);
      }
    }
  }
  kernel.currentThreadId = 0;
}

}  // namespace

// Does not return: after the snapshot the throw takes control back to the dispatcher, which must
// not resume a thread that has just ended.
void eeExitCurrentThread(EeKernel& kernel, bool deleteThread) {
  endCurrentThread(kernel, deleteThread);
  eePublishSnapshot(kernel);
  throw EeDispatcherTransfer{};
}

// Looks for anything that could still run guest code and answers true at the first find. A false
// answer lets eeEndExitedProgram stop the run, so a new source of guest work needs a test here, or
// the program could be stopped while that work is still to come.
bool eeGuestCanGoOn(EeKernel& kernel) {
  // Work already on its way: a handler frame, a queued invocation, a queued
  // hardware interrupt, a request posted by another host thread.
  if (!kernel.pendingInvocations.empty() || isInterruptPending()) return true;
  {
    // Only the request queue needs the lock, as other host threads add to it. The block releases
    // the lock before the tests that follow.
    std::lock_guard<std::mutex> guard(kernel.lock);
    if (!kernel.requests.empty()) return true;
  }
  // What time can start: an alarm, the vsync callback, an enabled handler
  // whose cause is enabled (a vblank, timer or DMA handler runs guest code
  // without any thread asking).
  if (!kernel.alarms.empty() || kernel.vsyncCallback != 0) return true;
  for (uint32_t list = 0; list < 2; ++list)
    for (const auto& [id, entry] : kernel.handlerLists[list]) {
      // A cause outside 0 to 31 has no mask bit and counts as enabled; testing it first also keeps
      // the shift in range. Cause 2, for example, is looked up as bit 0x4 of its list's mask.
      const bool causeEnabled = entry.cause < 0 || entry.cause >= 32 ||
                                (kernel.interruptMask[list] & (1u << static_cast<uint32_t>(entry.cause))) != 0;
      if (entry.enabled && entry.handler != 0 && causeEnabled) return true;
    }
  // A thread that runs, or whose wait the kernel or another host thread ends
  // by itself (a vblank, an IOP answer). A sleep, a semaphore or an event
  // flag needs guest code to end it, and none is left to run; a suspended
  // thread needs a ResumeThread.
  for (const auto& [id, thread] : kernel.threads) {
    // Frames still to run are guest code whatever state the thread is in, so they are tested
    // before the status.
    if (!thread.frames.empty()) return true;
    switch (thread.status) {
      case EeThreadStatus::RUN:
      case EeThreadStatus::READY:
        return true;
      case EeThreadStatus::WAIT:
        if (thread.wait.type == EeWaitType::VSYNC || thread.wait.type == EeWaitType::EXTERNAL ||
            thread.wait.type == EeWaitType::MPEG)
          return true;
        break;
      default:
        break;
    }
  }
  return false;
}

void eeExitProgram(EeKernel& kernel, int32_t status) {
  const int32_t id = kernel.currentThreadId;
  // The thread must be ended first: while its status is still RUN, eeGuestCanGoOn would find it
  // and the program could not end.
  endCurrentThread(kernel, false);
  // A later Exit, of another thread, is the one the end reports.
  kernel.programExit = EeProgramExit{status, id};
  // If something can still run, this answers false and programExit stays recorded, so a later call
  // can end the program once the rest has finished.
  eeEndExitedProgram(kernel);
  eePublishSnapshot(kernel);
  throw EeDispatcherTransfer{};
}

// Stops the run only when an exit is recorded, there is a runtime to stop and no guest work is
// left. The record is cleared on the way, so one Exit leads to one message and one stop request.
bool eeEndExitedProgram(EeKernel& kernel) {
  if (!kernel.programExit || !kernel.runtime || eeGuestCanGoOn(kernel)) return false;
  const EeProgramExit ended = *kernel.programExit;
  kernel.programExit.reset();
  std::fprintf(stderr,
               "[ee:planificador] Exit(%d) del hilo %d: ningun hilo puede seguir y nada esta armado; "
               "el programa ha terminado\n",
               ended.status, ended.threadId);
  kernel.runtime->requestStop();
  return true;
}

int32_t eeTerminateThread(EeKernel& kernel, int32_t id, uint32_t& handedBack) {
  handedBack = 0;
  // A thread cannot terminate itself this way; ExitThread is the call for that, as it also runs
  // the exit handlers.
  if (id == 0 || id == kernel.currentThreadId) return kEeErrorIllegalThreadId;
  EeThread* thread = eeFindThread(kernel, id);
  if (!thread) return kEeErrorUnknownThread;
  if (thread->status == EeThreadStatus::DORMANT) return kEeErrorDormant;
  // The stack address is cleared but stackSize stays, so starting the thread again allocates a
  // stack of the same size.
  handedBack = handBackStack(*thread);
  eeMakeDormant(kernel, *thread);
  eePublishSnapshot(kernel);
  return 0;
}

int32_t eeChangeThreadPriority(EeKernel& kernel, int32_t id, int32_t priority, bool fromInterrupt) {
  if (!validPriority(priority)) return kEeErrorIllegalPriority;
  EeThread* thread = resolveThread(kernel, id);
  if (!thread) return kEeErrorUnknownThread;
  if (thread->status == EeThreadStatus::READY) {
    // The ready queues are indexed by priority, so the thread must leave the old queue before its
    // priority changes. Otherwise it would be looked for in the wrong one.
    eeRemoveFromReadyQueue(kernel, *thread);
    thread->currentPriority = priority;
    eeMakeReady(kernel, *thread, false);
    eeRequestPreemptIfHigher(kernel, *thread, fromInterrupt);
  } else if (thread->status == EeThreadStatus::RUN) {
    thread->currentPriority = priority;
    // Asking for priority - 1 counts only threads that are strictly more urgent. At a new priority
    // of 10, a ready thread at 9 takes over but another at 10 does not.
    if (eeHasReadyAtOrAbove(kernel, priority - 1)) {
      kernel.preemptRequested = true;
      // An interrupt call does not yield, so checkRequested is raised for the switch to be
      // noticed. While switches are held only preemptRequested is set.
      if ((fromInterrupt || kernel.inInterruptHandler) && !eeSwitchHeld(kernel)) kernel.checkRequested.store(true);
    }
  } else {
    // A waiting, suspended or dormant thread is in no ready queue, so storing the number is
    // enough; it decides the queue when the thread becomes ready.
    thread->currentPriority = priority;
  }
  eePublishSnapshot(kernel);
  return 0;
}

int32_t eeRotateThreadReadyQueue(EeKernel& kernel, int32_t priority) {
  EeThread* current = eeFindThread(kernel, kernel.currentThreadId);
  // 0 means the priority of the current thread. With no current thread it stays 0 and names queue
  // 0, which the range test below allows.
  if (priority == 0) priority = current ? current->currentPriority : 0;
  if (priority < 0 || priority >= static_cast<int32_t>(kEePriorityCount)) return kEeErrorIllegalPriority;
  if (current && current->currentPriority == priority && eeSwitchHeld(kernel)) {
    // The running thread heads its queue; inside a handler it goes to the
    // back once the handler has ended.
    kernel.heldRotation = current->id;
  } else if (current && current->currentPriority == priority) {
    // The running thread gives up its turn: it goes to the back of its queue, no thread is
    // current, and the request makes the yield choose the next one.
    eeMakeReady(kernel, *current, false);
    kernel.currentThreadId = 0;
    kernel.preemptRequested = true;
  } else {
    auto& queue = kernel.readyQueues[static_cast<size_t>(priority)];
    // With fewer than two threads a rotation changes nothing. A queue of 4, 7, 9 becomes 7, 9, 4.
    if (queue.size() >= 2) {
      const int32_t front = queue.front();
      queue.pop_front();
      queue.push_back(front);
    }
  }
  eePublishSnapshot(kernel);
  return 0;
}

// Ends a wait of any kind, also that of a suspended thread, and gives the waiting call
// kEeErrorReleaseWait as its result.
int32_t eeReleaseWaitThread(EeKernel& kernel, int32_t id, bool fromInterrupt) {
  if (id == 0) return kEeErrorIllegalThreadId;
  EeThread* thread = eeFindThread(kernel, id);
  if (!thread) return kEeErrorUnknownThread;
  if (!isWaiting(*thread)) return kEeErrorNotWaiting;
  eeClearWait(kernel, *thread);
  eeReleaseWait(kernel, *thread, kEeErrorReleaseWait, fromInterrupt);
  eePublishSnapshot(kernel);
  return 0;
}

int32_t eeWakeupThread(EeKernel& kernel, int32_t id, bool fromInterrupt) {
  if (id == 0) return kEeErrorIllegalThreadId;
  const bool self = id == kernel.currentThreadId;
  // A thread that is running cannot wake itself. The one exception is a handler waking the thread
  // it interrupted, which is still the current one, and only if selfWakeAllowed permits it.
  if (self && !(fromInterrupt && selfWakeAllowed())) return kEeErrorIllegalThreadId;
  EeThread* thread = eeFindThread(kernel, id);
  if (!thread) return kEeErrorUnknownThread;
  if (thread->status == EeThreadStatus::DORMANT) return kEeErrorDormant;
  // A wakeup ends only a sleep. A thread that waits for a semaphore goes on waiting and the wakeup
  // is banked, for its next SleepThread to use up.
  if (isWaiting(*thread) && thread->wait.type == EeWaitType::SLEEP) {
    eeReleaseWait(kernel, *thread, 0, fromInterrupt);
  } else {
    ++thread->wakeupCount;
  }
  // The counter is advanced only for self wakeups, as the second test is skipped for others.
  if (self && g_selfWakeReports.fetch_add(1) < 8)
    std::fprintf(stderr, "[ee:iwakeup] despertar del hilo interrumpido %d contado (wakeupCount=%u)\n", id,
                 static_cast<uint32_t>(thread->wakeupCount));
  eePublishSnapshot(kernel);
  return 0;
}

// Answers how many wakeups were banked and drops them all.
int32_t eeCancelWakeupThread(EeKernel& kernel, int32_t id) {
  EeThread* thread = resolveThread(kernel, id);
  if (!thread) return kEeErrorUnknownThread;
  const int32_t previous = thread->wakeupCount;
  thread->wakeupCount = 0;
  eePublishSnapshot(kernel);
  return previous;
}

int32_t eeSuspendThread(EeKernel& kernel, int32_t id) {
  EeThread* thread = resolveThread(kernel, id);
  if (!thread) return kEeErrorUnknownThread;
  if (thread->status == EeThreadStatus::DORMANT) return kEeErrorDormant;
  // The count rises even when the thread is already suspended, where the switch below changes
  // nothing. Two suspends thus need two resumes.
  ++thread->suspendCount;
  switch (thread->status) {
    case EeThreadStatus::RUN:
      // Inside a handler the thread stays current until the handler ends,
      // and is suspended then (the count says so).
      if (eeSwitchHeld(kernel)) break;
      thread->status = EeThreadStatus::SUSPEND;
      // No thread is current from here until the dispatcher picks one. The request makes the
      // caller's yield do that.
      kernel.currentThreadId = 0;
      kernel.preemptRequested = true;
      break;
    case EeThreadStatus::READY:
      eeRemoveFromReadyQueue(kernel, *thread);
      thread->status = EeThreadStatus::SUSPEND;
      break;
    case EeThreadStatus::WAIT:
      // The wait goes on while the thread is suspended, and its object can still release it.
      thread->status = EeThreadStatus::WAITSUSP;
      break;
    default:
      break;
  }
  eePublishSnapshot(kernel);
  return 0;
}

int32_t eeResumeThread(EeKernel& kernel, int32_t id) {
  if (id == 0) return kEeErrorIllegalThreadId;
  EeThread* thread = eeFindThread(kernel, id);
  if (!thread) return kEeErrorUnknownThread;
  if (thread->suspendCount == 0) return kEeErrorNotSuspended;
  // Only the resume that brings the count to zero changes the state. A thread still waiting
  // returns to WAIT and not to the ready queue. One whose suspend was held back inside a handler
  // is still RUN and simply goes on.
  if (--thread->suspendCount == 0) {
    if (thread->status == EeThreadStatus::WAITSUSP) {
      thread->status = EeThreadStatus::WAIT;
    } else if (thread->status == EeThreadStatus::SUSPEND) {
      eeMakeReady(kernel, *thread, false);
      eeRequestPreemptIfHigher(kernel, *thread, false);
    }
    eePublishSnapshot(kernel);
  }
  return 0;
}

// Puts guest calls on top of the current thread and leaves by throwing, so the caller does not get
// control back. Frames are pushed in reverse because the last one pushed runs first: for handlers
// A and B, B is pushed and then A, so A runs before B.
void eePushInvocationFrames(EeKernel& kernel, std::vector<EeInvocation> frames) {
  EeThread* thread = eeFindThread(kernel, kernel.currentThreadId);
  if (!thread) throw std::logic_error("EE invocation frames pushed without a current guest thread");
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    // A frame without a stack pointer gets an invocation stack; one set by the caller is kept.
    if (it->context.gpr[kRegSp].u32[0] == 0)
      it->context.gpr[kRegSp].s64[0] = static_cast<int32_t>(eeInvocationStack(kernel));
    // Numbers rise in the order of pushing, so the frame on top has the highest.
    it->sequence = ++kernel.invocationSequence;
    thread->frames.push_back(std::move(*it));
  }
  eePublishSnapshot(kernel);
  throw EeDispatcherTransfer{};
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

namespace ps2_syscalls {

namespace {

// The result has to be in the registers before the yield, since the thread may lose the processor
// there and resume much later.
void answer(EeKernel& kernel, R5900Context* ctx, int32_t result, bool yield) {
  setResult(ctx, result);
  if (yield) eeYieldIfRequested(kernel, false);
}

}  // namespace

void CreateThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  const uint32_t address = argument(ctx, 0);
  const GuestSpan record = address != 0 ? eeGuestRecord(runtime, rdram, address, kThreadParamBytes) : GuestSpan{};
  if (!record) return setResult(ctx, kEeErrorGeneral);
  EeThreadParams params;
  params.entry = eeLoadWord(record, 4);
  params.stack = eeLoadWord(record, 8);
  params.stackSize = static_cast<int32_t>(eeLoadWord(record, 12));
  params.gp = eeLoadWord(record, 16);
  params.initialPriority = static_cast<int32_t>(eeLoadWord(record, 20));
  params.attr = eeLoadWord(record, 28);
  params.option = eeLoadWord(record, 32);
  // A negative size is refused first because stackFits reads the size as unsigned. A zero stack
  // with a positive size is accepted here, and StartThread allocates the memory.
  if (params.stackSize < 0 || !stackFits(params.stack, params.stackSize)) return setResult(ctx, kEeErrorGeneral);
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeCreateThread(kernel, params));
}

void DeleteThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  const int32_t id = signedArgument(ctx, 0);
  uint32_t handedBack = 0;
  const int32_t result = eeDeleteThread(kernel, id, handedBack);
  // Exit handlers are cleared only after a successful delete. Doing it on a refusal would take
  // them from a thread that still exists.
  if (result == 0) {
    runtime->clearExitHandlers(id);
    freeHandedBack(runtime, handedBack);
  }
  setResult(ctx, result);
}

void StartThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  const int32_t id = signedArgument(ctx, 0);
  EeThread* thread = eeFindThread(kernel, id);
  // Existence and state are tested here, though eeStartThread tests them again, so that a start
  // that must be refused does not allocate a stack.
  if (!thread) return answer(kernel, ctx, kEeErrorUnknownThread, false);
  if (thread->status != EeThreadStatus::DORMANT) return answer(kernel, ctx, kEeErrorNotDormant, false);
  if (!runtime->hasGuestFunction(thread->entry)) return answer(kernel, ctx, kEeErrorGeneral, false);
  if (thread->stack == 0 && thread->stackSize != 0) {
    const uint32_t stack = runtime->guestMalloc(static_cast<uint32_t>(thread->stackSize), 16);
    if (stack == 0) return answer(kernel, ctx, kEeErrorGeneral, false);
    // The allocation is recorded with ownsStack, which is what later lets handBackStack return it.
    // A thread created with neither stack nor size skips this and runs on the caller's sp.
    thread->stack = stack;
    thread->ownsStack = true;
  }
  answer(kernel, ctx, eeStartThread(kernel, id, argument(ctx, 1), *ctx, false), true);
}

namespace {

// The end of an exiting thread, once its handlers ran: Exit's status when the
// call was the program's Exit.
[[noreturn]] void endExitingThread(EeKernel& kernel, bool deleteThread, std::optional<int32_t> programExit) {
  // eeExitProgram throws, so the ordinary exit below is reached only when no program status was
  // given.
  if (programExit) eeExitProgram(kernel, *programExit);
  eeExitCurrentThread(kernel, deleteThread);
}

}  // namespace

void exitThreadWithHandlers(int32_t threadId, R5900Context* ctx, PS2Runtime* runtime, bool deleteThread,
                            std::optional<int32_t> programExit) {
  EeKernel& kernel = *runtime->kernel();
  std::vector<EeInvocation> frames;
  // The handlers are taken from the runtime's list before any of them runs. Entries without a
  // function, or with one the runtime does not know, are passed over.
  for (const ExitHandlerEntry& entry : runtime->takeExitHandlers(threadId)) {
    if (entry.function == 0 || !runtime->hasGuestFunction(entry.function)) continue;
    EeInvocation invocation;
    invocation.kind = EeInvocationKind::ExitHandler;
    // A handler starts with a copy of the exiting thread's registers, so it sees the same gp. Then
    // the entry point, first argument, stack and return address are set for it.
    invocation.context = *ctx;
    invocation.context.pc = entry.function;
    invocation.context.gpr[kRegA0].s64[0] = static_cast<int32_t>(entry.argument);
    invocation.context.gpr[kRegSp].s64[0] = static_cast<int32_t>(eeInvocationStack(kernel));
    invocation.context.gpr[kRegRa].u64[0] = 0;
    frames.push_back(std::move(invocation));
  }
  // endExitingThread does not return, so frames.back() below is not reached with an empty list.
  if (frames.empty()) endExitingThread(kernel, deleteThread, programExit);
  // The completion hangs on the last handler, so the thread ends only after all of them ran. Its
  // values are captured by copy because the throw in eePushInvocationFrames unwinds this call
  // before the completion is used.
  frames.back().completion = [runtime, deleteThread, programExit](const R5900Context&, R5900Context&) {
    endExitingThread(*runtime->kernel(), deleteThread, programExit);
  };
  eePushInvocationFrames(kernel, std::move(frames));
}

void ExitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  exitThreadWithHandlers(kernel.currentThreadId, ctx, runtime, false);
}

// The PS2 Exit call (syscall 4): the thread ends as with ExitThread, its exit
// handlers first. When that leaves nothing of the program that could run
// again, the program has ended, and so does the run (a console goes back to
// its browser here).
void Exit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  // The status travels with the handlers and is recorded only when the last one has finished. The
  // thread's record is kept.
  exitThreadWithHandlers(kernel.currentThreadId, ctx, runtime, false, signedArgument(ctx, 0));
}

void ExitDeleteThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  exitThreadWithHandlers(kernel.currentThreadId, ctx, runtime, true);
}

void TerminateThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  uint32_t handedBack = 0;
  const int32_t result = eeTerminateThread(kernel, signedArgument(ctx, 0), handedBack);
  // A refused call leaves handedBack at 0, so this needs no test of the result.
  freeHandedBack(runtime, handedBack);
  setResult(ctx, result);
}

void ChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  answer(kernel, ctx, eeChangeThreadPriority(kernel, signedArgument(ctx, 0), signedArgument(ctx, 1), false), true);
}

void iChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeChangeThreadPriority(kernel, signedArgument(ctx, 0), signedArgument(ctx, 1), true));
}

void RotateThreadReadyQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  answer(kernel, ctx, eeRotateThreadReadyQueue(kernel, signedArgument(ctx, 0)), true);
}

void iRotateThreadReadyQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeRotateThreadReadyQueue(kernel, signedArgument(ctx, 0)));
  // eeRotateThreadReadyQueue is not told that it runs for an interrupt, so the handler passes on a
  // pending switch itself.
  if (kernel.preemptRequested) kernel.checkRequested.store(true);
}

void ReleaseWaitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  answer(kernel, ctx, eeReleaseWaitThread(kernel, signedArgument(ctx, 0), false), true);
}

void iReleaseWaitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeReleaseWaitThread(kernel, signedArgument(ctx, 0), true));
}

void GetThreadId(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, kernel.currentThreadId);
}

void ReferThreadStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  // Id 0 reports on the calling thread. The thread is looked up before the record, so a bad id is
  // answered before a bad address.
  EeThread* thread = resolveThread(kernel, signedArgument(ctx, 0));
  if (!thread) return setResult(ctx, kEeErrorUnknownThread);
  const GuestSpan record = eeGuestRecord(runtime, rdram, argument(ctx, 1), kThreadStatusBytes);
  if (!record) return setResult(ctx, kEeErrorGeneral);
  std::memset(record.data, 0, kThreadStatusBytes);
  eeStoreWord(record, 0, statusBits(thread->status));
  eeStoreWord(record, 4, thread->entry);
  eeStoreWord(record, 8, thread->stack);
  eeStoreWord(record, 12, static_cast<uint32_t>(thread->stackSize));
  eeStoreWord(record, 16, thread->gp);
  eeStoreWord(record, 20, static_cast<uint32_t>(thread->initialPriority));
  eeStoreWord(record, 24, static_cast<uint32_t>(thread->currentPriority));
  eeStoreWord(record, 28, thread->attr);
  eeStoreWord(record, 32, thread->option);
  eeStoreWord(record, 36, waitTypeWord(thread->wait.type));
  eeStoreWord(record, 40, static_cast<uint32_t>(thread->wait.objectId()));
  eeStoreWord(record, 44, static_cast<uint32_t>(thread->wakeupCount));
  setResult(ctx, 0);
}

void iReferThreadStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  ReferThreadStatus(rdram, ctx, runtime);
}

void SleepThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  EeThread* thread = eeFindThread(kernel, kernel.currentThreadId);
  // Outside any guest thread there is nothing to put to sleep.
  if (!thread) return setResult(ctx, kEeErrorGeneral);
  // A banked wakeup is used up in place of sleeping. After two early wakeups the next two calls
  // return at once and the third blocks.
  if (thread->wakeupCount > 0) {
    --thread->wakeupCount;
    eePublishSnapshot(kernel);
    return setResult(ctx, 0);
  }
  // The result is stored before blocking. A wakeup releases the sleeper with the same 0, while
  // ReleaseWaitThread gives it an error number.
  setResult(ctx, 0);
  EeWait wait;
  wait.type = EeWaitType::SLEEP;
  eeBlockCurrent(kernel, std::move(wait));
}

void WakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  answer(kernel, ctx, eeWakeupThread(kernel, signedArgument(ctx, 0), false), true);
}

void iWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeWakeupThread(kernel, signedArgument(ctx, 0), true));
}

void CancelWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeCancelWakeupThread(kernel, signedArgument(ctx, 0)));
}

void iCancelWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  // In an interrupt 0 is not a valid id. Without this test eeCancelWakeupThread would take it for
  // the interrupted thread and clear that one's wakeups.
  if (signedArgument(ctx, 0) == 0) return setResult(ctx, kEeErrorIllegalThreadId);
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  setResult(ctx, eeCancelWakeupThread(kernel, signedArgument(ctx, 0)));
}

void SuspendThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  // A thread may suspend itself, by its own id or 0. The result is stored first and the yield then
  // hands over to another thread.
  answer(kernel, ctx, eeSuspendThread(kernel, signedArgument(ctx, 0)), true);
}

void ResumeThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  answer(kernel, ctx, eeResumeThread(kernel, signedArgument(ctx, 0)), true);
}

void InitThread(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 1); }

void RegisterExitHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  if (argument(ctx, 0) == 0) return setResult(ctx, kEeErrorGeneral);
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  // The handler belongs to the thread that registers it and runs when that thread leaves through
  // ExitThread, ExitDeleteThread or Exit. TerminateThread does not run it.
  runtime->addExitHandler(kernel.currentThreadId, argument(ctx, 0), argument(ctx, 1));
  setResult(ctx, 0);
}

}  // namespace ps2_syscalls
