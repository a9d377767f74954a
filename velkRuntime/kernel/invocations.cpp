// Invocations: guest calls the kernel makes on its own (interrupt and alarm
// handlers, the vsync callback, syscall overrides, exit handlers, library
// callbacks). Each runs as a frame on top of a thread, on a 16 KB guest stack
// that belongs to the (thread, frame depth) pair, and ends when its code
// returns to address 0.
#include "ee_kernel.h"

#include "core/ps2_runtime.h"
#include "kernel_process_state.h"

#include <cstdio>
#include <stdexcept>

void eeQueueInvocation(EeKernel& kernel, EeInvocation invocation) {
  invocation.sequence = ++kernel.invocationSequence;
  kernel.pendingInvocations.push_back(std::move(invocation));
  kernel.checkRequested.store(true);
}

void eePushInvocation(EeKernel& kernel, EeInvocation invocation) {
  if (invocation.context.gpr[kRegSp].u32[0] == 0) {
    invocation.context.gpr[kRegSp].s64[0] = static_cast<int32_t>(eeInvocationStack(kernel));
  }
  EeThread* thread = eeFindThread(kernel, kernel.currentThreadId);
  if (!thread) throw std::logic_error("EE invocation pushed without a current guest thread");
  invocation.sequence = ++kernel.invocationSequence;
  thread->frames.push_back(std::move(invocation));
  eePublishSnapshot(kernel);
  throw EeDispatcherTransfer{};
}

bool eeFindInvocation(EeKernel& kernel, EeInvocationKind kind, uint64_t key) {
  EeThread* thread = eeFindThread(kernel, kernel.currentThreadId);
  if (!thread) return false;
  for (const EeInvocation& frame : thread->frames)
    if (frame.kind == kind && frame.key == key) return true;
  return false;
}

EeThread& eeInterruptThread(EeKernel& kernel) {
  EeThread* found = nullptr;
  for (auto& [id, thread] : kernel.threads)
    if (id < 0 && thread.status == EeThreadStatus::DORMANT && thread.frames.empty() && (!found || id > found->id))
      found = &thread;  // the pseudo-thread closest to -1, for a stable choice
  if (found) {
    // A handler there may have changed its priority; each new call starts
    // at 0, above every thread.
    found->initialPriority = found->currentPriority = 0;
    return *found;
  }
  EeThread pseudo;
  pseudo.id = kernel.nextPseudoThreadId--;
  pseudo.context = eeFreshContext();
  pseudo.status = EeThreadStatus::DORMANT;
  return kernel.threads.emplace(pseudo.id, std::move(pseudo)).first->second;
}

uint32_t eeInvocationStack(EeKernel& kernel) {
  EeThread* thread = eeFindThread(kernel, kernel.currentThreadId);
  if (!thread) throw std::logic_error("EE invocation stack requested without a current guest context");
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(thread->id)) << 32) | thread->frames.size();
  if (auto it = kernel.invocationStacks.find(key); it != kernel.invocationStacks.end()) return it->second;
  if (velk::kernel::envStackReuse() && !kernel.freeInvocationStacks.empty()) {
    const uint32_t reused = kernel.freeInvocationStacks.back();
    kernel.freeInvocationStacks.pop_back();
    kernel.invocationStacks.emplace(key, reused);
    return reused;
  }
  uint32_t top = allocateLowStack(kEeInvocationStackBytes);
  if (top == 0) {
    if (hasLowStackRanges())
      std::fputs(
          "[ee:pilas] AVISO: sin sitio en la memoria baja para otra pila de invocacion; se toma del final de la RAM "
          "(puede pisar el monton del juego)\n",
          stderr);
    // The end of RAM, but never below the game heap's end: a stack carved
    // over the heap would be overwritten silently by the game's own data.
    const uint32_t floor = eeGameHeapFloor(kernel.runtime);
    const uint32_t carved = kernel.runtime ? kernel.runtime->allocateGuestStack(kEeInvocationStackBytes, 16) : 0;
    if (carved != 0 && carved + 16 - kEeInvocationStackBytes >= floor) top = carved;
    if (top == 0) {
      std::fprintf(stderr,
                   "[ee:pilas] ERROR: no queda sitio para una pila de invocacion de 0x%x bytes por encima del "
                   "monton del juego (fin 0x%x)\n",
                   kEeInvocationStackBytes, floor);
      throw std::runtime_error("EE invocation stack space exhausted");
    }
  }
  kernel.invocationStacks.emplace(key, top);
  return top;
}

void eeReleaseInvocationStacks(EeKernel& kernel, int32_t threadId) {
  const uint64_t id = static_cast<uint32_t>(threadId);
  for (auto it = kernel.invocationStacks.begin(); it != kernel.invocationStacks.end();) {
    if ((it->first >> 32) == id) {
      kernel.freeInvocationStacks.push_back(it->second);
      it = kernel.invocationStacks.erase(it);
    } else {
      ++it;
    }
  }
}
