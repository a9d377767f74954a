#pragma once
// The EE timers' counting rules, shared by PS2Memory's lazy tick, its
// verification shadow, the tests and the benchmarks.
//
// | address            | register | width | read                | write                                   |
// |--------------------|----------|-------|---------------------|-----------------------------------------|
// | 0x1000'0000 + 0x800n | Tn_COUNT | 16    | catch up, & 0xFFFF  | catch up, & 0xFFFF, remainder cleared   |
// | base + 0x10        | Tn_MODE  | 12    | catch up, & 0xFFF   | bits 0-9 written, 10-11 write-1-to-clear |
// | base + 0x20        | Tn_COMP  | 16    | catch up, & 0xFFFF  | & 0xFFFF                                |
// | base + 0x30 (T0,T1)| Tn_HOLD  | 16    | catch up, & 0xFFFF  | & 0xFFFF                                |
//
// EE time runs at 294,912,000 cycles per second; CLKS picks the bus clock
// (half that), bus / 16, bus / 256 or the H-blank (15,734 per second).

#include "ps2_memory.h"

#include <cstdint>

inline constexpr uint64_t kEeCyclesPerSecond = 294'912'000;
inline constexpr uint64_t kNoTimerEvent = ~0ull;

inline constexpr uint32_t kTimerModeClks = 0x3;
inline constexpr uint32_t kTimerModeZret = 1u << 6;
inline constexpr uint32_t kTimerModeCue = 1u << 7;
inline constexpr uint32_t kTimerModeCmpe = 1u << 8;
inline constexpr uint32_t kTimerModeOvfe = 1u << 9;
inline constexpr uint32_t kTimerModeEquf = 1u << 10;
inline constexpr uint32_t kTimerModeOvff = 1u << 11;

// Ticks per second of a MODE's clock select.
uint64_t eeTimerTicksPerSecond(uint32_t mode);
// Advances four timers by `cycles` EE cycles; bit i: timer i's EQUF or OVFF
// went from clear to set with its interrupt enabled.
uint32_t advanceEeTimers(EeTimer (&timers)[4], uint64_t cycles);
// EE cycles until this timer can next raise an interrupt, or kNoTimerEvent.
uint64_t eeTimerCyclesToEvent(const EeTimer& timer);

// The verification mode's counters (VELK_EE_TEMPORIZADORES_VERIFICAR).
struct EeTimerVerificationCounters {
  bool enabled = false;
  uint64_t checks = 0;
  uint64_t states = 0;
  uint64_t differences = 0;
};
EeTimerVerificationCounters eeTimerVerificationCounters();
// Tests: the counters cleared and the variable read again at the next tick.
void resetEeTimerVerification();
