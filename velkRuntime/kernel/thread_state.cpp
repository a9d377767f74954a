// Thread states: the ready queues, blocking and release, preemption and the
// end of a thread.
#include "ee_kernel.h"

#include "core/ps2_runtime.h"

#include <algorithm>

// Scans the queues from index 0 up, so a lower priority number runs first. The chosen id leaves
// its queue while the status stays READY, so the caller must follow with eeMakeCurrent or queue
// the thread again, or it is never picked. Ids whose thread no longer exists are dropped on the
// way.
EeThread* eePickNextThread(EeKernel& kernel) {
  for (auto& queue : kernel.readyQueues) {
    while (!queue.empty()) {
      const int32_t id = queue.front();
      queue.pop_front();
      if (EeThread* thread = eeFindThread(kernel, id)) return thread;
    }
  }
  return nullptr;
}

// Does not look for an earlier entry, so a thread that is already queued would be listed twice.
void eeMakeReady(EeKernel& kernel, EeThread& thread, bool atFront) {
  thread.status = EeThreadStatus::READY;
  // Out-of-range priorities share the end queues: -3 lands in queue 0. eeRemoveFromReadyQueue
  // repeats this clamp to find the same queue, so currentPriority must not change while the thread
  // is queued.
  const int32_t priority = std::clamp(thread.currentPriority, 0, static_cast<int32_t>(kEePriorityCount) - 1);
  auto& queue = kernel.readyQueues[priority];
  if (atFront)
    queue.push_front(thread.id);
  else
    queue.push_back(thread.id);
}

void eeRemoveFromReadyQueue(EeKernel& kernel, EeThread& thread) {
  if (thread.status != EeThreadStatus::READY) return;
  const int32_t priority = std::clamp(thread.currentPriority, 0, static_cast<int32_t>(kEePriorityCount) - 1);
  auto& queue = kernel.readyQueues[priority];
  auto it = std::find(queue.begin(), queue.end(), thread.id);
  // A READY thread may be absent here, because eePickNextThread has already popped it.
  if (it != queue.end()) queue.erase(it);
}

void eeMakeCurrent(EeKernel& kernel, EeThread& thread) {
  thread.status = EeThreadStatus::RUN;
  kernel.currentThreadId = thread.id;
  eeStartSlice(kernel);
}

// Never returns: it ends by throwing EeDispatcherTransfer, so whatever the caller must record has
// to be done first.
void eeBlockCurrent(EeKernel& kernel, EeWait wait) {
  EeThread* thread = eeFindThread(kernel, kernel.currentThreadId);
  // A thread may block inside a handler (a voluntary switch); a rotation
  // it asked there is moot, it joins its queue's back when released anyway.
  if (kernel.heldRotation == kernel.currentThreadId) kernel.heldRotation = 0;
  if (thread) {
    thread->wait = std::move(wait);
    // WAITSUSP keeps the suspension visible while waiting; eeReleaseWait then moves the thread to
    // SUSPEND instead of a ready queue.
    thread->status = thread->suspendCount != 0 ? EeThreadStatus::WAITSUSP : EeThreadStatus::WAIT;
  }
  kernel.currentThreadId = 0;
  eePublishSnapshot(kernel);
  throw EeDispatcherTransfer{};
}

void eeBlockCurrentOn(EeKernel& kernel, EeWaitType type, int32_t key, uint64_t value,
                      EeContextCompletion completion) {
  EeWait wait;
  wait.type = type;
  wait.payload = EeKeyedWait{key, value};
  wait.completion = std::move(completion);
  eeBlockCurrent(kernel, std::move(wait));
}

// Ends a wait with result in the guest's V0. It does not take the thread out of a semaphore's or
// event flag's waiter list, so the caller must do that.
void eeReleaseWait(EeKernel& kernel, EeThread& thread, int32_t result, bool fromInterrupt) {
  // Moved out before the wait is reset, which would destroy it.
  EeContextCompletion completion = std::move(thread.wait.completion);
  thread.wait = EeWait{};
  eeSetRegister(thread.topContext(), kRegV0, result);
  // Filed under the current frame depth: with two frames on the thread it is stored under 2. An
  // empty completion erases whatever was left at that depth.
  eeSetResume(thread, thread.frames.size(), std::move(completion));
  if (thread.suspendCount != 0) {
    thread.status = EeThreadStatus::SUSPEND;
    return;
  }
  eeMakeReady(kernel, thread, false);
  eeRequestPreemptIfHigher(kernel, thread, fromInterrupt);
}

void eeSetResume(EeThread& thread, size_t frameDepth, EeContextCompletion completion) {
  if (completion)
    thread.resume[frameDepth] = std::move(completion);
  else
    thread.resume.erase(frameDepth);
}

// The entry is erased before the caller gets it, so a completion is handed out once and may
// install another at the same depth.
EeContextCompletion eeTakeResume(EeThread& thread, size_t frameDepth) {
  auto it = thread.resume.find(frameDepth);
  if (it == thread.resume.end()) return nullptr;
  EeContextCompletion taken = std::move(it->second);
  thread.resume.erase(it);
  return taken;
}

// Looks at every frame, since an interrupt frame may lie beneath others.
bool eeHasInterruptFrame(const EeThread& thread) {
  for (const EeInvocation& frame : thread.frames)
    if (eeIsInterruptKind(frame.kind)) return true;
  return false;
}

bool eeSwitchHeld(const EeKernel& kernel) {
  if (kernel.currentThreadId == 0) return false;
  auto it = kernel.threads.find(kernel.currentThreadId);
  return it != kernel.threads.end() && eeHasInterruptFrame(it->second);
}

