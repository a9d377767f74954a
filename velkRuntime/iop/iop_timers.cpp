// The six IOP hardware timers as counters derived from the IOP clock, with
// compare and overflow handlers run as guest calls when their cycle comes,
// and the timrman library over them.
#include "iop_timers.h"

#include <algorithm>

namespace velk::iop {
namespace {

// Models timers that do not tick: a count is worked out on demand from a stored counter, the cycle
// it was taken at and the count rate. scheduleEvents turns the compare and overflow handlers into
// absolute cycles, fireDue runs the handlers whose cycle has come, and nextEventCycle lets an idle
// clock jump straight to the next one. dispatchTimrman allocates, sets up, starts and stops timers
// for guest code by id. Code that changes a running timer's counter or compare value must call
// scheduleEvents afterwards, or the stored event cycles no longer match.
struct TimerShape {
  uint32_t registerBase;
  uint8_t sources;
  uint8_t width;
  uint16_t maxPrescale;
  uint8_t interruptLine;
};
// clang-format off
constexpr TimerShape kShapes[6] = {
    // base         sources  width  prescale  line
    {0xBF80'1100,   0x0B,    16,    1,        4},   // system clock, pixel clock, hold
    {0xBF80'1110,   0x0D,    16,    1,        5},   // system clock, horizontal line, hold
    {0xBF80'1120,   0x01,    16,    8,        6},
    {0xBF80'1480,   0x05,    32,    1,        14},  // system clock, horizontal line
    {0xBF80'1490,   0x01,    32,    256,      15},
    {0xBF80'14A0,   0x01,    32,    256,      16},
};
// clang-format on
// AllocHardTimer hands out timers in this order.
constexpr unsigned kAllocationOrder[6] = {2, 5, 4, 3, 0, 1};

// Counts per second. The system clock has to equal the IOP clock rate, because elapsed time is
// measured in those cycles.
constexpr uint64_t kPixelClock = 13'500'000, kLineClock = 15'734, kSystemClock = 36'864'000;

// timrman errors.
constexpr int32_t kNoTimer = -150, kBadTimerId = -151, kSourceNotAllowed = -152, kPrescaleNotAllowed = -153,
                  kTimerRunning = -154, kNotSetUp = -155, kTimerNotRunning = -156, kModeNotAllowed = -405;

}  // namespace

// The source is compared whole, not bit by bit, so values other than exactly 2 or 4 count at the
// system clock.
uint64_t IopHardTimer::rate() const {
  if (source == 2) return kPixelClock;
  if (source == 4) return kLineClock;
  return kSystemClock;
}

// Multiplying before dividing keeps the fraction until the end, and unfinished counts are dropped:
// on the line clock 2,342 cycles give 0 counts and 2,343 give 1.
uint64_t IopHardTimer::elapsedCounts(uint64_t now) const {
  if (!running || now <= referenceCycle) return 0;
  return (now - referenceCycle) * rate() / (std::max<uint64_t>(prescale, 1) * kSystemClock);
}

// The mask makes the count wrap: a 16-bit timer at 0xFFF0 that has counted 0x20 more reads 0x0010.
// A stopped timer reads its stored counter.
uint32_t IopHardTimer::currentCount(uint64_t now) const {
  return static_cast<uint32_t>(counter + elapsedCounts(now)) & widthMask();
}

uint64_t IopHardTimer::cyclesForCounts(uint64_t n) const {
  // Zero counts stand for a full turn of the counter, 65,536 for a 16-bit timer.
  if (n == 0) n = uint64_t(1) << width;
  const uint64_t m = n * std::max<uint64_t>(prescale, 1);
  const uint64_t r = rate();
  // Rounds up so that the count has been reached when the event comes: one count of the line clock
  // takes 2,343 cycles. Splitting by whole seconds keeps the products within 64 bits even for a
  // 32-bit timer with prescale 256.
  uint64_t cycles = r == kSystemClock ? m : ((m % r) * kSystemClock + r - 1) / r + (m / r) * kSystemClock;
  return cycles == 0 ? 1 : cycles;
}

void IopHardTimer::scheduleEvents(uint64_t now) {
  compareEventCycle = overflowEventCycle = kNoEvent;
  if (!running) return;
  // The counts gone by are folded into the counter and the reference moves to now, so the
  // distances below start from the present count.
  const uint32_t c = currentCount(now);
  counter = c;
  referenceCycle = now;
  const uint64_t period = uint64_t(1) << width;
  if (compareHandler.function) {
    // The distance runs forward through the wrap: from 0xFFF0 to a compare value of 0x0010 it is
    // 0x20. A compare value equal to the present count is a whole turn away, not due at once.
    uint64_t d = ((compare & widthMask()) + period - c) % period;
    if (d == 0) d = period;
    compareEventCycle = now + cyclesForCounts(d);
  }
  if (overflowHandler.function) overflowEventCycle = now + cyclesForCounts(period - c);
}

void IopHardTimer::stop(uint64_t now) {
  // Must be read while running is still true, since elapsedCounts answers 0 for a stopped timer.
  // Handlers, compare value and mode are kept for a later start.
  counter = currentCount(now);
  referenceCycle = now;
  running = false;
  status = 0;
  compareEventCycle = overflowEventCycle = kNoEvent;
}

void IopHardTimer::freeState() {
  const IopHardTimer fixed = *this;
  *this = IopHardTimer{};
  registerBase = fixed.registerBase;
  sources = fixed.sources;
  width = fixed.width;
  maxPrescale = fixed.maxPrescale;
  interruptLine = fixed.interruptLine;
}

IopRootCounters::IopRootCounters() {
  for (unsigned i = 0; i < 6; ++i) {
    IopHardTimer& t = timers[i];
    t.registerBase = kShapes[i].registerBase;
    t.sources = kShapes[i].sources;
    t.width = kShapes[i].width;
    t.maxPrescale = kShapes[i].maxPrescale;
    t.interruptLine = kShapes[i].interruptLine;
  }
}

// The top digit is the index plus one and the rest the register address shifted right by 4: index
// 0 gives 0x1BF80110.
uint32_t IopRootCounters::timerId(unsigned index) { return (kShapes[index].registerBase >> 4) | ((index + 1) << 28); }

IopHardTimer* IopRootCounters::timerById(uint32_t id) {
  // These bounds keep the top digit within 1 to 6, and so the array index within 0 to 5.
  if (id < 0x1000'0000 || id > 0x6FFF'FFFF) return nullptr;
  IopHardTimer& t = timers[(id >> 28) - 1];
  if (t.useCount == 0 || (id & 0x0FFF'FFFF) != (t.registerBase >> 4)) return nullptr;
  return &t;
}

// The handler's v0 is the next compare value (for a compare event) and keeps
// the timer going, counting again from 0; 0 stops it.
void IopRootCounters::fireDue(uint64_t now, detail::IopGuestExecutor& executor) {
  // A handler runs guest code, so a call that comes back in here while one is running must not
  // deliver events again.
  if (firing) return;
  firing = true;
  for (IopHardTimer& t : timers) {
    if (!t.running) continue;
    bool compareEvent;
    // When both events are due the compare event wins, and the overflow is worked out anew from a
    // count of 0 if the timer goes on.
    if (t.compareEventCycle <= now) compareEvent = true;
    else if (t.overflowEventCycle <= now) compareEvent = false;
    else continue;
    // Cleared before the handler runs, so the event being delivered no longer shows up as due.
    t.compareEventCycle = t.overflowEventCycle = kNoEvent;
    const IopTimerHandler& h = compareEvent ? t.compareHandler : t.overflowHandler;
    const uint32_t r = h.function ? executor.callWithBudget(h.function, h.common, 0, 0, 0, h.gp, detail::kHandlerBudget) : 0;
    // The handler may have stopped or freed this timer itself; its answer then must not start it
    // again.
    if (!t.running) continue;
    if (r == 0) {
      t.stop(now);
      continue;
    }
    // The answer is cut to the timer's width: 0x12345 on a 16-bit timer becomes 0x2345. It also
    // replaces a compare value the handler set during the call.
    if (compareEvent) t.compare = r & t.widthMask();
    t.counter = 0;
    t.referenceCycle = now;
    t.scheduleEvents(now);
  }
  firing = false;
}

// Timers without an event hold kNoEvent, the largest value, and so never lower the cap.
uint64_t IopRootCounters::nextEventCycle(uint64_t cap) const {
  uint64_t next = cap;
  for (const IopHardTimer& t : timers) next = std::min({next, t.compareEventCycle, t.overflowEventCycle});
  return next;
}

bool dispatchTimrman(IopRootCounters& counters, uint16_t index, IopCpuContext& c, uint64_t now) {
  const uint32_t a0 = c.gpr[kIopA0], a1 = c.gpr[kIopA1], a2 = c.gpr[kIopA2], a3 = c.gpr[kIopA3];
  auto answer = [&](int32_t value) { c.gpr[kIopV0] = static_cast<uint32_t>(value); };
  switch (index) {
    case 3:
    case 15:
    case 18: answer(0); return true;
    case 4: {
      const uint32_t prescale = a2 == 0 ? 1 : a2;
      for (unsigned i : kAllocationOrder) {
        // One shared source bit is enough, while the width must match exactly. A request for
        // source 1, width 16 and prescale 0 or 1 gets timer 2 if it is free, and otherwise timer
        // 0, then 1.
        IopHardTimer& t = counters.timers[i];
        if (t.useCount || !(t.sources & (a0 & 0xFF)) || t.width != a1 || t.maxPrescale < a2) continue;
        t.useCount = 1;
        t.source = a0;
        t.referenceCycle = now;
        t.prescale = prescale;
        answer(static_cast<int32_t>(IopRootCounters::timerId(i)));
        return true;
      }
      answer(kNoTimer);
      return true;
    }
    case 5:
      for (unsigned i = 0; i < 6; ++i) {
        IopHardTimer& t = counters.timers[i];
        // Finds a timer already in use whose status matches a2 under the mask a3; status 0, as
        // stop leaves it, is passed over. The raised use count means one more release before the
        // timer is free.
        if (!t.useCount || !t.status || !(t.sources & (a0 & 0xFF)) || t.width != a1 || (t.status & a3) != a2) continue;
        ++t.useCount;
        answer(static_cast<int32_t>(IopRootCounters::timerId(i)));
        return true;
      }
      answer(kNoTimer);
      return true;
    case 13:
      // Replaces one 4-bit field and leaves the other seven: hold number 2 with mode 5 clears
      // 0xF00 and sets 0x500.
      counters.holdModes = (counters.holdModes & ~(0xFu << (4 * (a0 & 7)))) | ((a1 & 0xF) << (4 * (a0 & 7)));
      answer(0);
      return true;
    case 14: answer(static_cast<int32_t>((counters.holdModes >> (4 * (a0 & 7))) & 0xF)); return true;
    // These calls take a timer id in a0 and share the lookup below; an index added to the second
    // switch must be listed here too.
    case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 16: case 17:
    case 20: case 21: case 22: case 23: case 24: break;
    default: return false;
  }
  IopHardTimer* t = counters.timerById(a0);
  if (!t) {
    answer(kBadTimerId);
    return true;
  }
  switch (index) {
    case 6:
      // The lookup refuses timers with a use count of 0, so this cannot go below zero. The last
      // release also drops the handlers and stops the timer.
      if (--t->useCount == 0) t->freeState();
      answer(0);
      return true;
    case 7:
      if (a1) {
        t->status = a1;
        t->running = true;
        t->referenceCycle = now;
        t->scheduleEvents(now);
      } else {
        t->stop(now);
      }
      answer(0);
      return true;
    case 8:
    case 17: answer(static_cast<int32_t>(t->status)); return true;
    case 9:
      // Moved to now first, so that scheduleEvents finds no elapsed counts to add to the new
      // value.
      t->referenceCycle = now;
      t->counter = a1 & t->widthMask();
      t->scheduleEvents(now);
      answer(0);
      return true;
    case 10: answer(static_cast<int32_t>(t->currentCount(now))); return true;
    case 11:
      t->compare = a1 & t->widthMask();
      t->scheduleEvents(now);
      answer(0);
      return true;
    case 12: answer(static_cast<int32_t>(t->compare)); return true;
    case 16: answer(t->interruptLine); return true;
    case 20:
      if (t->running) {
        answer(kTimerNotRunning);
        return true;
      }
      t->compare = a1 & t->widthMask();
      // The caller's gp is stored with the handler and handed back when it runs. The event itself
      // is scheduled when the timer is next started.
      t->compareHandler = {a2, a3, c.gpr[kIopGp]};
      answer(0);
      return true;
    case 21:
      if (t->running) {
        answer(kTimerNotRunning);
        return true;
      }
      t->overflowHandler = {a1, a2, c.gpr[kIopGp]};
      answer(0);
      return true;
    case 22:
      // The checks run in a fixed order and the first failure is answered, with the timer left
      // unchanged. Prescale 0 is refused here, whereas allocation takes it as 1.
      if (t->running) answer(kTimerRunning);
      else if (a2 != 0 && a2 != 1 && a2 != 3 && a2 != 5 && a2 != 7) answer(kModeNotAllowed);
      else if (!(t->sources & (a1 & 0xFF))) answer(kSourceNotAllowed);
      else if (a3 == 0 || a3 > t->maxPrescale) answer(kPrescaleNotAllowed);
      else {
        t->source = a1;
        t->mode = a2;
        t->prescale = a3;
        t->setUp = true;
        answer(0);
      }
      return true;
    case 23:
      if (t->running) answer(kTimerRunning);
      else if (!t->setUp) answer(kNotSetUp);
      else {
        t->counter = 0;
        t->referenceCycle = now;
        // The top bit keeps the status nonzero even for mode 0, so the search by status can find
        // the started timer.
        t->status = t->mode | 0x8000'0000u;
        t->running = true;
        t->scheduleEvents(now);
        answer(0);
      }
      return true;
    case 24:
      if (!t->running) answer(kTimerNotRunning);
      else {
        // setUp stays true, so the timer can be started again, from 0, without a new setup.
        t->stop(now);
        answer(0);
      }
      return true;
    default: return false;
  }
}

}  // namespace velk::iop
