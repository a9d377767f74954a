// The scheduler: picks a guest thread or a pending invocation, runs the host
// function of its pc and takes the game thread back when the translated code
// returns, reaches address 0 or unwinds with EeDispatcherTransfer.
#include "ee_kernel.h"

#include "core/ps2_runtime.h"
#include "kernel_process_state.h"

#include <cstdio>
#include <utility>

using velk::kernel::processState;

namespace {

constexpr uint32_t kImplicitReturnReports = 32;
constexpr int32_t kMainContextSyncInterval = 4095;

// Finds the pending invocation that may be pushed on a thread with `frames`:
// the front one for a thread without frames, the first interrupt-kind one for
// a thread whose frames are all of other kinds, none otherwise.
std::deque<EeInvocation>::iterator injectable(EeKernel& kernel, const EeThread& thread) {
  auto& pending = kernel.pendingInvocations;
  if (thread.frames.empty()) return pending.begin();
  if (eeHasInterruptFrame(thread)) return pending.end();
  for (auto it = pending.begin(); it != pending.end(); ++it)
    if (eeIsInterruptKind(it->kind)) return it;
  return pending.end();
}

void pushFrame(EeKernel& kernel, EeThread& thread, EeInvocation invocation) {
  if (invocation.context.gpr[kRegSp].u32[0] == 0)
    eeSetRegister(invocation.context, kRegSp, static_cast<int32_t>(eeInvocationStack(kernel)));
  thread.frames.push_back(std::move(invocation));
}

// Ends the top frame of `thread`: its completion gets the finished context
// and the context that becomes the top again.
void endTopFrame(EeKernel& kernel, EeThread& thread) {
  EeInvocation finished = std::move(thread.frames.back());
  thread.frames.pop_back();
  auto completion = std::move(finished.completion);
  if (!completion) return;
  try {
    completion(finished.context, thread.topContext());
  } catch (const EeDispatcherTransfer&) {
  }
  (void)kernel;
}

// An interrupt-kind frame of the current thread has ended. With none left on
// it, the next pending handler of the same raise runs there before anything
// else (the console's dispatcher calls a cause's handlers in one exception);
// after the last one, what the handlers asked is carried out.
void endHandlerFrame(EeKernel& kernel, EeThread& thread, uint64_t raise) {
  if (eeHasInterruptFrame(thread)) return;
  if (raise != 0) {
    auto& pending = kernel.pendingInvocations;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (it->raise != raise) continue;
      EeInvocation next = std::move(*it);
      pending.erase(it);
      pushFrame(kernel, thread, std::move(next));
      return;
    }
  }
  eeEndHeldSwitch(kernel, thread);
}

void leaveLoop(EeKernel& kernel) {
  kernel.runningGuest.store(false, std::memory_order_relaxed);
  kernel.schedulerActive = false;
  eeSyncMainContext(kernel);
  eePublishSnapshot(kernel);
}

}  // namespace

void eeWakeDispatcher(EeKernel& kernel) {
  // The flags are set and the waiters notified under the kernel mutex: a game
  // thread between its check of the flags and its wait on `wake` holds the
  // mutex, so the notification cannot fall into that gap and be lost.
  std::lock_guard<std::mutex> guard(kernel.lock);
  kernel.stopRequested.store(true);
  kernel.checkRequested.store(true);
  kernel.wake.notify_all();
}

void eeEnterKernel(EeKernel& kernel, R5900Context* callerContext, uint8_t* ram) {
  if (kernel.ownerThread == std::thread::id{}) {
    R5900Context entry = callerContext ? *callerContext : eeFreshContext();
    eeKernelReset(kernel, ram, entry);
    if (EeThread* first = eePickNextThread(kernel)) eeMakeCurrent(kernel, *first);
    return;
  }
  kernel.ram = ram;
  if (kernel.currentThreadId != 0) return;
  // A kernel call from outside any guest thread: it runs as thread 1 when
  // that can run; otherwise as no thread at all (handlers see no current
  // thread and answer for the caller's context only). A waiting or suspended
  // thread 1 is never made to run: it would go on past its wait unanswered.
  if (EeThread* main = eeFindThread(kernel, 1);
      main && (main->status == EeThreadStatus::READY || main->status == EeThreadStatus::RUN)) {
    eeRemoveFromReadyQueue(kernel, *main);
    eeMakeCurrent(kernel, *main);
  }
}

