// The kernel object, its reset, lookups and id allocation.
#include "ee_kernel.h"

#include "core/ps2_runtime.h"
#include "kernel_process_state.h"

// Creates and destroys the kernel object, finds its threads, semaphores and event flags by id, and
// brings it back to its starting state. The lookups return pointers into the kernel's own tables,
// or null for an unknown id, so a pointer must not be kept past the removal of its entry.
// eeKernelReset empties the tables first, then builds thread 1 from the entry context, schedules
// the first vertical blank and publishes a snapshot. It leaves thread 1 ready but not current; the
// scheduler or eeEnterKernel picks it afterwards.
template <>
void NeighbourDelete<EeKernel>::operator()(EeKernel* object) const noexcept {
  delete object;
}

Owned<EeKernel> makeEeKernel(PS2Runtime* runtime) { return Owned<EeKernel>(new EeKernel(runtime)); }

EeKernel::EeKernel(PS2Runtime* owner) : runtime(owner) {}

EeKernel::~EeKernel() {
  // A game thread still waiting on `wake` must see the stop before the
  // members go away (the runtime joins it before destroying the kernel).
  std::lock_guard<std::mutex> guard(lock);
  stopRequested.store(true);
  checkRequested.store(true);
  wake.notify_all();
}

// The payload must hold the alternative that matches type, or std::get throws. Every other kind of
// wait answers 0.
int32_t EeWait::objectId() const {
  if (type == EeWaitType::SEMA) return std::get<EeSemaphoreWait>(payload).semaphoreId;
  if (type == EeWaitType::EVENT) return std::get<EeEventFlagWait>(payload).flagId;
  return 0;
}

// The scheduler may push an invocation of these kinds on a thread whose frames are all of other
// kinds; the remaining kinds wait for a thread without frames.
bool eeIsInterruptKind(EeInvocationKind kind) {
  return kind == EeInvocationKind::InterruptHandler || kind == EeInvocationKind::AlarmHandler ||
         kind == EeInvocationKind::VSyncCallback || kind == EeInvocationKind::SifCommandHandler;
}

R5900Context eeFreshContext() {
  R5900Context context;
  resetR5900Context(context);
  return context;
}

void eeSetRegister(R5900Context& context, uint32_t reg, int32_t value) {
  // Assigning to the signed 64-bit half extends the sign: -1 fills the low 64 bits with ones, and
  // 0x80000000 becomes 0xFFFFFFFF80000000.
  context.gpr[reg].s64[0] = value;
  context.gpr[reg].u64[1] = 0;
}

EeThread* eeFindThread(EeKernel& kernel, int32_t id) {
  auto it = kernel.threads.find(id);
  return it == kernel.threads.end() ? nullptr : &it->second;
}
EeSemaphore* eeFindSemaphore(EeKernel& kernel, int32_t id) {
  auto it = kernel.semaphores.find(id);
  return it == kernel.semaphores.end() ? nullptr : &it->second;
}
EeEventFlag* eeFindEventFlag(EeKernel& kernel, int32_t id) {
  auto it = kernel.eventFlags.find(id);
  return it == kernel.eventFlags.end() ? nullptr : &it->second;
}

int32_t eeCurrentThreadId(const EeKernel& kernel) { return kernel.currentThreadId; }
bool eeIsRunningGuest(const EeKernel& kernel) { return kernel.runningGuest.load(std::memory_order_relaxed); }

// Null when no thread is current or its id is no longer in the table. Otherwise this is the top
// context, which belongs to a pushed invocation while one is running on the thread.
R5900Context* eeCurrentContext(EeKernel& kernel) {
  EeThread* thread = kernel.currentThreadId != 0 ? eeFindThread(kernel, kernel.currentThreadId) : nullptr;
  return thread ? &thread->topContext() : nullptr;
}

// Ids run from 2 to 255, since 1 belongs to the main thread. The 254 tries visit each of them
// once, and 0 means all are taken. The cursor moves on after every try, so a freed id is not
// handed out again at once: after 5 comes 6, and after 255 comes 2.
int32_t eeAllocateThreadId(EeKernel& kernel) {
  for (int tries = 0; tries < 254; ++tries) {
    const int32_t c = kernel.nextThreadId;
    kernel.nextThreadId = c >= 255 ? 2 : c + 1;
    if (c >= 2 && kernel.threads.find(c) == kernel.threads.end()) return c;
  }
  return 0;
}

