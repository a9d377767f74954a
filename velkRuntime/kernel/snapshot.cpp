// The published copy of the kernel state. The game thread builds a new copy
// after every change, outside the lock, and only moves it into the published
// slot under the lock; readers on other threads (the debugger window, the
// game layer's thread dump) copy the slot under the same lock and never touch
// live kernel state. Alarms are not part of it; pseudo-threads neither.
#include <algorithm>

#include "ee_kernel.h"

void eePublishSnapshot(EeKernel& kernel) {
  EeKernelSnapshot next;
  next.currentThreadId = kernel.currentThreadId;
  next.cycleClock = kernel.cycleClock;
  next.sliceEnd = kernel.sliceEnd;
  next.nextEvent = kernel.nextEventCycle.load();
  next.vblankCount = kernel.vblankCount;
  next.pendingInvocations = kernel.pendingInvocations.size();
  next.threads.reserve(kernel.threads.size());
  for (auto& [id, thread] : kernel.threads) {
    if (id < 0) continue;
    const R5900Context& top = thread.topContext();
    EeThreadSnapshot row;
    row.id = id;
    row.status = thread.status;
    row.currentPriority = thread.currentPriority;
    row.waitType = thread.wait.type;
    row.pc = top.pc;
    row.frameCount = static_cast<uint32_t>(thread.frames.size());
    row.ra = top.gpr[kRegRa].u32[0];
    row.sp = top.gpr[kRegSp].u32[0];
    row.contextGp = top.gpr[kRegGp].u32[0];
    row.entry = thread.entry;
    row.stack = thread.stack;
    row.stackSize = thread.stackSize;
    row.gp = thread.gp;
    row.initialPriority = thread.initialPriority;
    row.waitId = thread.wait.objectId();
    row.suspendCount = thread.suspendCount;
    row.wakeupCount = thread.wakeupCount;
    next.threads.push_back(row);
  }
  next.semaphores.reserve(kernel.semaphores.size());
  for (const auto& [id, sema] : kernel.semaphores)
    next.semaphores.push_back({id, sema.count, sema.maxCount, static_cast<uint32_t>(sema.waiters.size())});
  next.eventFlags.reserve(kernel.eventFlags.size());
  for (const auto& [id, flag] : kernel.eventFlags)
    next.eventFlags.push_back(
        {id, flag.pattern, flag.initPattern, flag.attr, static_cast<uint32_t>(flag.waiters.size())});
  auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
  std::sort(next.threads.begin(), next.threads.end(), byId);
  std::sort(next.semaphores.begin(), next.semaphores.end(), byId);
  std::sort(next.eventFlags.begin(), next.eventFlags.end(), byId);
  {
    std::lock_guard<std::mutex> guard(kernel.snapshotLock);
    next.sequence = kernel.snapshot.sequence + 1;
    kernel.snapshot = std::move(next);
  }
  if (void (*observe)(PS2Runtime&) = kernel.snapshotObserver.load(); observe && kernel.runtime) observe(*kernel.runtime);
}

EeKernelSnapshot eeCopySnapshot(EeKernel& kernel) {
  std::lock_guard<std::mutex> guard(kernel.snapshotLock);
  return kernel.snapshot;
}
