// The four EE timers T0-T3, counting in guest time. The EE kernel feeds the
// cycles translated code consumed at each slow checkpoint; the timers are
// only advanced when some timer could raise an interrupt, or when the guest
// touches a timer register (which first catches up). Every tick carries the
// fraction of a timer tick in the timer's remainder, so lazy and eager
// advancing give the same counts; VELK_EE_TEMPORIZADORES_VERIFICAR runs an
// eagerly advanced shadow beside the lazy timers and reports differences.

#include "ee_timers.h"

#include "neighbour_services.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint64_t kTicksPerSecond[4] = {147'456'000, 9'216'000, 576'000, 15'734};
constexpr uint32_t kGifStatAddress = 0x1000'3020;
constexpr uint32_t kGifStatFqc = 0x1F00'0000;

// The lazy-tick state (declared in ps2_memory.h for the inline counting-only
// tick).
EeTimerLazyTick& g_lazy = eeTimerLazyTick;

struct VerificationState {
  bool checked = false;  // the variable has been read
  bool enabled = false;
  EeTimer shadow[4];
  bool shadowValid = false;
  uint64_t checks = 0;
  uint64_t states = 0;
  uint64_t differences = 0;
  std::chrono::steady_clock::time_point lastReport;
};
VerificationState g_verify;

uint32_t minimumCount(uint32_t a, uint32_t b) { return a < b ? a : b; }

struct TimerGeometry {
  uint32_t count;
  uint32_t compare;
  uint32_t distance;    // ticks until count equals comp (0x10000 when it does now)
  uint32_t toOverflow;  // ticks until the counter wraps past 0xFFFF
};

TimerGeometry geometry(const EeTimer& timer) {
  TimerGeometry g;
  g.count = timer.count & 0xFFFF;
  g.compare = timer.comp & 0xFFFF;
  g.distance = (g.compare - g.count) & 0xFFFF;
  if (g.distance == 0) g.distance = 0x10000;
  g.toOverflow = 0x10000 - g.count;
  return g;
}

void compareWithShadow(PS2Memory& memory, const char* label) {
  ++g_verify.states;
  for (size_t i = 0; i < 4; ++i) {
    const EeTimer& real = memory.eeTimers[i];
    const EeTimer& shadow = g_verify.shadow[i];
    if (real.count == shadow.count && real.mode == shadow.mode && real.comp == shadow.comp &&
        real.hold == shadow.hold && real.remainder == shadow.remainder)
      continue;
    if (++g_verify.differences <= 16) {
      std::fprintf(stderr, "[ee:temporizadores] distinto (%s) T%zu: count %u/%u mode 0x%x/0x%x resto %llu/%llu\n",
                   label, i, real.count, shadow.count, real.mode, shadow.mode,
                   static_cast<unsigned long long>(real.remainder), static_cast<unsigned long long>(shadow.remainder));
    }
    for (size_t j = 0; j < 4; ++j) g_verify.shadow[j] = memory.eeTimers[j];
    return;
  }
}

void checkResult(PS2Memory& memory, uint32_t result, uint32_t reference) {
  ++g_verify.checks;
  if (result != reference && ++g_verify.differences <= 16) {
    std::fprintf(stderr, "[ee:temporizadores] interrupciones distintas: 0x%x (antes 0x%x) pendientes=%llu\n", result,
                 reference, static_cast<unsigned long long>(g_lazy.pendingCycles));
  }
  if (g_lazy.pendingCycles == 0) compareWithShadow(memory, "punto de control");
  if ((g_verify.checks & 0xFFFF) == 0) {
    auto now = std::chrono::steady_clock::now();
    if (now - g_verify.lastReport >= std::chrono::seconds(10)) {
      std::fprintf(stderr, "[ee:temporizadores] comprobadas=%llu estados=%llu distintas=%llu\n",
                   static_cast<unsigned long long>(g_verify.checks), static_cast<unsigned long long>(g_verify.states),
                   static_cast<unsigned long long>(g_verify.differences));
      g_verify.lastReport = now;
    }
  }
}

uint64_t earliestTimerEvent(const EeTimer (&timers)[4]) {
  uint64_t earliest = kNoTimerEvent;
  for (const EeTimer& timer : timers) {
    uint64_t cycles = eeTimerCyclesToEvent(timer);
    if (cycles < earliest) earliest = cycles;
  }
  return earliest;
}

}  // namespace