void eeSetThreadStackInfo(EeKernel& kernel, uint32_t stack, int32_t stackSize, uint32_t gp) {
  if (EeThread* thread = eeFindThread(kernel, kernel.currentThreadId)) {
    thread->stack = stack;
    thread->stackSize = stackSize;
    thread->gp = gp;
  }
  eePublishSnapshot(kernel);
}

void eeKernelReset(EeKernel& kernel, uint8_t* ram, const R5900Context& entryContext) {
  // Makes the calling thread the owner. eeEnterKernel takes an empty owner id as a kernel not yet
  // reset, so this also stops the next kernel call from resetting again.
  kernel.ownerThread = std::this_thread::get_id();
  kernel.ram = ram;
  for (auto& queue : kernel.readyQueues) queue.clear();
  kernel.threads.clear();
  kernel.semaphores.clear();
  kernel.eventFlags.clear();
  kernel.alarms.clear();
  for (auto& list : kernel.handlerLists) list.clear();

  kernel.nextThreadId = 2;
  kernel.nextPseudoThreadId = -1;
  kernel.nextSemaId = kernel.nextEventFlagId = kernel.nextAlarmId = 1;
  kernel.nextHandlerId = {1, 1};
  kernel.handlerOrder = {{{0, 1000}, {0, 1000}}};
  kernel.interruptMask = {0xFFFF'FFFFu, 0xFFFF'FFFFu};

  kernel.currentThreadId = 0;
  kernel.preemptRequested = kernel.sliceExpired = kernel.inInterruptHandler = false;
  kernel.heldRotation = 0;
  kernel.pendingTimerCauses = 0;
  kernel.cycleClock = 0;
  kernel.sliceEnd = kEeSliceCycles;
  kernel.fastCheckLimit = 0;
  kernel.fastCycles = 0;
  kernel.checkpointCalls = 0;
  kernel.dispatchCount = 0;
  kernel.stopRequested.store(false);
  kernel.checkRequested.store(false);
  kernel.syncCountdown = 0;
  kernel.programExit.reset();
  {
    // Requests and timed events are shared with other threads and are cleared under the mutex. A
    // nextEventCycle of 0 means that nothing is scheduled, which is why the scheduler tests for it
    // before comparing clocks.
    std::lock_guard<std::mutex> guard(kernel.lock);
    kernel.requests.clear();
    kernel.timedEvents.clear();
    kernel.nextEventCycle.store(0);
  }
  kernel.pendingInvocations.clear();
  kernel.eventSequence = kernel.invocationSequence = kernel.vblankCount = 0;
  kernel.vsyncFlagAddress = kernel.vsyncCountAddress = 0;
  kernel.vsyncCallback = kernel.vsyncCallbackGp = kernel.vsyncCallbackSp = 0;

  // The clock restarts at 0, so the real-time anchor is taken again at the
  // next full checkpoint: an anchor from the old clock would read the whole
  // time since it as lag and pull the new clock forward by it.
  velk::kernel::checkpointState.clockAnchored = false;
  velk::kernel::checkpointState.catchUpCounter = 0;

  if (kernel.runtime)
    kernel.runtime->memory.gsPrivilegedRegisters().slots[kGsSlotVblankCount].store(0);
  eeResetTimers(kernel);

  EeThread main;
  main.id = 1;
  main.context = entryContext;
  main.entry = entryContext.pc;
  main.gp = entryContext.gpr[kRegGp].u32[0];
  main.status = EeThreadStatus::READY;
  kernel.threads.emplace(1, std::move(main));
  // The status alone does not make the thread eligible; its id must also stand in a ready queue.
  kernel.readyQueues[0].push_back(1);

  // Comes after timedEvents is cleared, or the event would be lost. It carries two deadlines, one
  // in cycles and one on the game clock in nanoseconds: a period of 16667 us puts the second
  // 16,667,000 ns ahead.
  const uint32_t periodUs = eeVBlankPeriodUs();
  eeScheduleEvent(kernel, kernel.cycleClock + eeVBlankPeriodCycles(),
                  eeGameClockNow() + static_cast<int64_t>(periodUs) * 1000, EeEventPayload{kEventVBlankStart, 0, 0});
  eePublishSnapshot(kernel);
}
