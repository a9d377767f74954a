#pragma once
// R5900Context: the whole register state of the emulated EE, and the runtime
// operations translated code calls when an instruction needs more than plain
// register arithmetic: exception entry, the slow paths of loads and stores
// that turn a failed access into a guest address error, and the COP0 TLB
// instructions.
//
// The layout is fixed: translated code addresses the fields directly. The
// context is always a separate host object (never inside guest RAM), so
// translated code may treat it as not aliasing guest memory.

#include "guest_types.h"

#include <cstddef>
#include <cstdint>

// One 128-bit register. Bits 0-63 are the MIPS 64-bit register, bits 64-127
// the upper half used by the multimedia instructions; little-endian lanes.
union alignas(16) GuestQuad {
  uint64_t u64[2];
  int64_t s64[2];
  uint32_t u32[4];
  int32_t s32[4];
  uint16_t u16[8];
  int16_t s16[8];
  uint8_t u8[16];
  float f32[4];
};
static_assert(sizeof(GuestQuad) == 16);

// General register numbers in the published MIPS order.
enum GuestRegister : uint32_t {
  kRegZero = 0, kRegAt = 1, kRegV0 = 2, kRegV1 = 3,
  kRegA0 = 4, kRegA1 = 5, kRegA2 = 6, kRegA3 = 7,
  kRegT0 = 8, kRegT1 = 9, kRegT2 = 10, kRegT3 = 11,
  kRegT4 = 12, kRegT5 = 13, kRegT6 = 14, kRegT7 = 15,
  kRegS0 = 16, kRegS1 = 17, kRegS2 = 18, kRegS3 = 19,
  kRegS4 = 20, kRegS5 = 21, kRegS6 = 22, kRegS7 = 23,
  kRegT8 = 24, kRegT9 = 25, kRegK0 = 26, kRegK1 = 27,
  kRegGp = 28, kRegSp = 29, kRegFp = 30, kRegRa = 31,
};

// Index of each named COP0 register inside R5900Context::cop0.
enum Cop0Register : uint32_t {
  kCop0Index = 0, kCop0Random = 1, kCop0EntryLo0 = 2, kCop0EntryLo1 = 3,
  kCop0Context = 4, kCop0PageMask = 5, kCop0Wired = 6, kCop0BadVAddr = 7,
  kCop0Count = 8, kCop0EntryHi = 9, kCop0Compare = 10, kCop0Status = 11,
  kCop0Cause = 12, kCop0Epc = 13, kCop0PRId = 14, kCop0Config = 15,
  kCop0BadPAddr = 16, kCop0Debug = 17, kCop0Perf = 18, kCop0TagLo = 19,
  kCop0TagHi = 20, kCop0ErrorEpc = 21,
  kCop0RegisterCount = 22,
};

// Cause.ExcCode values the runtime raises (the R5900's own numbering).
enum GuestExceptionCode : uint32_t {
  kExcTlbLoad = 2,             // TLB miss on load: the only code sent to the refill vector
  kExcTlbStore = 3,
  kExcAddressLoad = 4,         // AdEL
  kExcAddressStore = 5,        // AdES
  kExcBreakpoint = 9,
  kExcReservedInstruction = 10,  // also failed TLB instructions
  kExcOverflow = 12,
  kExcTrap = 13,
};

// Reset values of the main context.
inline constexpr uint32_t kResetRandom = 47;
inline constexpr uint32_t kResetStatus = 0x10001;  // IE and EIE
inline constexpr uint32_t kResetPRId = 0x2E20;

// Exception vectors.
inline constexpr uint32_t kVectorRefill = 0x8000'0000;
inline constexpr uint32_t kVectorCommon = 0x8000'0080;
inline constexpr uint32_t kVectorBootstrap = 0xBFC0'0200;  // with Status.BEV

struct alignas(16) R5900Context {
  GuestQuad gpr[32];
  uint32_t pc;
  uint64_t hi;
  uint64_t lo;
  uint64_t hi1;
  uint64_t lo1;
  uint32_t sa;

  // VU0 macro mode.
  GuestQuad vf[32];
  int16_t vi[16];
  float vuQ;
  float vuP;
  float vuI;
  float vuR[4];    // all four lanes hold the same value
  float vuAcc[4];
  uint16_t vuStatusFlag;
  uint32_t vuMacFlag;
  uint32_t vuClipFlag;
  uint32_t vuClipFlagCopy;
  uint32_t vuCmsar0;
  uint32_t vuVpuStat;
  uint32_t vuVpuStatExtra;
  uint32_t vuTpcCopy;
  uint32_t vuFbrst;
  uint32_t vuItop;
  uint32_t vuTpc;
  uint32_t vuCmsar1;  // control register 31 as CTC2 left it (VU1's start address, 16 bits)

  uint32_t cop0[kCop0RegisterCount];
  uint64_t eretClearedWord;  // cleared by every ERET, read by nothing
  uint8_t inDelaySlot;
  uint32_t branchPc;

  // FPU.
  uint32_t fpr[32];  // single-precision values as raw bits
  float fpuAcc;
  uint32_t fcr31;  // bit 23: condition
};

// Zeroes every byte and sets the reset values: vf0 = (0, 0, 0, 1.0), Q = 1.0,
// R = 1.0 in all lanes, Random 47, Status 0x10001, PRId 0x2E20.
void resetR5900Context(R5900Context& ctx);

// ---------------------------------------------------------------------------
// guest_exceptions.cpp: exception entry
// ---------------------------------------------------------------------------

// Records an exception in EPC, Cause and Status and sets pc to the vector; no
// guest code runs. BadVAddr and ErrorEPC are untouched.
void raiseR5900Exception(R5900Context* ctx, uint32_t code, bool refill);
void raiseGuestException(PS2Runtime* runtime, R5900Context* ctx, uint32_t code);
void raiseBreakpointException(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx);
void raiseOverflowException(PS2Runtime* runtime, R5900Context* ctx);
void raiseTrapException(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx);
// The last step of ERET: clears eretClearedWord, returns 0.
uint32_t eretClearWord(PS2Runtime* runtime, R5900Context* ctx);

// ---------------------------------------------------------------------------
// guest_access.cpp: slow paths of guest loads and stores
// ---------------------------------------------------------------------------
// A failed access (unaligned, past a region's end, TLB miss) becomes AdEL or
// AdES; a failed load yields 0. Other exception types pass through.

uint8_t guestLoad8(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, uint32_t address);
uint16_t guestLoad16(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, uint32_t address);
uint32_t guestLoad32(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, uint32_t address);
uint64_t guestLoad64(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, uint32_t address);
GuestQuad* guestLoad128(PS2Runtime* runtime, GuestQuad* result, uint8_t* rdram, R5900Context* ctx,
                        uint32_t address);
void guestStore8(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, uint32_t address, uint8_t value);
void guestStore16(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, uint32_t address, uint16_t value);
// Also delivers the interrupts the store queued (a register store that
// completes a transfer has its interrupt raised before the guest goes on).
void guestStore32(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, uint32_t address, uint32_t value);
void guestStore64(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, uint32_t address, uint64_t value);
void guestStore128(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx, uint32_t address,
                   const GuestQuad* value);

// ---------------------------------------------------------------------------
// guest_tlb.cpp: TLBP, TLBR, TLBWI, TLBWR on the 48-entry TLB of PS2Memory
// ---------------------------------------------------------------------------

void guestTlbProbe(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx);
void guestTlbRead(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx);
void guestTlbWriteIndexed(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx);
void guestTlbWriteRandom(PS2Runtime* runtime, uint8_t* rdram, R5900Context* ctx);