void eeProcessPending(EeKernel& kernel) {
  const int32_t mode = eeExperimentMode();
  const uint64_t next = kernel.nextEventCycle.load();
  if (mode == 22 || (next != 0 && kernel.cycleClock >= next)) eeFireDueEvents(kernel);
  if (takeInterruptPendingFlag() && kernel.runtime) kernel.runtime->deliverPendingInterrupts(kernel.ram);
  const uint32_t causes = std::exchange(kernel.pendingTimerCauses, 0u);
  for (uint32_t i = 0; i < 4; ++i)
    if (causes & (1u << i)) eeRaiseInterrupt(kernel, kEeIntcList, 9 + i);
  if (mode == 22 || kernel.checkRequested.load() || kernel.stopRequested.load()) {
    std::deque<EeEventPayload> taken;
    {
      std::lock_guard<std::mutex> guard(kernel.lock);
      taken.swap(kernel.requests);
    }
    for (const EeEventPayload& payload : taken) eeHandleTimedEvent(kernel, payload);
    std::lock_guard<std::mutex> guard(kernel.lock);
    const uint64_t d = kernel.nextEventCycle.load();
    kernel.checkRequested.store(!kernel.requests.empty() || (d != 0 && kernel.cycleClock >= d) ||
                                kernel.stopRequested.load());
  }
  if (kernel.preemptRequested) eeApplyPreemption(kernel);
}

