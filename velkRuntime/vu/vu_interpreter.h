#pragma once
// The reference interpreter: one upper or one lower instruction word executed
// from its bits on a VuState, with the arithmetic and flag rules of
// vu_float.h. Results go straight into the registers (stores, Q, P and flags
// into the unit's queues with their latencies); the runner turns register
// changes into pipelined writes.

#include "vu_float.h"
#include "vu_state.h"

// What an upper word computes, before anything is written.
struct VuUpperOutcome {
  VuUpperKind kind = VuUpperKind::Nop;
  VuUpperResult result{};
  uint8_t destReg = 0;  // VF register written (0: none; an FMAC on VF0 still flags)
  uint8_t lanes = 0;    // field order
  bool toAcc = false;
  bool flags = false;   // an FMAC with a non-empty dest field: MAC and status are written
};

// Evaluates the upper word; a CLIP queues its judgement at once. A reserved
// word goes to the fault reporter.
void evaluateUpperWord(VuState& vu, uint32_t upperWord, VuUpperOutcome& out);
// Queues the flag write of an evaluated FMAC (due 4 cycles later).
void queueUpperFlags(VuState& vu, const VuUpperOutcome& outcome);
// Evaluates, queues the flags and writes the result at once.
void executeUpperWord(VuState& vu, uint32_t upperWord);

// One lower word; 0 and 0x8000033C do nothing.
void executeLowerWord(VuState& vu, uint32_t lowerWord, uint8_t* data, uint32_t dataSize);

// XGKICK (VU1): the transfer of the packet at quadword `quadword` starts; it
// copies one quadword every second cycle and sends the packet at EOP.
void startXgkick(VuState& vu, uint32_t quadword);
void stepXgkick(VuState& vu);
// The same as up to `cycles` stepXgkick calls while the kick stays active
// (and just those calls under the experiments below),
// copying the quadwords of a tag's data in one piece; answers the cycles
// used (all of them unless the packet was sent or abandoned first).
uint64_t stepXgkickCycles(VuState& vu, uint64_t cycles);
// Whether an experiment steps the transfer one cycle at a time in the block
// engine's waits and syncs (72, 73, 76, 78: the form before the bulk copy).
bool xgkickStepsOneCycleAtATime();
void sendXgkickPacket(VuState& vu);
// VEXRA_VU1_TBP: reports (and dumps the first few of) the packets that draw
// with the wanted texture base, before they are sent (vu_tbp.cpp).
void dumpVu1Tbp(VuState& vu);
void resetVu1TbpForTest();