void eeEndHeldSwitch(EeKernel& kernel, EeThread& thread) {
  // Read before the reset on the next line, which drops the request whichever thread it named.
  const bool rotate = kernel.heldRotation == thread.id;
  kernel.heldRotation = 0;
  // The thread blocked or was switched out inside the handler, so its state is already settled.
  if (kernel.currentThreadId != thread.id) return;
  if (thread.id < 0 && thread.frames.empty()) {
    // A pseudo-thread exists for its invocations only.
    eeMakeDormant(kernel, thread);
    kernel.currentThreadId = 0;
  } else if (thread.suspendCount != 0) {
    // Suspension wins over a held rotation: the thread must not enter a ready queue.
    thread.status = EeThreadStatus::SUSPEND;
    kernel.currentThreadId = 0;
  } else if (rotate) {
    eeMakeReady(kernel, thread, false);
    kernel.currentThreadId = 0;
  }
  if (kernel.currentThreadId == 0) {
    // The dispatcher will choose afresh by priority, so pending requests have nothing left to do.
    kernel.preemptRequested = false;
    kernel.sliceExpired = false;
    eePublishSnapshot(kernel);
  } else if (kernel.preemptRequested) {
    eeApplyPreemption(kernel);
  }
}

void eeClearWait(EeKernel& kernel, EeThread& thread) {
  auto removeFrom = [&](std::deque<int32_t>& waiters) {
    auto it = std::find(waiters.begin(), waiters.end(), thread.id);
    if (it != waiters.end()) waiters.erase(it);
  };
  // The wait's type and object id tell which list holds the thread, so it is unlinked before the
  // wait is reset.
  if (thread.wait.type == EeWaitType::SEMA) {
    if (EeSemaphore* sema = eeFindSemaphore(kernel, thread.wait.objectId())) removeFrom(sema->waiters);
  } else if (thread.wait.type == EeWaitType::EVENT) {
    if (EeEventFlag* flag = eeFindEventFlag(kernel, thread.wait.objectId())) removeFrom(flag->waiters);
  }
  thread.wait = EeWait{};
}

void eeRequestPreemptIfHigher(EeKernel& kernel, const EeThread& thread, bool fromInterrupt) {
  if (kernel.currentThreadId == 0) return;
  const EeThread* current = eeFindThread(kernel, kernel.currentThreadId);
  // Strictly lower numbers preempt: 9 displaces a running 10, another 10 does not.
  if (!current || thread.currentPriority >= current->currentPriority) return;
  kernel.preemptRequested = true;
  // Inside a handler the switch waits for the handler's end anyway.
  if ((fromInterrupt || kernel.inInterruptHandler) && !eeSwitchHeld(kernel)) kernel.checkRequested.store(true);
}

void eeYieldIfRequested(EeKernel& kernel, bool fromInterrupt) {
  if (fromInterrupt || kernel.inInterruptHandler || !kernel.preemptRequested || eeSwitchHeld(kernel)) return;
  if (EeThread* current = eeFindThread(kernel, kernel.currentThreadId)) {
    // A preempted thread goes to the front and keeps its turn: with 5 and 6 queued, thread 3 gives
    // 3, 5, 6.
    eeMakeReady(kernel, *current, true);
    kernel.currentThreadId = 0;
  }
  kernel.preemptRequested = false;
  kernel.sliceExpired = false;
  eePublishSnapshot(kernel);
  throw EeDispatcherTransfer{};
}

void eeApplyPreemption(EeKernel& kernel) {
  // Kept, slice end included, for the end of the running handler.
  if (eeSwitchHeld(kernel)) return;
  if (EeThread* current = eeFindThread(kernel, kernel.currentThreadId)) {
    // An expired slice sends the thread to the back instead: 5, 6, 3.
    eeMakeReady(kernel, *current, !kernel.sliceExpired);
    kernel.currentThreadId = 0;
  }
  kernel.preemptRequested = false;
  kernel.sliceExpired = false;
}

void eeMakeDormant(EeKernel& kernel, EeThread& thread) {
  // Must come before the status change, because the removal ignores threads that are not READY.
  eeRemoveFromReadyQueue(kernel, thread);
  eeClearWait(kernel, thread);
  thread.status = EeThreadStatus::DORMANT;
  thread.wait = EeWait{};
  thread.resume.clear();
  if (kernel.heldRotation == thread.id) kernel.heldRotation = 0;
  thread.suspendCount = 0;
  thread.wakeupCount = 0;
  thread.frames.clear();
}

void eeSyncMainContext(EeKernel& kernel) {
  if (!kernel.runtime) return;
  // Copies the thread's own context, not topContext() as eeSyncLastRegisters does.
  if (EeThread* main = eeFindThread(kernel, 1)) kernel.runtime->mainContext = main->context;
}

void eeSyncLastRegisters(EeKernel& kernel) {
  if (!kernel.runtime) return;
  // Thread 1 is taken whatever its status; the dormant test applies just to the fallback, where id
  // >= 1 also leaves out pseudo-threads.
  EeThread* chosen = eeFindThread(kernel, 1);
  if (!chosen) {
    // The first thread in map order: the map is unordered, so take the
    // smallest id for a stable answer.
    for (auto& [id, thread] : kernel.threads)
      if (id >= 1 && thread.status != EeThreadStatus::DORMANT && (!chosen || id < chosen->id)) chosen = &thread;
  }
  if (!chosen) return;
  const R5900Context& top = chosen->topContext();
  kernel.runtime->lastGuestPc.store(top.pc);
  kernel.runtime->lastGuestRa.store(top.gpr[kRegRa].u32[0]);
  kernel.runtime->lastGuestSp.store(top.gpr[kRegSp].u32[0]);
  kernel.runtime->lastGuestGp.store(top.gpr[kRegGp].u32[0]);
}
