#pragma once
// Types shared by the runtime, the translated code and every host handler:
// the one signature of a guest function, the kinds of control transfer and the
// policy for a transfer to an address without a host function.

#include <cstdint>

class PS2Runtime;
struct R5900Context;

// Every translated function, hook and library handler has this signature: the
// base of the 64 MB guest RAM buffer, the register context of the guest thread
// being run and the runtime. Results go into the context or guest memory.
using GuestFunction = void (*)(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Kind of a control transfer handed to the branch dispatcher; kinds 1 and 3
// are calls, all others jumps.
enum GuestBranchKind : int32_t {
  DirectJump = 0,    // J into the middle of another host function
  DirectCall = 1,    // JAL
  IndirectJump = 2,  // JR through a register other than ra
  IndirectCall = 3,  // JALR
  Return = 4,        // never passed by translated code
};

// What happens when control reaches a guest pc without a host function.
enum class MissingTargetPolicy : int32_t {
  Stop = 0,      // the run ends
  Continue = 1,  // pc = target, back to the scheduler (the default)
  Trap = 2,      // like Continue, and a debugger breakpoint after the report
  SkipCall = 3,  // a call behaves as if it had returned
};
