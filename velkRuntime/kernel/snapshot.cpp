// The published copy of the kernel state, read by other threads (the
// debugger) under its own lock. An early form: threads, the current thread,
// the clock and counts; the full record comes with the debugger's needs.
#include "ee_kernel.h"

#include <algorithm>

void eePublishSnapshot(EeKernel& kernel) {
  EeKernelSnapshot next;
  next.currentThreadId = kernel.currentThreadId;
  next.cycleClock = kernel.cycleClock;
  next.vblankCount = kernel.vblankCount;
  next.pendingInvocations = kernel.pendingInvocations.size();
  next.threads.reserve(kernel.threads.size());
  for (auto& [id, thread] : kernel.threads)
    next.threads.push_back({id, thread.status, thread.currentPriority, thread.wait.type, thread.topContext().pc,
                            static_cast<uint32_t>(thread.frames.size())});
  std::sort(next.threads.begin(), next.threads.end(),
            [](const EeThreadSnapshot& a, const EeThreadSnapshot& b) { return a.id < b.id; });
  std::lock_guard<std::mutex> guard(kernel.snapshotLock);
  next.sequence = kernel.snapshot.sequence + 1;
  kernel.snapshot = std::move(next);
}

EeKernelSnapshot eeCopySnapshot(EeKernel& kernel) {
  std::lock_guard<std::mutex> guard(kernel.snapshotLock);
  return kernel.snapshot;
}