constinit EeTimerLazyTick eeTimerLazyTick;

uint64_t eeTimerTicksPerSecond(uint32_t mode) { return kTicksPerSecond[mode & kTimerModeClks]; }

uint32_t advanceEeTimers(EeTimer (&timers)[4], uint64_t cycles) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    EeTimer& timer = timers[i];
    if (!(timer.mode & kTimerModeCue)) continue;
    const uint64_t rate = eeTimerTicksPerSecond(timer.mode);
    // Split so that the products stay inside 64 bits.
    const uint64_t wholeSeconds = cycles / kEeCyclesPerSecond;
    const uint64_t partial = (cycles % kEeCyclesPerSecond) * rate + timer.remainder;
    const uint64_t ticks = wholeSeconds * rate + partial / kEeCyclesPerSecond;
    timer.remainder = partial % kEeCyclesPerSecond;
    if (ticks == 0) continue;

    const TimerGeometry g = geometry(timer);
    bool overflow;
    if (timer.mode & kTimerModeZret) {
      overflow = ticks >= g.toOverflow && g.toOverflow <= g.distance;
      if (ticks >= g.distance) {
        // Restarts from 0 on reaching comp; comp 0 wraps at 16 bits instead.
        const uint64_t past = ticks - g.distance;
        timer.count = g.compare ? static_cast<uint32_t>(past % g.compare) : static_cast<uint32_t>(past & 0xFFFF);
      } else {
        timer.count = static_cast<uint32_t>((g.count + ticks) & 0xFFFF);
      }
    } else {
      overflow = ticks >= g.toOverflow;
      timer.count = static_cast<uint32_t>((g.count + ticks) & 0xFFFF);
    }
    // An interrupt only when its flag goes from clear to set.
    if (ticks >= g.distance && (timer.mode & kTimerModeCmpe) && !(timer.mode & kTimerModeEquf)) {
      timer.mode |= kTimerModeEquf;
      mask |= 1u << i;
    }
    if (overflow && (timer.mode & kTimerModeOvfe) && !(timer.mode & kTimerModeOvff)) {
      timer.mode |= kTimerModeOvff;
      mask |= 1u << i;
    }
  }
  return mask;
}

uint64_t eeTimerCyclesToEvent(const EeTimer& timer) {
  if (!(timer.mode & kTimerModeCue)) return kNoTimerEvent;
  const TimerGeometry g = geometry(timer);
  uint32_t ticks = 0;  // 0: no candidate (every candidate is at least 1 tick)
  if ((timer.mode & kTimerModeCmpe) && !(timer.mode & kTimerModeEquf)) ticks = g.distance;
  if ((timer.mode & kTimerModeOvfe) && !(timer.mode & kTimerModeOvff) &&
      (!(timer.mode & kTimerModeZret) || g.toOverflow <= g.distance))
    ticks = ticks ? minimumCount(ticks, g.toOverflow) : g.toOverflow;
  if (ticks == 0) return kNoTimerEvent;
  const uint64_t rate = eeTimerTicksPerSecond(timer.mode);
  const uint64_t cycles = (ticks * kEeCyclesPerSecond - timer.remainder - 1 + rate) / rate;
  return cycles ? cycles : 1;
}

EeTimerVerificationCounters eeTimerVerificationCounters() {
  return {g_verify.enabled, g_verify.checks, g_verify.states, g_verify.differences};
}

void resetEeTimerVerification() { g_verify = VerificationState{}; }

void PS2Memory::resetEETimers() {
  for (EeTimer& timer : eeTimers) timer = EeTimer{};
  eeTimers[3].mode = 0x83;  // count enable, H-blank clock
  g_lazy.pendingCycles = 0;
  g_lazy.nextEventCycles = 0;  // the first tick applies at once and works out the threshold
  g_lazy.deferredTimerMask = 0;
  g_lazy.gifStatMap = nullptr;
  g_lazy.gifStat = nullptr;
  g_lazy.windowMap = nullptr;
  g_lazy.gifStatAbsentSize = 0;
  g_verify.shadowValid = false;
}

uint64_t PS2Memory::cyclesToNextTimerEvent() {
  const uint64_t earliest = earliestTimerEvent(eeTimers);
  if (earliest == kNoTimerEvent) return kNoTimerEvent;
  return earliest > g_lazy.pendingCycles ? earliest - g_lazy.pendingCycles : 1;
}

