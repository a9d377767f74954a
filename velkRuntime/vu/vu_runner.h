#pragma once
// The program runner: one micro-program of a unit from a start address until
// it ends (E bit and its delay slot, or a D/T-bit stop), a fault stops it, or
// its cycle budget is spent. Pairs run on the reference path, each issuing
// when its operands are ready; idle cycles are skipped through the unit's
// event wheel. The host float mode is truncation for the whole run.

#include "vu_state.h"
#include "vu_switches.h"

#include <chrono>
#include <cstdint>
#include <functional>

struct VuRunMemories {
  const uint8_t* micro = nullptr;
  uint32_t microSize = 0;
  uint8_t* data = nullptr;
  uint32_t dataSize = 0;
  GS* gs = nullptr;
  PS2Memory* memory = nullptr;  // packets go to its GIF path when set, else to gs
};

enum class VuRunEnd : uint8_t {
  Ended,         // E bit plus delay slot, or a D/T stop; the pipeline drained
  Budget,        // out of cycles: pending effects, tpc and branch state kept
  Fault,         // the fault reporter stopped the run
  PastProgram,   // tpc + 8 beyond the micro memory
};

// A fresh start: clears the pipeline, tpc = start, TOP and ITOP for XTOP/XITOP.
VuRunEnd vuStartProgram(VuState& vu, const VuRunMemories& run, uint32_t start, uint32_t top, uint32_t itop,
                        uint32_t budget);
// Verification (vu_verify.cpp): whether the run about to start is checked
// against the reference path, and the checked run.
bool vuVerificationDue(VuState& vu);
VuRunEnd verifyVuRun(VuState& vu, const VuRunMemories& run, uint32_t budget,
                     VuRunEnd (*runCore)(VuState&, const VuRunMemories&, uint32_t));
// Reads the verification counts from the switches again at the next run (tests).
void resetVuVerificationForTest();
// VU1's statistics and dumps (vu_run_stats.cpp): before a run, the memory
// dumps and run file it is chosen for; after it, the "[vu1:ritmo]" window.
// The window's clock is the run clock unless a test sets one. After a run,
// busyNanoseconds, pairs and the GS time total's growth also go to the
// process-wide VU1 totals (vu.h).
void beforeVu1Run(VuState& vu, const VuRunMemories& run, uint32_t budget);
void afterVu1Run(VuState& vu, uint64_t busyNanoseconds, uint64_t pairs, uint64_t gsNanoseconds);
void setVu1StatsClock(std::function<std::chrono::steady_clock::time_point()> clock);
// Starts the window and the dump allowance again (tests).
void resetVu1Stats();
// VELK_VU1_CONTAR: a lower word the block engine ran on the general path,
// counted by its operation index (0x000-0x07F the opcode, 0x080-0x0BF the
// special group's low six bits, 0x100-0x17F its 11-bit codes) for the
// "[vu1:inferiores]" line of the rate report.
uint32_t vuLowerOpIndex(uint32_t lowerWord);
void countVuGeneralLower(uint32_t lowerWord);
// Whether the block engine may run the flag-tracking variant: VU1, the
// switch on, not experiment 99, pair tables of this micro memory, and no pair
// in it that reads the MAC or status flag. Verification then leaves the
// flags that variant does not keep out of its comparison.
bool vuDeadFlagVariantAllowed(const VuState& vu, const VuRunMemories& run);
// VEXRA_VU1_ARREGLO_MATRIZ: the row-2 repairs of the matrix at the start of
// VU1 data memory made so far (the first three are also printed).
uint32_t vu1MatrixFixCount();
// Goes on where the last run stopped, with new TOP and ITOP.
VuRunEnd vuContinueProgram(VuState& vu, const VuRunMemories& run, uint32_t top, uint32_t itop, uint32_t budget);

