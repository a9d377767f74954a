#pragma once
// The VIF and vector-unit unit. The core reaches it through the entries of
// core/neighbour_services.h (the VIF0/VIF1 stream entries, the VIF1 stall,
// the per-memory stream record, the VU states and runs); this header holds
// what it offers besides, and says where each part lives.
//
//   vif_commands.h/.cpp      the VIF command table: names, data sizes, which VIF runs each
//   vif1_interpreter.cpp     VIF1: registers, TOP double buffering, MPG, MSCAL/MSCNT, MSKPATH3
//   vif1_direct.cpp          VIF1 DIRECT/DIRECTHL as PATH2, IMAGE continuation, packets across blocks
//   vif0_interpreter.cpp     VIF0: registers, MPG and UNPACK into VU0's memories
//   vif_stream.h, vif_streams.cpp   what a VIF carries from one block to the next
//   vif_unpack.h/.cpp        UNPACK's rules and its generic path
//   vif_unpack_fast.cpp      UNPACK's per-format routines
//   vif_unpack_diagnostics.cpp   VEXRA_VIF1_VERIFICAR and VELK_VIF1_FORMATOS
//   vif1_stall.cpp           the VIF1 interrupt stall and its history ring
//   vif_process_state.h/.cpp the unit's process-wide state, in one place
//   vu_instruction_table.h/.cpp  every micro-instruction once: encoding, operands, reads,
//                            writes, latency; the pair analysis, the test encoder, the names
//   vu_state.h/.cpp          VuState: registers, pending effects and their wheel, commits
//   vu_float.h/.cpp          the units' float and flag rules, the divider, the EFU
//   vu_interpreter.h         the reference interpreter of one upper or lower word:
//     vu_upper.cpp, vu_lower.cpp, vu_xgkick.cpp (PATH1 from data memory)
//   vu_runner.h/.cpp         the program runner: stalls, pipelined writes, delay slots,
//                            E/D/T bits, budgets, the drain; the run-time switches
//   vu_unit.cpp              the core's entries: the two units, VU1 runs, the VU0 macro call

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

// VU1's process-wide totals (vu_run_stats.cpp), advanced at the end of every
// VU1 run for the game layer's per-second report: the runs' time on the run
// clock, the instruction pairs they executed (reference path and block engine
// together) and the growth of the GS time total (core/gs_time_total.h) while
// they ran. Atomic: any thread may read them; only the game thread adds.
extern std::atomic<uint64_t> vu1RunNanoseconds, vu1InstructionPairs, vu1GsWaitNanoseconds;
struct Vu1Totals {
  uint64_t runNanoseconds = 0;
  uint64_t instructionPairs = 0;
  uint64_t gsWaitNanoseconds = 0;
};
Vu1Totals vu1Totals();
// The run clock of the VU1 statistics, in steady-clock nanoseconds: the
// processor's time-stamp counter scaled by a calibration against the steady
// clock made at the first call (a 20 ms busy wait), so a run costs two counter
// reads instead of two system-clock reads. Experiments 66 and 69 read the
// steady clock itself.
uint64_t readRunClock();

// The VIF1 interrupt history (vif1_stall.cpp): appends a record of an
// interrupt-bit code and its mark (a MARK's IMMEDIATE, else the MARK
// register) and returns the new total; the printer writes the last 64 to
// standard error as "[vif1:irqs]" lines.
uint64_t recordVif1Irq(uint32_t code, uint32_t mark);
void printVif1IrqHistory();

// The clock of VELK_VIF1_FORMATOS' 10-second periods; the steady clock unless
// a test sets one (an empty function restores it).
void setVif1FormatClock(std::function<std::chrono::steady_clock::time_point()> clock);
