// Which register a call passed its float argument in. A few library
// functions are reached in two forms in the game: built for the EE's FPU
// (the float in f12) or by code that passes the float's bits in an integer
// argument register. The form is a property of the call, not of the value:
// a real 0.0 in f12 with leftover bits in the integer register must stay 0.0.
//
// The call's own code says which: the handler's return address follows the
// call and its delay slot, and a compiler sets up exactly the argument
// registers the callee takes, right before the call (the argument registers
// do not survive a call, so nothing else writes them there). Walking back
// from the delay slot through the caller's straight-line code, the first
// instruction that writes either register decides. Without such a write in
// reach (the argument set up in an earlier block, no call at all) the
// library's own form, f12, holds. A function that reaches the library by a
// tail call (a plain jump) is judged by the call that reached that function:
// the return address is all the handler is given.

#include "ps2_stubs.h"

#include "core/r5900_context.h"

#include <r5900_isa.h>

#include <cstring>
#include <optional>

namespace ps2_stubs {
namespace {

namespace isa = velk::translator::isa;

// Instructions looked at before the call, beyond the delay slot.
constexpr uint32_t kScanLimit = 32;

std::optional<isa::Instruction> fetch(uint8_t* rdram, uint32_t address) {
  const GuestSpan span = stubGuestSpan(rdram, address, 4);
  if (!span) return std::nullopt;
  uint32_t word;
  std::memcpy(&word, span.data, 4);
  return isa::decode(word, address);
}

// The FPR an instruction writes, or -1: LWC1 loads ft, MTC1 moves into fs,
// and every single-precision operation writes fd unless it only sets ACC or
// the condition bit.
int fprWritten(const isa::Instruction& in) {
  if (in.op == isa::Op::LWC1) return in.ft;
  if (in.op == isa::Op::MTC1) return in.fs;
  const isa::OpInfo& info = in.info();
  if (info.has(isa::opflag::kFpuSingle) && !(info.flags & (isa::opflag::kWritesAcc | isa::opflag::kWritesFcc)))
    return in.fd;
  return -1;
}

bool writesGpr(const isa::Instruction& in, int reg) {
  const isa::OpInfo& info = in.info();
  if (info.has(isa::opflag::kWritesRt) && in.rt == reg) return true;
  if (info.has(isa::opflag::kWritesRd) && in.rd == reg) return true;
  return isa::linkRegister(in) == reg;
}

// The form one instruction sets up, if it writes either register.
std::optional<ArgumentRegister> formWritten(const isa::Instruction& in, int floatRegister, int integerRegister) {
  if (fprWritten(in) == floatRegister) return ArgumentRegister::Float;
  if (writesGpr(in, integerRegister)) return ArgumentRegister::Integer;
  return std::nullopt;
}

}  // namespace

ArgumentRegister callArgumentRegister(uint8_t* rdram, const R5900Context* ctx, int floatRegister, int integerRegister) {
  const uint32_t returnAddress = ctx->gpr[kRegRa].u32[0];
  if (returnAddress < 8) return ArgumentRegister::Float;
  const std::optional<isa::Instruction> call = fetch(rdram, returnAddress - 8);
  if (!call || !isa::isLink(*call)) return ArgumentRegister::Float;
  if (const std::optional<isa::Instruction> slot = fetch(rdram, returnAddress - 4)) {
    if (const auto form = formWritten(*slot, floatRegister, integerRegister)) return *form;
  }
  uint32_t at = returnAddress - 12;
  for (uint32_t scanned = 0; scanned < kScanLimit && at < returnAddress; ++scanned, at -= 4) {
    const std::optional<isa::Instruction> in = fetch(rdram, at);
    // A branch or jump ends the block before ours; its delay slot, which
    // runs on the way in, was the last instruction looked at.
    if (!in || isa::isControlTransfer(*in)) break;
    if (const auto form = formWritten(*in, floatRegister, integerRegister)) return *form;
  }
  return ArgumentRegister::Float;
}

}  // namespace ps2_stubs
