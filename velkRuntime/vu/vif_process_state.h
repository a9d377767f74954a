#pragma once
// The VIF interpreters' process-wide state, kept in this one place: the
// system has one VIF0 and one VIF1, both interpreted on the game thread only
// (DMA processing, FIFO stores and register writes all run there), so none of
// it is locked. What a VIF carries from one block to the next belongs to its
// PS2Memory instead (VifStreams, vif_stream.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// One VIF1 code with the interrupt bit, as the history keeps it.
struct Vif1IrqRecord {
  uint64_t sequence = 0;  // 0 for the first of the process
  uint32_t code = 0;
  uint32_t mark = 0;  // a MARK's IMMEDIATE, else the MARK register
};
// The last 64 such codes: record n lives in slot n & 63.
struct Vif1IrqRing {
  Vif1IrqRecord records[64];
  uint64_t total = 0;
};

// The stream held by a VIF1 interrupt stall. Dropped bytes keep their
// storage: after a stall took a chain's gathering buffer over, the next
// take-over hands that storage to the DMA transfer in exchange, so the
// buffers keep circulating instead of being reallocated.
struct Vif1StallBuffer {
  std::vector<uint8_t> held;
  uint64_t consumed = 0;  // held bytes already interpreted
  bool stalled = false;
  bool dmaEndDeferred = false;
  std::vector<uint8_t>* source = nullptr;  // the DMA transfer being interpreted
};

// How many of each repeated log line were printed (each has its limit).
struct VifLogCounts {
  uint32_t interrupts = 0;  // "[vif1:irq]", 32
  uint32_t mscal = 0;       // "[vif1:mscal]", 40
  uint32_t mpg = 0;         // "[vif1:mpg]", 40
};

// VEXRA_VIF1_VERIFICAR: the routines run on a scratch copy of VU1 data memory
// and R0-R3, the generic path on the real ones, and both are compared.
struct Vif1UnpackCheckState {
  int8_t enabled = -1;  // -1: not read yet
  std::vector<uint8_t> scratchMemory;  // 16 KiB once first used
  uint32_t scratchRow[4] = {};
  bool routinesChosen = false;
  uint32_t routineVectors = 0;  // k, the vectors the routine wrote
  uint64_t plainCompared = 0, plainDiffering = 0;
  uint64_t expressionCompared = 0, expressionDiffering = 0;
  uint64_t unpacksCompared = 0, unpacksPartial = 0, unpacksDiffering = 0;
};

// VELK_VIF1_FORMATOS: vectors per format key over a 10-second period.
struct Vif1FormatCounter {
  int8_t enabled = -1;  // -1: not read yet
  bool periodStarted = false;
  std::chrono::steady_clock::time_point periodStart{};
  std::map<uint64_t, uint64_t> vectors;
  std::function<std::chrono::steady_clock::time_point()> clock;  // steady clock unless a test sets one
};

struct VifProcessState {
  Vif1StallBuffer stall;
  Vif1IrqRing irqRing;
  VifLogCounts logs;
  Vif1UnpackCheckState unpackCheck;
  Vif1FormatCounter formats;
};

VifProcessState& vifProcessState();
// Tests: every count, the interrupt history, the stall and the switches as a
// fresh process has them (the switches are read again at their next use).
void resetVifProcessState();
