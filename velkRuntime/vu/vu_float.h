#pragma once
// The vector units' arithmetic. Their floats have no infinities, NaNs or
// denormals: an exponent of 255 reads as the largest finite value of its
// sign, an exponent of 0 as a zero of its sign; results that leave the range
// saturate or flush, and every FMAC operation reports per-lane MAC flags and
// summary status flags. Every operation rounds toward zero: the runner puts
// the host's float mode to truncation for the whole run of a micro-program,
// and this file is built without contraction into fused multiply-adds.

#include "vu_instruction_table.h"
#include "vu_state.h"

#include <cstdint>

inline constexpr uint32_t kVuFloatMax = 0x7F7FFFFFu;

// An exponent of 0 gives the signed zero, of 255 the signed largest value.
inline uint32_t vuClampFloat(uint32_t bits) {
  const uint32_t exponent = bits & 0x7F800000u;
  if (exponent == 0) return bits & 0x80000000u;
  if (exponent == 0x7F800000u) return (bits & 0x80000000u) | kVuFloatMax;
  return bits;
}

struct VuUpperResult {
  VuVector value;
  uint32_t mac;          // O 12-15, U 8-11, S 4-7, Z 0-3; lane x the high bit of each group
  uint32_t status;       // Z 1, S 2, U 4, O 8
  uint32_t stickyExtra;  // the product's flags of MADD, MSUB, OPMSUB, ORed into the sticky bits
};

// One FMAC operation with its flags; the caller writes the destination lanes.
void executeUpperOp(const VuFmacOp& op, const VuVector* vf, const VuVector& acc, uint32_t q, uint32_t iBits,
                    VuUpperResult& out);
// MAX, MINI, ITOF, FTOI and ABS: all four lanes, no flags.
VuVector evaluateVuPlainOp(const VuPlainOp& op, const VuVector* vf, uint32_t iBits);
// The six CLIP judgement bits of (x, y, z) against w.
uint32_t vuClipJudge(uint32_t x, uint32_t y, uint32_t z, uint32_t w);

// The divider: the value (clamped later by the Q queue) and the flags 0x10
// invalid, 0x20 divide by zero.
struct VuDivResult {
  uint32_t value, flags;
};
VuDivResult vuDivide(uint32_t a, uint32_t b);
VuDivResult vuSquareRoot(uint32_t b);
VuDivResult vuReciprocalRoot(uint32_t a, uint32_t b);

// The elementary-function unit (VU1): P of one EFU operation on fs (the lane
// fsf for the one-lane forms).
uint32_t vuElementary(VuLowerOp op, const VuVector& fs, uint32_t fsf);

// The host float mode a run needs: truncation. Saves the previous mode.
uint32_t vuEnterFloatMode();
void vuLeaveFloatMode(uint32_t saved);
