// IopThreadManager: the thread records, choosing the next thread, the ends
// of slices and waits, reaping, unloading and the thread dump.
#include "iop_threads.h"

#include "iop_bus.h"

#include <cstdio>

namespace velk::iop {

// Keeps guest threads as records in a map and moves them between states by changing their status,
// with no host thread behind them. The time-slice loop calls pickNextThread, runs the chosen
// record's context and then calls endSlice. A blocking call made during the slice goes through
// beginWait, and endWait or a due wake cycle makes the thread ready again. currentThread is set
// between the pick and the end of the slice, and the wait primitives do nothing without it. Dead
// threads stay in the map until reapDeadThreads erases them.
const char* threadStatusLabel(IopThreadStatus status) {
  switch (status) {
    case IopThreadStatus::Dormant: return "Dormant";
    case IopThreadStatus::Ready: return "Ready";
    case IopThreadStatus::Running: return "Running";
    case IopThreadStatus::Sleep: return "Sleep";
    case IopThreadStatus::Delay: return "Delay";
    case IopThreadStatus::Sema: return "Sema";
    case IopThreadStatus::Evento: return "Evento";
    case IopThreadStatus::Suspendido: return "Suspendido";
    case IopThreadStatus::Muerto: return "Muerto";
    case IopThreadStatus::EsperaSuspendida: return "EsperaSuspendida";
  }
  return "?";
}

// Rounding up keeps a wait from ending early: 1 microsecond is 36.864 cycles and gives 37. The
// product is formed in 64 bits, where even the largest argument fits.
uint64_t delayCycles(uint32_t microseconds) {
  const uint64_t cycles = (uint64_t(microseconds) * kIopCyclesPerSecond + 999'999) / 1'000'000;
  return cycles == 0 ? 1 : cycles;
}

void IopThreadManager::reset() {
  threads.clear();
  semaphores.clear();
  eventFlags.clear();
  alarms.clear();
  firingAlarms = false;
  reapPending = false;
  // Has to go together with the map's contents, since it points at a record inside the map.
  currentThread = nullptr;
  nextThreadId = nextSemaId = nextEventFlagId = 1;
  nextReadyOrder = 1;
}

IopThread* IopThreadManager::find(int32_t id) {
  const auto found = threads.find(id);
  return found == threads.end() ? nullptr : &found->second;
}

// The fresh, growing number puts the thread behind its equals, so calling this on a thread that is
// already ready costs it its place.
void IopThreadManager::makeReady(IopThread& thread) {
  thread.status = IopThreadStatus::Ready;
  thread.readyOrder = nextReadyOrder++;
}

IopThreadStatus IopThreadManager::waitOf(const IopThread& thread) {
  switch (thread.status) {
    case IopThreadStatus::Sleep:
    case IopThreadStatus::Delay:
    case IopThreadStatus::Sema:
    case IopThreadStatus::Evento:
      return thread.status;
    case IopThreadStatus::EsperaSuspendida:
      return thread.suspendedWait;
    default:
      return IopThreadStatus::Dormant;
  }
}

void IopThreadManager::endWait(IopThread& thread, int32_t result) {
  if (!thread.waitFromNestedCall) thread.context.gpr[kIopV0] = static_cast<uint32_t>(result);
  thread.waitFromNestedCall = false;
  thread.waitId = 0;
  thread.waitBits = thread.waitMode = thread.waitResultAddress = 0;
  if (thread.status == IopThreadStatus::EsperaSuspendida) {
    thread.status = IopThreadStatus::Suspendido;
    thread.suspendedWait = IopThreadStatus::Dormant;
  } else {
    makeReady(thread);
  }
}

IopThread* IopThreadManager::pickNextThread(uint64_t now) {
  IopThread* best = nullptr;
  for (auto& [id, thread] : threads) {
    // Waking happens in the same pass as choosing, so a thread due now can win this very slice.
    // Threads found due in one pass queue in id order, whatever their wake cycles, because the map
    // is walked that way.
    if (thread.status == IopThreadStatus::Delay && thread.wakeCycle <= now) makeReady(thread);
    if (thread.status == IopThreadStatus::EsperaSuspendida && thread.suspendedWait == IopThreadStatus::Delay &&
        thread.wakeCycle <= now)
      endWait(thread, 0);
    if (thread.status != IopThreadStatus::Ready) continue;
    // With A at priority 20 and order 7, and B at priority 20 and order 5, B wins; a C at priority
    // 10 beats both whatever its order.
    if (!best || thread.currentPriority < best->currentPriority ||
        (thread.currentPriority == best->currentPriority && thread.readyOrder < best->readyOrder))
      best = &thread;
  }
  if (!best) return nullptr;
  best->status = IopThreadStatus::Running;
  // A yield left over from the blocking call that ended the last slice would cut this one short,
  // and a stale halted flag would make endSlice retire the thread.
  best->context.halted = false;
  best->context.yieldRequested = false;
  currentThread = best;
  return best;
}

void IopThreadManager::endSlice(IopThread& thread, uint32_t exitTrap) {
  // A thread whose entry ends with a tail call of a blocking call (a
  // "j WaitSema" with ra still at the exit trap) has its pc at the trap while
  // it waits: it ends only once it runs again and reaches the trap.
  const bool returned = thread.context.pc == exitTrap && thread.status == IopThreadStatus::Running;
  if (returned || thread.context.halted) {
    // Muerto has to survive here, or the reaping below would pass the thread over and keep its
    // stack block.
    if (thread.status != IopThreadStatus::Muerto) thread.status = IopThreadStatus::Dormant;
  } else if (thread.status == IopThreadStatus::Running) {
    thread.status = IopThreadStatus::Ready;  // keeps its place in the queue
  }
  // Cleared before reaping, which spares the current thread; in this order a thread killed during
  // its own slice goes now. The reference passed in may therefore be dangling once this method
  // returns.
  currentThread = nullptr;
  reapDeadThreads();
}

// The flag spares the call at the end of a slice a walk over the map when nothing died. Stack
// blocks go back to the bus here, while a thread that endSlice made Dormant keeps its record and
// stack.
void IopThreadManager::reapDeadThreads() {
  if (!reapPending) return;
  reapPending = false;
  for (auto it = threads.begin(); it != threads.end();) {
    if (it->second.status == IopThreadStatus::Muerto && &it->second != currentThread) {
      if (it->second.stack) bus.free(it->second.stack);
      it = threads.erase(it);
    } else {
      if (it->second.status == IopThreadStatus::Muerto) reapPending = true;  // the running one goes after its slice
      ++it;
    }
  }
}

// The delay of a suspended thread counts too, through waitOf, because pickNextThread ends it on
// time as well.
uint64_t IopThreadManager::nextWakeCycle(uint64_t cap) const {
  uint64_t next = cap;
  for (const auto& [id, thread] : threads)
    if (waitOf(thread) == IopThreadStatus::Delay && thread.wakeCycle < next) next = thread.wakeCycle;
  return next;
}

void IopThreadManager::killThreadsInRange(uint32_t start, uint32_t size) {
  for (auto& [id, thread] : threads) {
    // One unsigned comparison covers both ends of the range. With start 0x10000 and size 0x2000,
    // pc 0x11000 gives 0x1000 and matches, while pc 0xF000 wraps to 0xFFFFF000 and does not.
    if (iopPhysical(thread.context.pc) - start < size) {
      thread.status = IopThreadStatus::Muerto;
      thread.context.halted = true;
      reapPending = true;
    }
  }
}

void IopThreadManager::beginWait(IopThreadStatus wait, IopCpuContext& caller) {
  if (!currentThread) return;
  currentThread->status = wait;
  // The thread's own calls come in on the context inside its record, so another address means a
  // nested guest call. The yield below goes to the context that made the call, which then need not
  // be the thread's.
  currentThread->waitFromNestedCall = &caller != &currentThread->context;
  caller.yieldRequested = true;
}

// The cycle is an absolute time on the IOP clock, not a length. If it is already past, the next
// pickNextThread makes the thread ready.
void IopThreadManager::delayCurrentThread(uint64_t cycle, IopCpuContext& caller) {
  if (!currentThread) return;
  currentThread->wakeCycle = cycle;
  beginWait(IopThreadStatus::Delay, caller);
}

// No wake cycle is set, so time alone does not end this wait, and wakeupCount is not looked at
// here.
void IopThreadManager::sleepCurrentThread(IopCpuContext& caller) { beginWait(IopThreadStatus::Sleep, caller); }

// The wake value is the last one stored, which the end of a wait does not clear, so it has a
// meaning just for threads whose wait is Delay.
void IopThreadManager::dump(uint64_t cycle) const {
  std::fprintf(stderr, "[iop:hilos] ciclo=%llu hilos=%zu\n", static_cast<unsigned long long>(cycle), threads.size());
  for (const auto& [id, t] : threads) {
    std::fprintf(stderr,
                 "[iop:hilos]   id=%d pri=%u %s espera=%d bits=0x%x despertar=%d entrada=0x%x pc=0x%x ra=0x%x sp=0x%x "
                 "wake=%llu\n",
                 t.id, t.currentPriority, threadStatusLabel(t.status), t.waitId, t.waitBits, t.wakeupCount, t.entry,
                 t.context.pc, t.context.gpr[kIopRa], t.context.gpr[kIopSp],
                 static_cast<unsigned long long>(t.wakeCycle));
  }
  for (const auto& [id, s] : semaphores)
    std::fprintf(stderr, "[iop:hilos]   sema id=%d cuenta=%d/%d\n", s.id, s.count, s.maxCount);
  for (const auto& [id, f] : eventFlags) std::fprintf(stderr, "[iop:hilos]   evento id=%d bits=0x%x\n", f.id, f.bits);
  for (const IopAlarm& a : alarms)
    std::fprintf(stderr, "[iop:hilos]   alarma manejador=0x%x comun=0x%x vence=%llu\n", a.handler, a.common,
                 static_cast<unsigned long long>(a.deadline));
}

}  // namespace velk::iop
