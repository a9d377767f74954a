#pragma once
// Branch dispatch for translated code: the counters and the loop and call
// checkpoint budget, the names of the branch kinds, and the free-function
// forms of the runtime entry points that translated code calls.
//
// Offers (implemented in guest_branch.cpp):
//   guestYieldCount, guestJumpCount, guestTransferCount, guestBranchKindName,
//   guestCheckpointCredit and setGuestCheckpointBatch,
//   guestDirectJumpDepth and kMaxGuestDirectJumpDepth,
//   the velk::translated entry points used by generated code.
// The PS2Runtime members dispatchGuestBranch, loopCheckpoint and
// handleMissingTarget are declared in ps2_runtime.h.

#include "guest_types.h"

#include <cstdint>

// Checkpoints that asked translated code to yield, and dispatches of jump
// kinds. Game thread only: plain integers.
extern uint64_t guestYieldCount;
extern uint64_t guestJumpCount;
inline uint64_t guestTransferCount() { return guestYieldCount + guestJumpCount; }

// "DirectJump", "DirectCall", "IndirectJump", "IndirectCall", "Return", else "Unknown".
const char* guestBranchKindName(GuestBranchKind kind);

// The checkpoint budget. Every loop back-edge costs 32 guest cycles and every
// call 8. Asking the EE kernel at each one would force translated code to write
// all its registers back and reload them on every loop iteration, so the cost
// is first taken from this credit inline and the kernel is asked once the
// credit is spent, with the cycles consumed since it was last asked (the
// kernel's clock stays exact; it only hears about them in batches).
// guestCheckpointBatch is the size of a batch in cycles; 0 asks the kernel at
// every checkpoint with the cost of that checkpoint alone. A stop request or a
// queued interrupt reaches the guest at the latest one batch later. Game
// thread only; setGuestCheckpointBatch also resets the credit.
extern int32_t guestCheckpointCredit;
extern int32_t guestCheckpointBatch;
inline constexpr int32_t kDefaultGuestCheckpointBatch = 1024;
void setGuestCheckpointBatch(int32_t cycles);
// Cycles consumed since the kernel was last asked; refills the credit.
inline uint32_t takeGuestCheckpointCycles() {
  const int32_t consumed = guestCheckpointBatch - guestCheckpointCredit;
  guestCheckpointCredit = guestCheckpointBatch;
  return consumed < 1 ? 1u : static_cast<uint32_t>(consumed);
}

// Nesting of direct host calls made by J to the first address of another
// function. A J is a tail transfer in the guest but a nested call on the host,
// so functions that jump to each other would grow the host stack without
// bound; past kMaxGuestDirectJumpDepth the J leaves through the scheduler as a
// jump-kind dispatch instead. Game thread only.
extern uint32_t guestDirectJumpDepth;
inline constexpr uint32_t kMaxGuestDirectJumpDepth = 256;

// --- EE kernel entry points that dispatch and SYSCALL reach ---------------
// Declared here for the core and translated code; the EE kernel unit
// (velkRuntime/kernel/) implements them.
class EeKernel;
// Thrown by kernel code to unwind every translated frame back to the
// scheduler; the guest state survives in the thread's context, whose pc names
// the instruction to resume at.
struct EeDispatcherTransfer {};
// Advances the kernel's cycle clock by cost; true when the running guest code
// must give the game thread back to the scheduler.
bool eeCheckpoint(EeKernel& kernel, uint32_t cost);
// The kernel's syscall table: false for a number it does not handle.
bool dispatchSyscall(int32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Reports an unhandled syscall and answers v0 = 0.
bool handleUnknownSyscall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t number);
// Vblank starts since the kernel was last reset.
uint64_t eeVblankCount(EeKernel& kernel);
// Blocks the current guest thread until the vblank count has passed target;
// stores resumePc into the woken thread's pc. Leaves by EeDispatcherTransfer.
[[noreturn]] void eeWaitForVBlank(EeKernel& kernel, uint64_t target, int32_t mode, uint32_t resumePc);

namespace velk::translated {

// PS2Runtime::dispatchGuestBranch with the runtime first, as translated code
// calls it.
bool dispatchBranch(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t sourcePc,
                    uint32_t returnAddress, GuestBranchKind kind, const char* op);
// PS2Runtime::loopCheckpoint with the cycles of takeGuestCheckpointCycles().
bool loopCheckpointSlow(PS2Runtime* runtime);
// PS2Runtime::executeSyscall.
bool executeSyscall(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, int32_t number);
// VCALLMS/VCALLMSR: runs the VU0 micro-program at `startAddress` (bytes) with
// the context's VU0 registers; TPC reads back where it stopped.
void vu0CallMicroprogram(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, uint32_t startAddress);
// CTC2 to CMSAR1: VU1 starts at (value & 0xFFFF) x 8 with VIF1's TOP and ITOP.
void vu1StartFromCmsar1(PS2Runtime* runtime, R5900Context* ctx, uint32_t value);
// A word that is no EE instruction: records a reserved-instruction exception.
void raiseReservedInstruction(PS2Runtime* runtime, R5900Context* ctx);

}  // namespace velk::translated
