// Semaphores (thsemap), event flags (thevent) and alarms (thbase 35-38) on
// the thread manager's records: a wait is a thread status and its wait
// fields, a release turns it back to Ready (or Suspendido, when it was
// suspended meanwhile), an alarm is a guest function run when the IOP clock
// reaches its deadline.
//
// Where the IOP kernel answers with an error the guest can act on, so do
// these: a signal past a semaphore's maximum answers -420 (it used to be
// dropped without a word), and deleting a semaphore releases its waiters with
// -425 instead of leaving them waiting for a signal that can never come.
#include "iop_bus.h"
#include "iop_threads.h"

#include <algorithm>
#include <cstddef>

namespace velk::iop {
namespace {

// Guest records (IOP RAM, little-endian words).
constexpr uint32_t kSemaAttr = 0, kSemaOption = 4, kSemaInitial = 8, kSemaMax = 12;
constexpr uint32_t kFlagAttr = 0, kFlagOption = 4, kFlagInitial = 8;
// Bits of the guest's wait mode. With 0x01 set one matching bit is enough, without it the whole
// pattern must be present. 0x10 zeroes the entire flag, not just the matched bits, when the wait
// is granted.
constexpr uint32_t kWaitOr = 0x01, kWaitClear = 0x10;
// Checked in setAlarm and again before fireDueAlarms puts an alarm back, because a handler may
// have filled the freed slot while it ran.
constexpr size_t kMaximumAlarms = 64;
constexpr uint64_t kMinimumAlarmDelay = 100;

// With bits 0b0110 and pattern 0b0011 the kWaitOr mode is met (bit 1 matches) and the other mode
// is not (bit 0 is missing). An empty pattern has to be refused first: the all-bits test would
// otherwise hold for it at any time.
bool conditionMet(uint32_t bits, uint32_t pattern, uint32_t mode) {
  if (pattern == 0) return false;
  return (mode & kWaitOr) ? (bits & pattern) != 0 : (bits & pattern) == pattern;
}

// There is no waiter list to keep in step: a wait exists only as a thread's status and waitId, so
// the count comes from a scan of the threads. waitOf also sees a wait whose thread is suspended.
uint32_t waitersOf(const IopThreadManager& m, IopThreadStatus wait, int32_t id) {
  uint32_t count = 0;
  for (const auto& [tid, t] : m.threads)
    if (IopThreadManager::waitOf(t) == wait && t.waitId == id) ++count;
  return count;
}

}  // namespace

// Hands one unit to one waiter, so the caller raises the count first. With count 0 and a thread
// waiting, a signal makes it 1 and this brings it back to 0. Without a waiter the unit stays in
// the count for a later wait.
void IopThreadManager::releaseSemaWaiter(int32_t id) {
  const auto sema = semaphores.find(id);
  if (sema == semaphores.end() || sema->second.count < 1) return;
  IopThread* chosen = nullptr;
  for (auto& [tid, t] : threads) {
    if (waitOf(t) != IopThreadStatus::Sema || t.waitId != id) continue;
    // A lower number is more urgent. The strict comparison leaves a tie with the thread met first.
    if (!chosen || t.currentPriority < chosen->currentPriority) chosen = &t;
  }
  if (!chosen) return;
  // The unit is taken on the waiter's behalf, since a released thread does not go through the wait
  // call again to take it.
  --sema->second.count;
  endWait(*chosen, 0);
}

// The counter only moves forward here, so the id of a deleted flag is not handed to the next one.
int32_t IopThreadManager::createEventFlag(uint32_t attr, uint32_t option, uint32_t bits) {
  const int32_t id = nextEventFlagId++;
  eventFlags[id] = IopEventFlag{id, bits, attr, option};
  return id;
}

// Waiters are released before this returns. False means the id is unknown, which the dispatcher
// turns into an error code for the guest.
bool IopThreadManager::setEventFlagBits(int32_t id, uint32_t bits) {
  const auto flag = eventFlags.find(id);
  if (flag == eventFlags.end()) return false;
  flag->second.bits |= bits;
  releaseEventFlagWaiters(flag->second);
  return true;
}

// In id order, every waiter whose condition holds, until one clears the flag.
void IopThreadManager::releaseEventFlagWaiters(IopEventFlag& flag) {
  for (auto& [tid, t] : threads) {
    if (waitOf(t) != IopThreadStatus::Evento || t.waitId != flag.id) continue;
    if (!conditionMet(flag.bits, t.waitBits, t.waitMode)) continue;
    // Written before the flag may be cleared, so the guest sees the bits that released it and not
    // 0.
    if (t.waitResultAddress) bus.write32(t.waitResultAddress, flag.bits);
    if (t.waitMode & kWaitClear) flag.bits = 0;
    endWait(t, 0);
    // No condition can hold on an empty flag, so the remaining waiters stay. Without a clear
    // several go at once: bits 0x3 release both a waiter for 0x1 and one for 0x2.
    if (flag.bits == 0) break;
  }
}

// An alarm is identified by handler and common together, so one handler can have several alarms
// with different common values. The duplicate test comes before the capacity test and therefore
// decides the answer when both apply.
int32_t IopThreadManager::setAlarm(uint32_t clockAddress, uint32_t handler, uint32_t common, uint32_t gp,
                                   uint64_t now) {
  for (const IopAlarm& a : alarms)
    if (a.handler == handler && a.common == common) return kIopErrorFoundHandler;
  if (alarms.size() >= kMaximumAlarms) return kIopErrorNoMemory;
  // The guest's clock record is a 64-bit cycle count, low word first, and is relative: a delay of
  // 40 is raised to 100 and gives a deadline of now + 100.
  uint64_t delay = uint64_t(bus.read32(clockAddress)) | (uint64_t(bus.read32(clockAddress + 4)) << 32);
  if (delay < kMinimumAlarmDelay) delay = kMinimumAlarmDelay;
  alarms.push_back({handler, common, gp, now + delay});
  return 0;
}

// At most one entry can match, as setAlarm refuses duplicates. An alarm whose handler is running
// is already out of the list, so cancelling it from there finds nothing and the handler's return
// value decides whether it runs again.
int32_t IopThreadManager::cancelAlarm(uint32_t handler, uint32_t common) {
  for (auto it = alarms.begin(); it != alarms.end(); ++it) {
    if (it->handler == handler && it->common == common) {
      alarms.erase(it);
      return 0;
    }
  }
  return kIopErrorNotFoundHandler;
}

// A handler's v0 is the delay to its next run in cycles (0 ends the alarm);
// deadlines advance from the old deadline, so a periodic alarm keeps its
// phase unless it falls behind.
void IopThreadManager::fireDueAlarms(uint64_t now, detail::IopGuestExecutor& executor) {
  // The handler is guest code; if running it leads back here, the nested call returns at once and
  // the outer loop picks up whatever is still due.
  if (firingAlarms || alarms.empty()) return;
  firingAlarms = true;
  for (;;) {
    // The search starts afresh on each round because a handler may add or cancel alarms, which
    // would make a kept index or iterator stale. With an empty list earliest stays 0, and the
    // emptiness test below must come before it is used.
    size_t earliest = 0;
    for (size_t i = 1; i < alarms.size(); ++i)
      if (alarms[i].deadline < alarms[earliest].deadline) earliest = i;
    if (alarms.empty() || alarms[earliest].deadline > now) break;
    // Copied and removed before the call, so the handler can set the same pair again without being
    // told it exists, and changes to the vector cannot touch the copy.
    const IopAlarm alarm = alarms[earliest];
    alarms.erase(alarms.begin() + static_cast<std::ptrdiff_t>(earliest));
    const uint32_t again =
        executor.callWithBudget(alarm.handler, alarm.common, 0, 0, 0, alarm.gp, detail::kHandlerBudget);
    if (again == 0) continue;
    // If the handler has set this pair again itself, that entry stands and its return value is
    // dropped; pushing another would break the one-entry-per-pair rule.
    bool setAgain = false;
    for (const IopAlarm& a : alarms)
      if (a.handler == alarm.handler && a.common == alarm.common) setAgain = true;
    if (setAgain || alarms.size() >= kMaximumAlarms) continue;
    // For a deadline of 1000 and a returned 500, the next run is at 1500 when now is 1200. When
    // now is 2000, 1500 has passed and it becomes 2100. The new deadline is always later than now,
    // so this alarm cannot keep the loop going.
    uint64_t next = alarm.deadline + std::max<uint64_t>(again, kMinimumAlarmDelay);
    if (next <= now) next = now + kMinimumAlarmDelay;
    alarms.push_back({alarm.handler, alarm.common, alarm.gp, next});
  }
  firingAlarms = false;
}

// Gives cap when no deadline is earlier. An overdue deadline is returned as it is, so the result
// can lie in the past.
uint64_t IopThreadManager::nextAlarmCycle(uint64_t cap) const {
  uint64_t next = cap;
  for (const IopAlarm& a : alarms)
    if (a.deadline < next) next = a.deadline;
  return next;
}

// The lookup by a0 happens before the index is known. For index 4 a0 is the address of a record,
// not an id, and the result goes unused. An index not listed returns false and leaves v0 alone.
bool dispatchThsemap(IopThreadManager& m, uint16_t index, IopCpuContext& c) {
  IopBus& bus = m.bus;
  const uint32_t a0 = c.gpr[kIopA0], a1 = c.gpr[kIopA1];
  auto answer = [&](int32_t value) { c.gpr[kIopV0] = static_cast<uint32_t>(value); };
  const int32_t id = static_cast<int32_t>(a0);
  const auto found = m.semaphores.find(id);
  IopSemaphore* sema = found == m.semaphores.end() ? nullptr : &found->second;
  switch (index) {
    case 4: {
      const int32_t newId = m.nextSemaId++;
      IopSemaphore& s = m.semaphores[newId];
      s.id = newId;
      s.attr = bus.read32(a0 + kSemaAttr);
      s.option = bus.read32(a0 + kSemaOption);
      s.count = static_cast<int32_t>(bus.read32(a0 + kSemaInitial));
      s.maxCount = static_cast<int32_t>(bus.read32(a0 + kSemaMax));
      // With a maximum of 0 the overflow test would refuse every signal.
      if (s.maxCount < 1) s.maxCount = 1;
      answer(newId);
      return true;
    }
    case 5:
      if (!sema) {
        answer(kIopErrorUnknownId);
        return true;
      }
      // sema points into the erased entry from here on, so the loop below goes by id.
      m.semaphores.erase(found);
      for (auto& [tid, t] : m.threads)
        if (IopThreadManager::waitOf(t) == IopThreadStatus::Sema && t.waitId == id) m.endWait(t, kIopErrorWaitDeleted);
      answer(0);
      return true;
    case 6:
    case 7:
      if (!sema) {
        answer(kIopErrorUnknownId);
        return true;
      }
      // With a maximum of 1 and a count of 1 the signal is refused and the count stays 1.
      if (sema->count >= sema->maxCount) {
        answer(kIopErrorSemaOverflow);
        return true;
      }
      ++sema->count;
      m.releaseSemaWaiter(id);
      answer(0);
      return true;
    case 8:
      if (!sema) {
        answer(kIopErrorUnknownId);
      } else if (sema->count >= 1) {
        --sema->count;
        answer(0);
      } else if (m.currentThread) {
        // waitId has to be set along with the status, as releaseSemaWaiter finds the thread by
        // both. The 0 answered here is that of a granted wait; a release for another reason passes
        // its own code to endWait.
        m.currentThread->waitId = id;
        m.beginWait(IopThreadStatus::Sema, c);
        answer(0);
      } else {
        answer(kIopErrorSemaZero);  // a guest call outside every thread cannot wait
      }
      return true;
    case 9:
      if (!sema) answer(kIopErrorUnknownId);
      else if (sema->count >= 1) {
        --sema->count;
        answer(0);
      } else {
        answer(kIopErrorSemaZero);
      }
      return true;
    case 11:
    case 12:
      if (!sema) {
        answer(kIopErrorUnknownId);
        return true;
      }
      if (a1) {
        // The record takes 24 bytes, with the current count at offset 16 and the number of waiters
        // at 20. A null address skips the write and still answers 0.
        const uint32_t words[6] = {sema->attr, sema->option, 0, static_cast<uint32_t>(sema->maxCount),
                                   static_cast<uint32_t>(sema->count), waitersOf(m, IopThreadStatus::Sema, id)};
        for (uint32_t i = 0; i < 6; ++i) bus.write32(a1 + 4 * i, words[i]);
      }
      answer(0);
      return true;
    default: return false;
  }
}

// Index 10 is the one call here that can block. The flag is looked up ahead of the switch, and for
// index 4, where a0 is a record address, that result is ignored.
bool dispatchThevent(IopThreadManager& m, uint16_t index, IopCpuContext& c) {
  IopBus& bus = m.bus;
  const uint32_t a0 = c.gpr[kIopA0], a1 = c.gpr[kIopA1], a2 = c.gpr[kIopA2], a3 = c.gpr[kIopA3];
  auto answer = [&](int32_t value) { c.gpr[kIopV0] = static_cast<uint32_t>(value); };
  const int32_t id = static_cast<int32_t>(a0);
  const auto found = m.eventFlags.find(id);
  IopEventFlag* flag = found == m.eventFlags.end() ? nullptr : &found->second;
  switch (index) {
    case 4:
      answer(m.createEventFlag(bus.read32(a0 + kFlagAttr), bus.read32(a0 + kFlagOption), bus.read32(a0 + kFlagInitial)));
      return true;
    case 5:
      if (!flag) {
        answer(kIopErrorUnknownId);
        return true;
      }
      m.eventFlags.erase(found);
      // No later set can reach an erased flag, so its waiters are woken here with an error.
      for (auto& [tid, t] : m.threads)
        if (IopThreadManager::waitOf(t) == IopThreadStatus::Evento && t.waitId == id) m.endWait(t, kIopErrorUnknownId);
      answer(0);
      return true;
    case 6:
    case 7: answer(m.setEventFlagBits(id, a1) ? 0 : kIopErrorUnknownId); return true;
    case 8:
    case 9:
      if (!flag) {
        answer(kIopErrorUnknownId);
        return true;
      }
      // a1 holds the bits to keep: 0x0F with a mask of 0x0C leaves 0x0C. Waiters need no check,
      // since both wait modes ask for set bits and losing some cannot satisfy them.
      flag->bits &= a1;
      answer(0);
      return true;
    case 10:
    case 11:
      if (!flag) {
        answer(kIopErrorUnknownId);
        return true;
      }
      if (conditionMet(flag->bits, a1, a2)) {
        // The same order as in releaseEventFlagWaiters: the bits are reported first and cleared
        // afterwards.
        if (a3) bus.write32(a3, flag->bits);
        if (a2 & kWaitClear) flag->bits = 0;
        answer(0);
      } else if (index == 10 && m.currentThread) {
        IopThread& t = *m.currentThread;
        // These fields are all that releaseEventFlagWaiters has to go by when it later tests the
        // condition and writes the result, so they are filled before the wait begins.
        t.waitId = id;
        t.waitBits = a1;
        t.waitMode = a2;
        t.waitResultAddress = a3;
        m.beginWait(IopThreadStatus::Evento, c);
        answer(0);
      } else {
        answer(kIopErrorReleaseWait);
      }
      return true;
    case 13:
    case 14:
      if (!flag) {
        answer(kIopErrorUnknownId);
        return true;
      }
      if (a1) {
        const uint32_t words[5] = {flag->attr, flag->option, flag->bits, flag->bits,
                                   waitersOf(m, IopThreadStatus::Evento, id)};
        for (uint32_t i = 0; i < 5; ++i) bus.write32(a1 + 4 * i, words[i]);
      }
      answer(0);
      return true;
    default: return false;
  }
}

}  // namespace velk::iop
