// The thbase library (also imported as threadman): thread creation and
// control, sleeping, delays and the system clock; indices 35-38 (alarms) are
// in iop_sync.cpp's operations.
//
// Where the IOP kernel refuses a call these answers follow it rather than
// leaving the guest in a state it cannot get out of: a released wait answers
// -418 (not the 0 of a granted one), StartThread of a thread that is not
// dormant answers -414, a thread suspended while it waits keeps its wait, and
// a thread that deletes itself (or is deleted inside its own slice) is
// removed when its slice ends.
#include "iop_bus.h"
#include "iop_threads.h"

namespace velk::iop {
namespace {

// Records of the guest (IOP RAM, little-endian words).
constexpr uint32_t kParamAttr = 0, kParamOption = 4, kParamEntry = 8, kParamStackSize = 12, kParamPriority = 16;

// Keeps priorities within 1 to 126: 0 becomes 1 and 200 becomes 126. Lower numbers are more
// urgent.
uint32_t clampPriority(uint32_t priority) {
  if (priority == 0) return 1;
  return priority > 126 ? 126 : priority;
}

// ReferThreadStatus's status code and wait type.
uint32_t reportedStatus(const IopThread& t) {
  switch (t.status) {
    case IopThreadStatus::Dormant:
    case IopThreadStatus::Muerto: return 16;
    case IopThreadStatus::Ready: return 2;
    case IopThreadStatus::Running: return 1;
    case IopThreadStatus::Suspendido: return 8;
    // Both states at once: 4 for waiting plus 8 for suspended.
    case IopThreadStatus::EsperaSuspendida: return 12;
    // What remains are the waits: sleep, delay, semaphore and event flag. reportedWaitType tells
    // them apart.
    default: return 4;
  }
}
uint32_t reportedWaitType(const IopThread& t) {
  // Goes through waitOf and not the status, so a thread suspended during its wait still reports
  // what it waits for.
  switch (IopThreadManager::waitOf(t)) {
    case IopThreadStatus::Sleep: return 1;
    case IopThreadStatus::Delay: return 2;
    case IopThreadStatus::Sema: return 3;
    case IopThreadStatus::Evento: return 4;
    default: return 0;
  }
}

// Low word first: 0x100000002 is stored as 2, then 1. readClock and setAlarm read the same layout.
void writeClock(IopBus& bus, uint32_t address, uint64_t cycles) {
  bus.write32(address, static_cast<uint32_t>(cycles));
  bus.write32(address + 4, static_cast<uint32_t>(cycles >> 32));
}

uint64_t readClock(IopBus& bus, uint32_t address) {
  // The high word is widened before the shift, as shifting a 32-bit value by 32 is undefined in
  // C++.
  return uint64_t(bus.read32(address)) | (uint64_t(bus.read32(address + 4)) << 32);
}

// Accepts only a dormant thread, because it replaces the whole context: done to a thread that is
// ready or waiting, that would lose its place. Clearing the context also drops the halted mark of
// an earlier run, and wakeups saved up by that run do not carry over.
int32_t startThread(IopThreadManager& m, IopThread& t, uint32_t a0, uint32_t a1, uint32_t gp) {
  if (t.status != IopThreadStatus::Dormant) return kIopErrorNotDormant;
  t.context = IopCpuContext{};
  t.context.pc = t.entry;
  t.context.gpr[kIopA0] = a0;
  t.context.gpr[kIopA1] = a1;
  t.context.gpr[kIopGp] = gp;
  // For a stack at 0x1000 of 0x100 bytes, sp starts at 0x10F0. Rounding up can pass the nominal
  // end by up to 15 bytes, which the 64 extra bytes from createThread cover. The 16 bytes above sp
  // are the room the MIPS convention gives a callee for a0-a3.
  t.context.gpr[kIopSp] = ((t.stack + t.stackSize + 15) & ~15u) - 16;
  // A plain return from the entry function lands on the trap address, so it needs no exit call of
  // its own.
  t.context.gpr[kIopRa] = kThreadExitTrap;
  t.waitId = 0;
  t.wakeupCount = 0;
  m.makeReady(t);
  return 0;
}

int32_t createThread(IopThreadManager& m, uint32_t param) {
  IopBus& bus = m.bus;
  const int32_t id = m.nextThreadId++;  // spent even when creation fails
  uint32_t stackSize = bus.read32(param + kParamStackSize);
  if (stackSize < 256) stackSize = 256;
  // Allocated before the thread is entered in the table, so a failure leaves no half-made record.
  // The extra 64 bytes are not part of the stackSize the thread reports.
  const uint32_t stack = bus.allocate(stackSize + 64, 16);
  if (!stack) return kIopErrorNoMemory;
  IopThread& t = m.threads[id];
  t.id = id;
  t.attr = bus.read32(param + kParamAttr);
  t.option = bus.read32(param + kParamOption);
  t.entry = bus.read32(param + kParamEntry);
  t.stack = stack;
  t.stackSize = stackSize;
  t.currentPriority = t.initialPriority = clampPriority(bus.read32(param + kParamPriority));
  return id;
}

// A thread outside its slice goes at once, stack first and then its record. For the current one
// that would pull the stack and context from under running code, so it is marked and left to the
// reaping that reapPending asks for.
int32_t deleteThread(IopThreadManager& m, int32_t id, IopCpuContext& caller) {
  IopThread* t = m.find(id);
  if (!t) return kIopErrorUnknownId;
  if (t == m.currentThread) {
    // Its slice is running (the thread itself, or a guest call inside its
    // slice): it stops at once and goes when the slice ends.
    t->status = IopThreadStatus::Muerto;
    t->context.halted = true;
    m.reapPending = true;
    // When the caller is a guest call with a context of its own, that call is left to finish; the
    // yield is requested only if the thread is deleting itself.
    if (&caller == &t->context) caller.yieldRequested = true;
    return 0;
  }
  if (t->stack) m.bus.free(t->stack);
  // t is dangling after this line.
  m.threads.erase(id);
  return 0;
}

// Fills 48 bytes. gp comes from the thread's saved context; the status and wait type are the
// guest's codes, not the internal enumeration.
void writeThreadStatus(IopBus& bus, const IopThread& t, uint32_t block) {
  const uint32_t words[12] = {t.attr,
                              t.option,
                              reportedStatus(t),
                              t.entry,
                              t.stack,
                              t.stackSize,
                              t.context.gpr[kIopGp],
                              t.initialPriority,
                              t.currentPriority,
                              reportedWaitType(t),
                              static_cast<uint32_t>(t.waitId),
                              static_cast<uint32_t>(t.wakeupCount)};
  for (uint32_t i = 0; i < 12; ++i) bus.write32(block + 4 * i, words[i]);
}

}  // namespace

// now is the IOP cycle count from which delays and alarm deadlines are measured. current is null
// for a guest call outside any thread, so each use has to allow for that.
bool dispatchThbase(IopThreadManager& m, uint16_t index, IopCpuContext& c, uint64_t now) {
  IopBus& bus = m.bus;
  const uint32_t a0 = c.gpr[kIopA0], a1 = c.gpr[kIopA1], a2 = c.gpr[kIopA2];
  IopThread* current = m.currentThread;
  auto answer = [&](int32_t value) { c.gpr[kIopV0] = static_cast<uint32_t>(value); };
  // Id 0 stands for the calling thread, and gives null when there is none. Only the priority and
  // status calls use this; the others look the id up as it is.
  auto threadOrCurrent = [&](uint32_t id) { return id == 0 ? current : m.find(static_cast<int32_t>(id)); };
  switch (index) {
    case 4: answer(createThread(m, a0)); return true;
    case 5: answer(deleteThread(m, static_cast<int32_t>(a0), c)); return true;
    case 6:
    case 7: {
      // Index 6 hands the entry function a1 and 0, index 7 hands it a1 and a2. The new thread
      // takes over the caller's gp.
      IopThread* t = m.find(static_cast<int32_t>(a0));
      if (!t) answer(kIopErrorUnknownId);
      else answer(startThread(m, *t, a1, index == 7 ? a2 : 0, c.gpr[kIopGp]));
      return true;
    }
    case 8:
    case 9:
      if (current) {
        // Index 8 leaves a dormant thread that can be started again; index 9 marks it for removal.
        // Its record stays in place meanwhile, because the slice is still using the context.
        current->status = index == 9 ? IopThreadStatus::Muerto : IopThreadStatus::Dormant;
        if (index == 9) m.reapPending = true;
        c.halted = true;
        c.yieldRequested = true;
      }
      answer(0);
      return true;
    case 10:
    case 11: {
      // Overwriting the status also withdraws a wait, since a wait is nothing but a status: a
      // later signal passes this thread by.
      IopThread* t = m.find(static_cast<int32_t>(a0));
      if (!t) {
        answer(kIopErrorUnknownId);
      } else {
        t->status = IopThreadStatus::Dormant;  // a thread terminating itself runs on to the end of its slice
        answer(0);
      }
      return true;
    }
    case 12:
    case 13: answer(0); return true;
    case 14:
    case 15: {
      IopThread* t = threadOrCurrent(a0);
      if (!t) {
        answer(kIopErrorUnknownId);
      } else {
        // initialPriority keeps the value from creation, and the status record shows both.
        t->currentPriority = clampPriority(a1);
        answer(0);
      }
      return true;
    }
    case 16:
    case 17:
      if (current) current->readyOrder = m.nextReadyOrder++;  // to the back of its queue
      c.yieldRequested = true;
      answer(0);
      return true;
    case 18:
    case 19: {
      IopThread* t = m.find(static_cast<int32_t>(a0));
      if (!t) {
        answer(kIopErrorUnknownId);
        return true;
      }
      // waitOf gives Dormant for a thread that is not waiting, so that value doubles as "no wait".
      // Index 29 relies on this too.
      if (IopThreadManager::waitOf(*t) != IopThreadStatus::Dormant) m.endWait(*t, kIopErrorReleaseWait);
      answer(0);
      return true;
    }
    case 20: answer(current ? current->id : 0); return true;
    case 21: answer(4096); return true;
    case 22:
    case 23: {
      IopThread* t = threadOrCurrent(a0);
      if (!t || a1 == 0) {
        answer(kIopErrorUnknownId);
      } else {
        writeThreadStatus(bus, *t, a1);
        answer(0);
      }
      return true;
    }
    case 24:
      if (current) {
        // Wakeups that arrive early are saved. After two of them the next two sleeps return at
        // once and the third one blocks.
        if (current->wakeupCount > 0) --current->wakeupCount;
        else m.sleepCurrentThread(c);
      }
      answer(0);
      return true;
    case 25:
    case 26: {
      IopThread* t = m.find(static_cast<int32_t>(a0));
      if (!t) {
        answer(kIopErrorUnknownId);
        return true;
      }
      // Ends a sleep and no other wait. A thread waiting on a semaphore keeps waiting, and the
      // wakeup is counted for its next sleep.
      if (IopThreadManager::waitOf(*t) == IopThreadStatus::Sleep) m.endWait(*t, 0);
      else ++t->wakeupCount;
      answer(0);
      return true;
    }
    case 27:
    case 28: {
      IopThread* t = m.find(static_cast<int32_t>(a0));
      if (!t) {
        answer(kIopErrorUnknownId);
        return true;
      }
      // The old count is the answer, so it has to be read before it is cleared.
      answer(t->wakeupCount);
      t->wakeupCount = 0;
      return true;
    }
    case 29:
    case 30: {
      IopThread* t = m.find(static_cast<int32_t>(a0));
      if (!t) {
        answer(kIopErrorUnknownId);
        return true;
      }
      const IopThreadStatus wait = IopThreadManager::waitOf(*t);
      if (t->status == IopThreadStatus::Dormant || t->status == IopThreadStatus::Muerto) {
        answer(kIopErrorDormant);  // nothing to suspend: resuming it later would run a thread never started
        return true;
      }
      if (wait != IopThreadStatus::Dormant) {
        // On a second suspend the status is already EsperaSuspendida; storing that would lose the
        // original wait, and a resume could not restore it.
        if (t->status != IopThreadStatus::EsperaSuspendida) t->suspendedWait = t->status;
        t->status = IopThreadStatus::EsperaSuspendida;
      } else {
        t->status = IopThreadStatus::Suspendido;
      }
      // The calling thread has just made itself unable to run, so its slice must end.
      if (t == current) c.yieldRequested = true;
      answer(0);
      return true;
    }
    case 31:
    case 32: {
      IopThread* t = m.find(static_cast<int32_t>(a0));
      if (!t) {
        answer(kIopErrorUnknownId);
        return true;
      }
      // A wait that was released during the suspension has become Suspendido, so the thread is
      // ready now. One still pending goes back to its wait status and can be signalled as before.
      if (t->status == IopThreadStatus::Suspendido) {
        m.makeReady(*t);
      } else if (t->status == IopThreadStatus::EsperaSuspendida) {
        t->status = t->suspendedWait;
        t->suspendedWait = IopThreadStatus::Dormant;
      }
      answer(0);
      return true;
    }
    case 33:
      // The delay is turned into an absolute cycle to wake at, counted from now.
      if (current) m.delayCurrentThread(now + delayCycles(a0), c);
      answer(0);
      return true;
    case 34:
      writeClock(bus, a0, now);
      answer(0);
      return true;
    case 35:
    // a0 is the address of the delay record, not the delay itself. The caller's gp is stored so
    // that the handler runs with it.
    case 36: answer(m.setAlarm(a0, a1, a2, c.gpr[kIopGp], now)); return true;
    case 37:
    case 38: answer(m.cancelAlarm(a0, a1)); return true;
    case 39:
      // Multiplying before dividing keeps the precision, and the 64-bit operand keeps the product
      // from wrapping at 32 bits.
      writeClock(bus, a1, uint64_t(a0) * kIopCyclesPerSecond / 1'000'000);
      answer(0);
      return true;
    case 40: {
      // 2,500,000 microseconds are written as 2 seconds at a1 and 500,000 at a2. Either address
      // may be 0 to leave that part out.
      const uint64_t micros = readClock(bus, a0) * 1'000'000 / kIopCyclesPerSecond;
      if (a1) bus.write32(a1, static_cast<uint32_t>(micros / 1'000'000));
      if (a2) bus.write32(a2, static_cast<uint32_t>(micros % 1'000'000));
      answer(0);
      return true;
    }
    case 41: answer(0); return true;
    default: return false;
  }
}

}  // namespace velk::iop