uint32_t PS2Memory::tickEETimers(uint64_t cycles) {
  if (!g_verify.checked) {
    g_verify.checked = true;
    const char* value = std::getenv("VELK_EE_TEMPORIZADORES_VERIFICAR");
    g_verify.enabled = value && value[0] != '\0' && value[0] != '0';
    g_verify.lastReport = std::chrono::steady_clock::now();
  }

  if (cycles == 0) {  // catch-up before a register access
    if (g_lazy.pendingCycles == 0) return 0;
    g_lazy.deferredTimerMask |= advanceEeTimers(eeTimers, g_lazy.pendingCycles);
    g_lazy.nextEventCycles =
        g_lazy.nextEventCycles > g_lazy.pendingCycles ? g_lazy.nextEventCycles - g_lazy.pendingCycles : 0;
    g_lazy.pendingCycles = 0;
    if (g_verify.enabled && g_verify.shadowValid) compareWithShadow(*this, "acceso");
    return 0;
  }

  // The GIF FIFO count the DMA controller left in GIF_STAT drains with time.
  if (g_lazy.gifStatMap != &ioRegisters) {
    g_lazy.gifStatMap = &ioRegisters;
    g_lazy.gifStat = nullptr;
  }
  if (!g_lazy.gifStat) {
    auto found = ioRegisters.find(kGifStatAddress);
    if (found != ioRegisters.end()) g_lazy.gifStat = &found->second;
  }
  if (g_lazy.gifStat) *g_lazy.gifStat &= ~kGifStatFqc;
  // What the counting-only tick may assume until the next full tick.
  g_lazy.windowMap = g_verify.enabled ? nullptr : &ioRegisters;
  g_lazy.gifStatAbsentSize = g_lazy.gifStat ? 0 : ioRegisters.size() + 1;

  uint32_t reference = 0;
  if (g_verify.enabled) {
    if (!g_verify.shadowValid && g_lazy.pendingCycles == 0) {
      for (size_t i = 0; i < 4; ++i) g_verify.shadow[i] = eeTimers[i];
      g_verify.shadowValid = true;
    }
    if (g_verify.shadowValid) reference = advanceEeTimers(g_verify.shadow, cycles);
  }

  const uint64_t total = g_lazy.pendingCycles + cycles;
  uint32_t result = 0;
  if (abExperimentMode.load(std::memory_order_relaxed) == 28) {
    // Experiment: advance at every tick, no lazy threshold.
    g_lazy.pendingCycles = 0;
    g_lazy.nextEventCycles = 0;
    result = advanceEeTimers(eeTimers, total) | g_lazy.deferredTimerMask;
    g_lazy.deferredTimerMask = 0;
  } else if (total < g_lazy.nextEventCycles) {
    g_lazy.pendingCycles = total;
  } else {
    g_lazy.pendingCycles = 0;
    result = advanceEeTimers(eeTimers, total) | g_lazy.deferredTimerMask;
    g_lazy.deferredTimerMask = 0;
    g_lazy.nextEventCycles = earliestTimerEvent(eeTimers);
  }
  if (g_verify.enabled && g_verify.shadowValid) checkResult(*this, result, reference);
  return result;
}

uint32_t PS2Memory::readTimerRegister(uint32_t timer, uint32_t reg) {
  tickEETimers(0);
  const EeTimer& t = eeTimers[timer];
  switch (reg) {
    case 0: return t.count & 0xFFFF;
    case 1: return t.mode & 0xFFF;
    case 2: return t.comp & 0xFFFF;
    default: return t.hold & 0xFFFF;
  }
}

void PS2Memory::writeTimerRegister(uint32_t timer, uint32_t reg, uint32_t value) {
  tickEETimers(0);
  g_lazy.nextEventCycles = 0;     // the next tick works the event out afresh
  g_verify.shadowValid = false;   // retaken at the next tick
  EeTimer& t = eeTimers[timer];
  switch (reg) {
    case 0:
      t.count = value & 0xFFFF;
      t.remainder = 0;
      break;
    case 1: {
      // Bits 0-9 take the value; EQUF and OVFF clear when written with 1.
      const uint32_t next = (value & 0x3FF) | (t.mode & 0xC00 & ~value);
      if ((next ^ t.mode) & (kTimerModeClks | kTimerModeCue)) t.remainder = 0;
      t.mode = next;
      break;
    }
    case 2: t.comp = value & 0xFFFF; break;
    default: t.hold = value & 0xFFFF; break;
  }
}