void eeDispatchLoop(EeKernel& kernel) {
  PS2Runtime* runtime = kernel.runtime;
  kernel.schedulerActive = true;
  for (;;) {
    if (kernel.stopRequested.load()) break;
    eeProcessPending(kernel);
    if (kernel.stopRequested.load()) break;

    if (kernel.currentThreadId == 0) {
      if (EeThread* next = eePickNextThread(kernel)) {
        eeMakeCurrent(kernel, *next);
      } else if (kernel.pendingInvocations.empty()) {
        if (eeSyncWithIopThread(kernel)) continue;
        if (eeIopDeliverAllPending(kernel)) continue;
        // After the program's Exit, what was pending then has been delivered
        // and has run, or ran nothing (an interrupt without a handler): the
        // run ends here when nothing can run again.
        if (eeEndExitedProgram(kernel)) continue;
        eeSyncMainContext(kernel);
        eeSyncLastRegisters(kernel);
        eePublishSnapshot(kernel);
        eeIdle(kernel);
        continue;
      } else {
        EeThread& carrier = eeInterruptThread(kernel);
        EeInvocation invocation = std::move(kernel.pendingInvocations.front());
        kernel.pendingInvocations.pop_front();
        eeMakeCurrent(kernel, carrier);
        pushFrame(kernel, carrier, std::move(invocation));
      }
    }

    EeThread* thread = eeFindThread(kernel, kernel.currentThreadId);
    if (!thread) {
      kernel.currentThreadId = 0;
      continue;
    }
    // A resume waits under frames pushed after it was set (they end first,
    // just below); one whose frame has gone is dropped.
    auto& resumes = thread->resume;
    if (!resumes.empty()) resumes.erase(resumes.upper_bound(thread->frames.size()), resumes.end());
    if (EeContextCompletion resume = eeTakeResume(*thread, thread->frames.size())) {
      try {
        resume(thread->topContext());
      } catch (const EeDispatcherTransfer&) {
      }
      if (kernel.currentThreadId == 0) continue;
      thread = eeFindThread(kernel, kernel.currentThreadId);
      if (!thread) continue;
    }
    R5900Context* context = &thread->topContext();

    if (kernel.syncCountdown == 0) {
      eeSyncMainContext(kernel);
      eePublishSnapshot(kernel);
      kernel.syncCountdown = kMainContextSyncInterval;
    } else {
      --kernel.syncCountdown;
    }
    if (runtime) {
      runtime->lastGuestPc.store(context->pc);
      runtime->lastGuestRa.store(context->gpr[kRegRa].u32[0]);
      runtime->lastGuestSp.store(context->gpr[kRegSp].u32[0]);
      runtime->lastGuestGp.store(context->gpr[kRegGp].u32[0]);
    }

    if (context->pc == 0) {
      if (!thread->frames.empty()) {
        const bool handler = eeIsInterruptKind(thread->frames.back().kind);
        const uint64_t raise = thread->frames.back().raise;
        const int32_t id = thread->id;
        endTopFrame(kernel, *thread);
        if (handler && kernel.currentThreadId == id) endHandlerFrame(kernel, *thread, raise);
      } else {
        eeMakeDormant(kernel, *thread);
        kernel.currentThreadId = 0;
        eeSyncMainContext(kernel);
        eeSyncLastRegisters(kernel);
        eePublishSnapshot(kernel);
      }
      continue;
    }

    if (!kernel.pendingInvocations.empty()) {
      auto it = injectable(kernel, *thread);
      if (it != kernel.pendingInvocations.end()) {
        EeInvocation invocation = std::move(*it);
        kernel.pendingInvocations.erase(it);
        pushFrame(kernel, *thread, std::move(invocation));
        continue;
      }
    }

    eeTraceDispatch(*thread, *context);
    if (!runtime || !runtime->hasGuestFunction(context->pc)) {
      eePrintDispatchTrace();
      if (!thread->frames.empty()) {
        context->pc = 0;
      } else {
        if (runtime)
          runtime->handleMissingTarget(kernel.ram, context, context->pc, context->pc, DirectJump, "EE scheduler");
        eeMakeDormant(kernel, *thread);
        kernel.currentThreadId = 0;
      }
      continue;
    }
    const GuestFunction function = runtime->lookupGuestFunction(context->pc);

    if (eeCheckpoint(kernel, 8)) {
      if (eeDispatchStatsEnabled()) eeDispatchStats(EeStatsTable::Deferred, context->pc, 0, thread->id);
      continue;
    }
    if (eeDispatchStatsEnabled()) {
      const uint8_t tag = thread->frames.empty() ? 255 : static_cast<uint8_t>(thread->frames.back().kind);
      if (eeDispatchStats(EeStatsTable::Dispatches, context->pc, tag, thread->id)) eePrintSchedulerStatus(kernel);
    }

    kernel.inInterruptHandler =
        !thread->frames.empty() && thread->frames.back().kind == EeInvocationKind::InterruptHandler;
    kernel.runningGuest.store(true, std::memory_order_relaxed);
    const uint32_t enteredPc = context->pc;
    const uint64_t transfersBefore = guestTransferCount();
    const int32_t threadId = thread->id;
    const size_t frameCount = thread->frames.size();
    ++kernel.dispatchCount;
    try {
      function(kernel.ram, context, runtime);
      kernel.runningGuest.store(false, std::memory_order_relaxed);
      kernel.inInterruptHandler = false;
      if (context->pc == enteredPc && guestTransferCount() == transfersBefore) {
        // The function returned without naming a new pc: it returned to ra.
        const uint32_t ra = context->gpr[kRegRa].u32[0];
        auto& process = processState();
        if (ra != enteredPc && process.implicitReturnReports < kImplicitReturnReports) {
          ++process.implicitReturnReports;
          std::fprintf(stderr, "[ee:vuelta-implicita] pc=0x%x ra=0x%x hilo=%d invocaciones=%zu\n", enteredPc, ra,
                       threadId, frameCount);
        }
        context->pc = ra;
      }
      if (eeDispatchStatsEnabled()) eeDispatchStats(EeStatsTable::Exits, context->pc, 0, 0);
    } catch (const EeDispatcherTransfer&) {
      kernel.runningGuest.store(false, std::memory_order_relaxed);
      kernel.inInterruptHandler = false;
      if (eeDispatchStatsEnabled()) eeDispatchStats(EeStatsTable::Exits, enteredPc, 1, 0);
    } catch (...) {
      kernel.runningGuest.store(false, std::memory_order_relaxed);
      kernel.inInterruptHandler = false;
      kernel.schedulerActive = false;
      eePublishSnapshot(kernel);
      throw;
    }
    eeProcessPending(kernel);
  }
  leaveLoop(kernel);
}
