#pragma once
// The one runtime header that translated code includes: every helper the
// generated functions use, with the reasons for their form.
//
// How generated code is compiled (set by cmake/TranslatedProgram.cmake):
//   -ffp-contract=off  FPU and VU0 multiply-adds are rounded twice, as the
//                      hardware does; a fused multiply-add would round once.
//   no -ffast-math     NaNs, infinities, signed zeros and denormals must come
//                      out as IEEE arithmetic gives them.
//   -fwrapv            guest arithmetic wraps; the helpers below also compute
//                      in unsigned types, so no result depends on the flag.
//   -fno-strict-aliasing is not needed: lanes are punned with memcpy and
//                      float registers with std::bit_cast (core/float_bits.h).
//
// Aliasing: generated functions take the guest RAM base and the context as
// __restrict pointers. The context is a separate host object (never inside
// guest RAM) and RAM is only touched through memcpy at ram + offset, so the
// compiler may keep guest registers in host registers across guest loads and
// stores; they are written back to the context only before runtime calls.
//
// Inlining: every helper is `static inline` with always_inline where a call
// would cost more than the work (loads, stores, lane operations); the rare
// slow paths stay real calls into the runtime (guest_branch.h, r5900_context.h).

#include "float_bits.h"
#include "function_table.h"
#include "guest_branch.h"
#include "guest_types.h"
#include "ps2_memory.h"
#include "r5900_context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#define VX_INLINE static inline __attribute__((always_inline))
#define VX_LIKELY(x) __builtin_expect(!!(x), 1)
#define VX_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace velk::translated {

// ---------------------------------------------------------------------------
// Integer helpers
// ---------------------------------------------------------------------------

// A 32-bit result sign-extended to the 64 bits a GPR holds.
VX_INLINE uint64_t sext32(uint32_t value) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))); }
VX_INLINE uint64_t sext16(uint16_t value) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(value))); }
VX_INLINE uint64_t sext8(uint8_t value) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(value))); }
// (a << 32) | (uint32)b: the 64-bit MADD accumulator from HI and LO.
VX_INLINE uint64_t joinHiLo(uint64_t a, uint64_t b) { return (a << 32) | static_cast<uint32_t>(b); }
VX_INLINE int64_t asSigned(uint64_t value) { return static_cast<int64_t>(value); }

// DIV and DIVU on 32-bit operands, never faulting on the host: a zero divisor
// gives LO = 1 (negative dividend) or -1 and HI = the dividend; 0x80000000 / -1
// gives LO = 0x80000000 and HI = 0. Results sign-extended from 32 bits.
struct Quotient {
  uint64_t lo;
  uint64_t hi;
};
VX_INLINE Quotient divideSigned(uint32_t n, uint32_t d) {
  if (d == 0) return {static_cast<int32_t>(n) < 0 ? 1ull : ~0ull, sext32(n)};
  if (n == 0x8000'0000u && d == 0xFFFF'FFFFu) return {sext32(n), 0};
  return {sext32(static_cast<uint32_t>(static_cast<int32_t>(n) / static_cast<int32_t>(d))),
          sext32(static_cast<uint32_t>(static_cast<int32_t>(n) % static_cast<int32_t>(d)))};
}
VX_INLINE Quotient divideUnsigned(uint32_t n, uint32_t d) {
  if (d == 0) return {~0ull, sext32(n)};
  return {sext32(n / d), sext32(n % d)};
}

// ---------------------------------------------------------------------------
// Guest RAM fast path. Offsets wrap at 64 MB: an access that starts in the
// last size-1 bytes of the buffer continues at offset 0, byte by byte.
// ---------------------------------------------------------------------------

inline constexpr uint32_t kRamMask = 0x03FF'FFFF;
inline constexpr uint32_t kRamSize = 0x0400'0000;

// Plain RAM below 64 MB with the whole access inside the buffer: the case
// translated code tests first (one comparison), no masking needed.
template <typename T>
VX_INLINE T loadDirect(const uint8_t* __restrict ram, uint32_t address) {
  T value;
  std::memcpy(&value, ram + address, sizeof(T));
  return value;
}
template <typename T>
VX_INLINE void storeDirect(uint8_t* __restrict ram, uint32_t address, const T& value) {
  std::memcpy(ram + address, &value, sizeof(T));
}

template <typename T>
VX_INLINE T loadRam(const uint8_t* __restrict ram, uint32_t address) {
  const uint32_t offset = address & kRamMask;
  T value;
  if (VX_LIKELY(offset <= kRamSize - sizeof(T))) {
    std::memcpy(&value, ram + offset, sizeof(T));
  } else {
    uint8_t bytes[sizeof(T)];
    for (uint32_t i = 0; i < sizeof(T); ++i) bytes[i] = ram[(address + i) & kRamMask];
    std::memcpy(&value, bytes, sizeof(T));
  }
  return value;
}

template <typename T>
VX_INLINE void storeRam(uint8_t* __restrict ram, uint32_t address, T value) {
  const uint32_t offset = address & kRamMask;
  if (VX_LIKELY(offset <= kRamSize - sizeof(T))) {
    std::memcpy(ram + offset, &value, sizeof(T));
  } else {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (uint32_t i = 0; i < sizeof(T); ++i) ram[(address + i) & kRamMask] = bytes[i];
  }
}

VX_INLINE uint8_t loadRam8(const uint8_t* __restrict ram, uint32_t address) { return ram[address & kRamMask]; }
VX_INLINE void storeRam8(uint8_t* __restrict ram, uint32_t address, uint8_t value) { ram[address & kRamMask] = value; }

VX_INLINE GuestQuad loadRam128(const uint8_t* __restrict ram, uint32_t address) {
  GuestQuad q;
  q.u64[0] = loadRam<uint64_t>(ram, address);
  q.u64[1] = loadRam<uint64_t>(ram, address + 8);
  return q;
}
VX_INLINE void storeRam128(uint8_t* __restrict ram, uint32_t address, const GuestQuad& q) {
  storeRam<uint64_t>(ram, address, q.u64[0]);
  storeRam<uint64_t>(ram, address + 8, q.u64[1]);
}

// The inline part of every guest load and store: plain RAM inside the buffer
// first (one comparison), then the mirrors and kernel segments of RAM (masked,
// wrapping at 64 MB); false when the access must go to the runtime, which the
// generated code then calls with the registers written back.
template <typename T>
VX_INLINE bool loadFast(const uint8_t* __restrict ram, uint32_t address, T& value) {
  if (VX_LIKELY(address <= kRamSize - sizeof(T))) {
    value = loadDirect<T>(ram, address);
    return true;
  }
  if (needsRuntimeAccess(address)) return false;
  value = loadRam<T>(ram, address);
  return true;
}
template <typename T>
VX_INLINE bool storeFast(uint8_t* __restrict ram, uint32_t address, T value) {
  if (VX_LIKELY(address <= kRamSize - sizeof(T))) {
    storeDirect<T>(ram, address, value);
    return true;
  }
  if (needsRuntimeAccess(address)) return false;
  storeRam<T>(ram, address, value);
  return true;
}
VX_INLINE bool loadFast(const uint8_t* __restrict ram, uint32_t address, GuestQuad& value) {
  if (VX_LIKELY(address <= kRamSize - 16)) {
    value = loadDirect<GuestQuad>(ram, address);
    return true;
  }
  if (needsRuntimeAccess(address)) return false;
  value = loadRam128(ram, address);
  return true;
}
VX_INLINE bool storeFast(uint8_t* __restrict ram, uint32_t address, const GuestQuad& value) {
  if (VX_LIKELY(address <= kRamSize - 16)) {
    storeDirect<GuestQuad>(ram, address, value);
    return true;
  }
  if (needsRuntimeAccess(address)) return false;
  storeRam128(ram, address, value);
  return true;
}

// The access at base + offset once it is known to lie inside RAM: the fast
// path below, and the unchecked accesses of a stepped loop's copy.
template <typename T>
VX_INLINE void loadProven(const uint8_t* __restrict ram, uint64_t base, int32_t offset, T& value) {
  std::memcpy(&value, ram + (base + static_cast<uint64_t>(static_cast<int64_t>(offset))), sizeof(T));
}
template <typename T>
VX_INLINE void storeProven(uint8_t* __restrict ram, uint64_t base, int32_t offset, T value) {
  std::memcpy(ram + (base + static_cast<uint64_t>(static_cast<int64_t>(offset))), &value, sizeof(T));
}

// Whether base + offset (64 bits) and the size bytes after it lie inside
// the buffer. Offsets are constants in translated code: a non-negative one is
// folded into the bound (base <= limit - offset), so the host compares the
// register itself and needs no separate sum for the test. That bound only
// turns away more: a sum that wraps past 2^64 into RAM (a base of -1 with
// offset 1) then takes the 32-bit path, which reaches the same byte.
VX_INLINE bool insideRamAt(uint64_t base, int32_t offset, uint32_t size) {
  if (offset >= 0) return base <= static_cast<uint64_t>(kRamSize - size) - static_cast<uint64_t>(offset);
  return base + static_cast<uint64_t>(static_cast<int64_t>(offset)) <= kRamSize - size;
}

// The same with the address given as the guest's base register (all 64 bits)
// and the instruction's sign-extended offset. When the 64-bit sum lies inside
// RAM it is the 32-bit guest address itself (the low 32 bits of a sum depend
// only on the low 32 bits of its terms), so the host indexes RAM with the
// register as it holds it: no truncation to 32 bits, no zero extension, the
// offset folded into the host addressing mode. Any other sum (kernel
// segments, mirrors, a base whose upper half is not the sign extension of its
// lower half) takes the 32-bit path above.
template <typename T>
VX_INLINE bool loadFastAt(const uint8_t* __restrict ram, uint64_t base, int32_t offset, T& value) {
  if (VX_LIKELY(insideRamAt(base, offset, sizeof(T)))) {
    loadProven(ram, base, offset, value);
    return true;
  }
  return loadFast(ram, static_cast<uint32_t>(base) + static_cast<uint32_t>(offset), value);
}
template <typename T>
VX_INLINE bool storeFastAt(uint8_t* __restrict ram, uint64_t base, int32_t offset, T value) {
  if (VX_LIKELY(insideRamAt(base, offset, sizeof(T)))) {
    storeProven(ram, base, offset, value);
    return true;
  }
  return storeFast(ram, static_cast<uint32_t>(base) + static_cast<uint32_t>(offset), value);
}

// Stepped loops. A loop whose registers move by constant steps is also
// translated as a second copy with 64-bit adds and unchecked RAM accesses
// (see the translator's emit_stepped_loops.cpp). Before the whole loop, when
// its iterations can be counted, or before each stretch between two asks of
// the kernel, these tests decide from the registers' values whether that copy
// is exact there: every add it makes stays inside the 32-bit range (a 32-bit
// add then equals a 64-bit one) and every access it makes stays in plain RAM
// (where the inline test would have passed anyway).
//
// Iterations until the next ask: each back-edge takes cost from the credit
// (held less one) and asks once it is negative.
VX_INLINE int64_t stepsBeforeAsk(int32_t creditLessOne, int32_t cost) {
  return creditLessOne >= 0 ? creditLessOne / cost + 1 : 0;
}
// Iterations of a whole loop whose back-edge is `bne counter, limit` when the
// counter steps by `step` on every iteration and holds `first` at the first
// test: the n >= 1 with first + step * (n - 1) == limit, both sign-extended
// 32-bit values; 0 when there is none without a 32-bit wrap.
VX_INLINE int64_t countedTrips(int64_t first, uint64_t limit64, int64_t step) {
  const int64_t limit = static_cast<int64_t>(limit64);
  if (first != static_cast<int32_t>(first) || limit != static_cast<int32_t>(limit)) return 0;
  const int64_t distance = limit - first;
  if (step > 0 ? distance < 0 : distance > 0) return 0;
  if (distance % step != 0) return 0;
  return distance / step + 1;
}
// A register stepped n times from start, and every value within low..high of
// one it takes on the way, stays a sign-extended 32-bit value.
VX_INLINE bool stepsFit(uint64_t start64, int64_t step, int64_t n, int64_t low, int64_t high) {
  const int64_t start = static_cast<int64_t>(start64);
  const int64_t end = start + step * n;
  const int64_t least = (start < end ? start : end) + low, most = (start < end ? end : start) + high;
  return start == static_cast<int32_t>(start) && least >= INT32_MIN && most <= INT32_MAX;
}
// Every access at base + step * m + offset, m from 0 to last, lies in plain
// RAM with its size bytes (step 0: a base the loop does not change).
VX_INLINE bool stepsInRam(uint64_t base, int64_t step, int64_t last, int64_t offset, uint32_t size) {
  const int64_t a = static_cast<int64_t>(base) + offset;
  const int64_t b = static_cast<int64_t>(base) + step * last + offset;
  const int64_t low = a < b ? a : b, high = a < b ? b : a;
  return low >= 0 && high <= static_cast<int64_t>(kRamSize - size);
}
// Jammed loop nests (see the translator's emit_jammed_loops.cpp): the bytes
// [low, high) that accesses at base + step * m + offset, m from 0 to last,
// reach, widened into a span, and whether two spans share no byte.
VX_INLINE void widenSpan(int64_t& low, int64_t& high, uint64_t base, int64_t step, int64_t last, int64_t offset,
                         uint32_t size) {
  const int64_t a = static_cast<int64_t>(base) + offset;
  const int64_t b = a + step * last;
  low = std::min(low, std::min(a, b));
  high = std::max(high, std::max(a, b) + static_cast<int64_t>(size));
}
// Whether a loop like the one countedTrips measured, from first to limit,
// runs the same trips (>= 1) iterations: no division needed.
VX_INLINE bool sameTrips(int64_t first, uint64_t limit64, int64_t step, int64_t trips) {
  const int64_t limit = static_cast<int64_t>(limit64);
  return first == static_cast<int32_t>(first) && limit == static_cast<int32_t>(limit) &&
         first + step * (trips - 1) == limit;
}
// Whether the lanes of a register, known to hold lane 0's value plus n steps
// modulo 2^32, hold exactly that (no 32-bit wrap between them): the first and
// the last lane sign-extended 32-bit values `span` (the steps between them)
// apart.
VX_INLINE bool evenLanes(uint64_t first64, uint64_t last64, int64_t span) {
  const int64_t first = static_cast<int64_t>(first64), last = static_cast<int64_t>(last64);
  return first == static_cast<int32_t>(first) && last == static_cast<int32_t>(last) && last - first == span;
}
VX_INLINE bool spansApart(int64_t lowA, int64_t highA, int64_t lowB, int64_t highB) {
  return highA <= lowB || highB <= lowA;
}
// Four lanes of an FPR held for the outer iterations in flight, one lane
// each: the host adds and multiplies them with one packed instruction, every
// lane rounded exactly as the scalar operation alone would round it.
typedef float FloatLanes __attribute__((vector_size(16)));
VX_INLINE FloatLanes splatLanes(float value) { return FloatLanes{value, value, value, value}; }
VX_INLINE FloatLanes loadLanesProven(const uint8_t* __restrict ram, uint64_t base, int32_t offset) {
  FloatLanes value;
  loadProven(ram, base, offset, value);
  return value;
}
// Unaligned-access merges (little-endian, k = address & 3 or & 7).
VX_INLINE uint64_t mergeLwl(uint64_t old, uint32_t word, uint32_t k) {
  const uint32_t shift = (3 - k) * 8;
  const uint32_t keep = shift == 0 ? 0u : ((1u << shift) - 1u);
  return sext32((word << shift) | (static_cast<uint32_t>(old) & keep));
}
VX_INLINE uint64_t mergeLwr(uint64_t old, uint32_t word, uint32_t k) {
  if (k == 0) return sext32(word);
  const uint32_t keep = 0xFFFF'FFFFu << ((4 - k) * 8);
  const uint32_t low = (word >> (k * 8)) | (static_cast<uint32_t>(old) & keep);
  return (old & 0xFFFF'FFFF'0000'0000ull) | low;
}
VX_INLINE uint64_t mergeLdl(uint64_t old, uint64_t dword, uint32_t k) {
  const uint32_t shift = (7 - k) * 8;
  const uint64_t keep = shift == 0 ? 0ull : ((1ull << shift) - 1ull);
  return (dword << shift) | (old & keep);
}
VX_INLINE uint64_t mergeLdr(uint64_t old, uint64_t dword, uint32_t k) {
  if (k == 0) return dword;
  const uint64_t keep = ~0ull << ((8 - k) * 8);
  return (dword >> (k * 8)) | (old & keep);
}
VX_INLINE uint32_t mergeSwl(uint32_t memory, uint64_t reg, uint32_t k) {
  const uint32_t shift = (3 - k) * 8;
  const uint32_t mask = 0xFFFF'FFFFu >> shift;
  return (static_cast<uint32_t>(reg) >> shift) | (memory & ~mask);
}
VX_INLINE uint32_t mergeSwr(uint32_t memory, uint64_t reg, uint32_t k) {
  const uint32_t mask = 0xFFFF'FFFFu << (k * 8);
  return (static_cast<uint32_t>(reg) << (k * 8)) | (memory & ~mask);
}
VX_INLINE uint64_t mergeSdl(uint64_t memory, uint64_t reg, uint32_t k) {
  const uint32_t shift = (7 - k) * 8;
  const uint64_t mask = ~0ull >> shift;
  return (reg >> shift) | (memory & ~mask);
}
VX_INLINE uint64_t mergeSdr(uint64_t memory, uint64_t reg, uint32_t k) {
  const uint64_t mask = ~0ull << (k * 8);
  return (reg << (k * 8)) | (memory & ~mask);
}

// ---------------------------------------------------------------------------
// 128-bit lanes (MMI). GCC vector types give one SSE instruction per lane
// operation; memcpy moves between them and GuestQuad without aliasing rules.
// ---------------------------------------------------------------------------

typedef uint8_t U8x16 __attribute__((vector_size(16)));
typedef int8_t S8x16 __attribute__((vector_size(16)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef int16_t S16x8 __attribute__((vector_size(16)));
typedef uint32_t U32x4 __attribute__((vector_size(16)));
typedef int32_t S32x4 __attribute__((vector_size(16)));
typedef uint64_t U64x2 __attribute__((vector_size(16)));
typedef int64_t S64x2 __attribute__((vector_size(16)));
typedef float F32x4 __attribute__((vector_size(16)));

template <typename V>
VX_INLINE V lanes(const GuestQuad& q) {
  V v;
  std::memcpy(&v, &q, 16);
  return v;
}
template <typename V>
VX_INLINE GuestQuad quad(V v) {
  GuestQuad q;
  std::memcpy(&q, &v, 16);
  return q;
}
// 32-bit lane (index & 3) and 64-bit half (index & 1) of a 128-bit value.
VX_INLINE uint32_t laneWord(const GuestQuad& q, unsigned index) { return q.u32[index & 3]; }
VX_INLINE uint64_t laneDoubleword(const GuestQuad& q, unsigned index) { return q.u64[index & 1]; }

// Signed saturation helpers for the saturating adds and packs.
template <typename T, typename Wide>
VX_INLINE T saturate(Wide value) {
  constexpr Wide lo = static_cast<Wide>(std::numeric_limits<T>::min());
  constexpr Wide hi = static_cast<Wide>(std::numeric_limits<T>::max());
  return static_cast<T>(value < lo ? lo : (value > hi ? hi : value));
}

// QFSRV: bits s .. s+127 of the 256-bit value upper:lower; s may be 0..255.
VX_INLINE GuestQuad qfsrvFunnelShift(const GuestQuad& upper, const GuestQuad& lower, uint32_t s) {
  GuestQuad r;
  if (s == 0) return lower;
  if (s >= 256) {
    r.u64[0] = r.u64[1] = 0;
    return r;
  }
  const uint64_t w[4] = {lower.u64[0], lower.u64[1], upper.u64[0], upper.u64[1]};
  const uint32_t word = s / 64, bit = s % 64;
  for (uint32_t i = 0; i < 2; ++i) {
    const uint64_t a = word + i < 4 ? w[word + i] : 0;
    const uint64_t b = word + i + 1 < 4 ? w[word + i + 1] : 0;
    r.u64[i] = bit == 0 ? a : ((a >> bit) | (b << (64 - bit)));
  }
  return r;
}

// PPACB: even bytes of rt in the low doubleword, even bytes of rs in the high one.
VX_INLINE GuestQuad packEvenBytes(const GuestQuad& rs, const GuestQuad& rt) {
  const U8x16 a = lanes<U8x16>(rt), b = lanes<U8x16>(rs);
  const U8x16 even = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
  return quad(__builtin_shuffle(a, b, even));
}

// ---------------------------------------------------------------------------
// MMI: one function per instruction, pure functions of their operands except
// those that read or write HI/LO (as 128-bit values: HI = hi | hi1 << 64,
// LO = lo | lo1 << 64) or SA. Lane 0 is the least significant.
// ---------------------------------------------------------------------------
namespace mmi {

#define VX_LANEWISE(name, V, expr)                                   \
  VX_INLINE GuestQuad name(const GuestQuad& rsq, const GuestQuad& rtq) { \
    const V a = lanes<V>(rsq), b = lanes<V>(rtq);                    \
    return quad<V>(expr);                                            \
  }
// Wrapping lane arithmetic and logic.
VX_LANEWISE(PADDW, U32x4, a + b)
VX_LANEWISE(PADDH, U16x8, a + b)
VX_LANEWISE(PADDB, U8x16, a + b)
VX_LANEWISE(PSUBW, U32x4, a - b)
VX_LANEWISE(PSUBH, U16x8, a - b)
VX_LANEWISE(PSUBB, U8x16, a - b)
VX_LANEWISE(PAND, U64x2, a & b)
VX_LANEWISE(POR, U64x2, a | b)
VX_LANEWISE(PXOR, U64x2, a ^ b)
VX_LANEWISE(PNOR, U64x2, ~(a | b))
// Signed compares (all-ones lanes), equality, signed maximum and minimum.
VX_LANEWISE(PCGTW, S32x4, a > b)
VX_LANEWISE(PCGTH, S16x8, a > b)
VX_LANEWISE(PCGTB, S8x16, a > b)
VX_LANEWISE(PCEQW, S32x4, a == b)
VX_LANEWISE(PCEQH, S16x8, a == b)
VX_LANEWISE(PCEQB, S8x16, a == b)
VX_LANEWISE(PMAXW, S32x4, a > b ? a : b)
VX_LANEWISE(PMAXH, S16x8, a > b ? a : b)
VX_LANEWISE(PMINW, S32x4, a < b ? a : b)
VX_LANEWISE(PMINH, S16x8, a < b ? a : b)
#undef VX_LANEWISE

// Saturating adds and subtracts, lane by lane.
template <typename T, typename Wide, int N, bool Subtract>
VX_INLINE GuestQuad saturating(const GuestQuad& rsq, const GuestQuad& rtq) {
  T a[N], b[N], r[N];
  std::memcpy(a, &rsq, 16);
  std::memcpy(b, &rtq, 16);
  for (int i = 0; i < N; ++i)
    r[i] = saturate<T, Wide>(Subtract ? static_cast<Wide>(a[i]) - static_cast<Wide>(b[i])
                                      : static_cast<Wide>(a[i]) + static_cast<Wide>(b[i]));
  GuestQuad q;
  std::memcpy(&q, r, 16);
  return q;
}
VX_INLINE GuestQuad PADDSW(const GuestQuad& a, const GuestQuad& b) { return saturating<int32_t, int64_t, 4, false>(a, b); }
VX_INLINE GuestQuad PADDSH(const GuestQuad& a, const GuestQuad& b) { return saturating<int16_t, int32_t, 8, false>(a, b); }
VX_INLINE GuestQuad PADDSB(const GuestQuad& a, const GuestQuad& b) { return saturating<int8_t, int32_t, 16, false>(a, b); }
VX_INLINE GuestQuad PSUBSW(const GuestQuad& a, const GuestQuad& b) { return saturating<int32_t, int64_t, 4, true>(a, b); }
VX_INLINE GuestQuad PSUBSH(const GuestQuad& a, const GuestQuad& b) { return saturating<int16_t, int32_t, 8, true>(a, b); }
VX_INLINE GuestQuad PSUBSB(const GuestQuad& a, const GuestQuad& b) { return saturating<int8_t, int32_t, 16, true>(a, b); }
VX_INLINE GuestQuad PADDUW(const GuestQuad& a, const GuestQuad& b) { return saturating<uint32_t, int64_t, 4, false>(a, b); }
VX_INLINE GuestQuad PADDUH(const GuestQuad& a, const GuestQuad& b) { return saturating<uint16_t, int32_t, 8, false>(a, b); }
VX_INLINE GuestQuad PADDUB(const GuestQuad& a, const GuestQuad& b) { return saturating<uint8_t, int32_t, 16, false>(a, b); }
VX_INLINE GuestQuad PSUBUW(const GuestQuad& a, const GuestQuad& b) { return saturating<uint32_t, int64_t, 4, true>(a, b); }
VX_INLINE GuestQuad PSUBUH(const GuestQuad& a, const GuestQuad& b) { return saturating<uint16_t, int32_t, 8, true>(a, b); }
VX_INLINE GuestQuad PSUBUB(const GuestQuad& a, const GuestQuad& b) { return saturating<uint8_t, int32_t, 16, true>(a, b); }

// PADSBH: subtract in the low four halfwords, add in the high four.
VX_INLINE GuestQuad PADSBH(const GuestQuad& rs, const GuestQuad& rt) {
  GuestQuad r;
  for (int i = 0; i < 8; ++i)
    r.u16[i] = static_cast<uint16_t>(i < 4 ? rs.u16[i] - rt.u16[i] : rs.u16[i] + rt.u16[i]);
  return r;
}
// Absolute values; the most negative lane saturates to the most positive.
VX_INLINE GuestQuad PABSW(const GuestQuad& rt) {
  GuestQuad r;
  for (int i = 0; i < 4; ++i)
    r.s32[i] = rt.s32[i] == INT32_MIN ? INT32_MAX : (rt.s32[i] < 0 ? -rt.s32[i] : rt.s32[i]);
  return r;
}
VX_INLINE GuestQuad PABSH(const GuestQuad& rt) {
  GuestQuad r;
  for (int i = 0; i < 8; ++i)
    r.s16[i] = rt.s16[i] == INT16_MIN ? INT16_MAX : static_cast<int16_t>(rt.s16[i] < 0 ? -rt.s16[i] : rt.s16[i]);
  return r;
}

// Shifts by the instruction's sa field (halfwords use sa & 15, words sa & 31).
VX_INLINE GuestQuad PSLLH(const GuestQuad& rt, unsigned sa) { return quad<U16x8>(lanes<U16x8>(rt) << (sa & 15)); }
VX_INLINE GuestQuad PSRLH(const GuestQuad& rt, unsigned sa) { return quad<U16x8>(lanes<U16x8>(rt) >> (sa & 15)); }
VX_INLINE GuestQuad PSRAH(const GuestQuad& rt, unsigned sa) { return quad<S16x8>(lanes<S16x8>(rt) >> (sa & 15)); }
VX_INLINE GuestQuad PSLLW(const GuestQuad& rt, unsigned sa) { return quad<U32x4>(lanes<U32x4>(rt) << (sa & 31)); }
VX_INLINE GuestQuad PSRLW(const GuestQuad& rt, unsigned sa) { return quad<U32x4>(lanes<U32x4>(rt) >> (sa & 31)); }
VX_INLINE GuestQuad PSRAW(const GuestQuad& rt, unsigned sa) { return quad<S32x4>(lanes<S32x4>(rt) >> (sa & 31)); }
// Variable word shifts of words 0 and 2, each result sign-extended into its doubleword.
template <int Kind>
VX_INLINE GuestQuad variableShift(const GuestQuad& rs, const GuestQuad& rt) {
  GuestQuad r;
  for (int i = 0; i < 2; ++i) {
    const uint32_t word = rt.u32[2 * i], amount = rs.u32[2 * i] & 31;
    const uint32_t v = Kind == 0   ? word << amount
                       : Kind == 1 ? word >> amount
                                   : static_cast<uint32_t>(static_cast<int32_t>(word) >> amount);
    r.u64[i] = sext32(v);
  }
  return r;
}
VX_INLINE GuestQuad PSLLVW(const GuestQuad& rs, const GuestQuad& rt) { return variableShift<0>(rs, rt); }
VX_INLINE GuestQuad PSRLVW(const GuestQuad& rs, const GuestQuad& rt) { return variableShift<1>(rs, rt); }
VX_INLINE GuestQuad PSRAVW(const GuestQuad& rs, const GuestQuad& rt) { return variableShift<2>(rs, rt); }

// Interleaves: the rt lane comes first (lower) in each pair.
VX_INLINE GuestQuad PEXTLW(const GuestQuad& rs, const GuestQuad& rt) {
  return quad<U32x4>(__builtin_shuffle(lanes<U32x4>(rt), lanes<U32x4>(rs), U32x4{0, 4, 1, 5}));
}
VX_INLINE GuestQuad PEXTUW(const GuestQuad& rs, const GuestQuad& rt) {
  return quad<U32x4>(__builtin_shuffle(lanes<U32x4>(rt), lanes<U32x4>(rs), U32x4{2, 6, 3, 7}));
}
VX_INLINE GuestQuad PEXTLH(const GuestQuad& rs, const GuestQuad& rt) {
  return quad<U16x8>(__builtin_shuffle(lanes<U16x8>(rt), lanes<U16x8>(rs), U16x8{0, 8, 1, 9, 2, 10, 3, 11}));
}
VX_INLINE GuestQuad PEXTUH(const GuestQuad& rs, const GuestQuad& rt) {
  return quad<U16x8>(__builtin_shuffle(lanes<U16x8>(rt), lanes<U16x8>(rs), U16x8{4, 12, 5, 13, 6, 14, 7, 15}));
}
VX_INLINE GuestQuad PEXTLB(const GuestQuad& rs, const GuestQuad& rt) {
  return quad<U8x16>(__builtin_shuffle(lanes<U8x16>(rt), lanes<U8x16>(rs),
                                       U8x16{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23}));
}
VX_INLINE GuestQuad PEXTUB(const GuestQuad& rs, const GuestQuad& rt) {
  return quad<U8x16>(__builtin_shuffle(lanes<U8x16>(rt), lanes<U8x16>(rs),
                                       U8x16{8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31}));
}
VX_INLINE GuestQuad PINTH(const GuestQuad& rs, const GuestQuad& rt) {
  return quad<U16x8>(__builtin_shuffle(lanes<U16x8>(rt), lanes<U16x8>(rs), U16x8{0, 12, 1, 13, 2, 14, 3, 15}));
}
VX_INLINE GuestQuad PINTEH(const GuestQuad& rs, const GuestQuad& rt) {
  return quad<U16x8>(__builtin_shuffle(lanes<U16x8>(rt), lanes<U16x8>(rs), U16x8{0, 8, 2, 10, 4, 12, 6, 14}));
}
// Packs: the even lanes of rt fill the low half, those of rs the high half.
VX_INLINE GuestQuad PPACW(const GuestQuad& rs, const GuestQuad& rt) {
  return quad<U32x4>(__builtin_shuffle(lanes<U32x4>(rt), lanes<U32x4>(rs), U32x4{0, 2, 4, 6}));
}
VX_INLINE GuestQuad PPACH(const GuestQuad& rs, const GuestQuad& rt) {
  return quad<U16x8>(__builtin_shuffle(lanes<U16x8>(rt), lanes<U16x8>(rs), U16x8{0, 2, 4, 6, 8, 10, 12, 14}));
}
VX_INLINE GuestQuad PPACB(const GuestQuad& rs, const GuestQuad& rt) { return packEvenBytes(rs, rt); }
VX_INLINE GuestQuad PCPYLD(const GuestQuad& rs, const GuestQuad& rt) {
  GuestQuad r;
  r.u64[0] = rt.u64[0];
  r.u64[1] = rs.u64[0];
  return r;
}
VX_INLINE GuestQuad PCPYUD(const GuestQuad& rs, const GuestQuad& rt) {
  GuestQuad r;
  r.u64[0] = rs.u64[1];
  r.u64[1] = rt.u64[1];
  return r;
}
// Rearrangements of rt alone.
VX_INLINE GuestQuad PCPYH(const GuestQuad& rt) {
  return quad<U16x8>(__builtin_shuffle(lanes<U16x8>(rt), U16x8{0, 0, 0, 0, 4, 4, 4, 4}));
}
VX_INLINE GuestQuad PEXEW(const GuestQuad& rt) { return quad<U32x4>(__builtin_shuffle(lanes<U32x4>(rt), U32x4{2, 1, 0, 3})); }
VX_INLINE GuestQuad PEXCW(const GuestQuad& rt) { return quad<U32x4>(__builtin_shuffle(lanes<U32x4>(rt), U32x4{0, 2, 1, 3})); }
VX_INLINE GuestQuad PROT3W(const GuestQuad& rt) { return quad<U32x4>(__builtin_shuffle(lanes<U32x4>(rt), U32x4{1, 2, 0, 3})); }
VX_INLINE GuestQuad PEXEH(const GuestQuad& rt) {
  return quad<U16x8>(__builtin_shuffle(lanes<U16x8>(rt), U16x8{2, 1, 0, 3, 6, 5, 4, 7}));
}
VX_INLINE GuestQuad PEXCH(const GuestQuad& rt) {
  return quad<U16x8>(__builtin_shuffle(lanes<U16x8>(rt), U16x8{0, 2, 1, 3, 4, 6, 5, 7}));
}
VX_INLINE GuestQuad PREVH(const GuestQuad& rt) {
  return quad<U16x8>(__builtin_shuffle(lanes<U16x8>(rt), U16x8{3, 2, 1, 0, 7, 6, 5, 4}));
}
// 1-5-5-5 colours to 8-8-8-8 and back, per word.
VX_INLINE GuestQuad PEXT5(const GuestQuad& rt) {
  GuestQuad r;
  for (int i = 0; i < 4; ++i) {
    const uint32_t w = rt.u32[i];
    r.u32[i] = ((w & 0x1F) << 3) | (((w >> 5) & 0x1F) << 11) | (((w >> 10) & 0x1F) << 19) | (((w >> 15) & 1) << 31);
  }
  return r;
}
VX_INLINE GuestQuad PPAC5(const GuestQuad& rt) {
  GuestQuad r;
  for (int i = 0; i < 4; ++i) {
    const uint32_t w = rt.u32[i];
    r.u32[i] = ((w >> 3) & 0x1F) | (((w >> 11) & 0x1F) << 5) | (((w >> 19) & 0x1F) << 10) | (((w >> 31) & 1) << 15);
  }
  return r;
}
// PLZCW: for words 0 and 1 of rs, the number of leading bits equal to the
// sign bit, minus one. Only the low doubleword of rd is written.
VX_INLINE uint64_t PLZCW(const GuestQuad& rs) {
  uint32_t out[2];
  for (int i = 0; i < 2; ++i) {
    const uint32_t w = rs.u32[i];
    const uint32_t x = (w & 0x8000'0000u) ? ~w : w;
    out[i] = (x == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(x))) - 1u;
  }
  return (static_cast<uint64_t>(out[1]) << 32) | out[0];
}
// QFSRV: the funnel shift of rs:rt by SA bits.
VX_INLINE GuestQuad QFSRV(const GuestQuad& rs, const GuestQuad& rt, uint32_t sa) {
  return qfsrvFunnelShift(rs, rt, sa & 0x7F);
}

// --- HI/LO as 128-bit registers ----------------------------------------------
VX_INLINE GuestQuad hiQuad(const R5900Context* ctx) {
  GuestQuad q;
  q.u64[0] = ctx->hi;
  q.u64[1] = ctx->hi1;
  return q;
}
VX_INLINE GuestQuad loQuad(const R5900Context* ctx) {
  GuestQuad q;
  q.u64[0] = ctx->lo;
  q.u64[1] = ctx->lo1;
  return q;
}
VX_INLINE void setHiLo(R5900Context* ctx, const GuestQuad& hiq, const GuestQuad& loq) {
  ctx->hi = hiq.u64[0];
  ctx->hi1 = hiq.u64[1];
  ctx->lo = loq.u64[0];
  ctx->lo1 = loq.u64[1];
}
VX_INLINE GuestQuad PMFHI(const R5900Context* ctx) { return hiQuad(ctx); }
VX_INLINE GuestQuad PMFLO(const R5900Context* ctx) { return loQuad(ctx); }
VX_INLINE void PMTHI(R5900Context* ctx, const GuestQuad& rs) {
  ctx->hi = rs.u64[0];
  ctx->hi1 = rs.u64[1];
}
VX_INLINE void PMTLO(R5900Context* ctx, const GuestQuad& rs) {
  ctx->lo = rs.u64[0];
  ctx->lo1 = rs.u64[1];
}
VX_INLINE GuestQuad PMFHL_LW(const R5900Context* ctx) {
  const GuestQuad h = hiQuad(ctx), l = loQuad(ctx);
  GuestQuad r;
  r.u32[0] = l.u32[0];
  r.u32[1] = h.u32[0];
  r.u32[2] = l.u32[2];
  r.u32[3] = h.u32[2];
  return r;
}
VX_INLINE GuestQuad PMFHL_UW(const R5900Context* ctx) {
  const GuestQuad h = hiQuad(ctx), l = loQuad(ctx);
  GuestQuad r;
  r.u32[0] = l.u32[1];
  r.u32[1] = h.u32[1];
  r.u32[2] = l.u32[3];
  r.u32[3] = h.u32[3];
  return r;
}
VX_INLINE GuestQuad PMFHL_SLW(const R5900Context* ctx) {
  const GuestQuad h = hiQuad(ctx), l = loQuad(ctx);
  GuestQuad r;
  for (int i = 0; i < 2; ++i) {
    const int64_t v = static_cast<int64_t>((static_cast<uint64_t>(h.u32[2 * i]) << 32) | l.u32[2 * i]);
    r.s64[i] = saturate<int32_t, int64_t>(v);
  }
  return r;
}
VX_INLINE GuestQuad PMFHL_LH(const R5900Context* ctx) {
  const GuestQuad h = hiQuad(ctx), l = loQuad(ctx);
  GuestQuad r;
  r.u16[0] = l.u16[0]; r.u16[1] = l.u16[2]; r.u16[2] = h.u16[0]; r.u16[3] = h.u16[2];
  r.u16[4] = l.u16[4]; r.u16[5] = l.u16[6]; r.u16[6] = h.u16[4]; r.u16[7] = h.u16[6];
  return r;
}
VX_INLINE GuestQuad PMFHL_SH(const R5900Context* ctx) {
  const GuestQuad h = hiQuad(ctx), l = loQuad(ctx);
  GuestQuad r;
  const int32_t words[8] = {l.s32[0], l.s32[1], h.s32[0], h.s32[1], l.s32[2], l.s32[3], h.s32[2], h.s32[3]};
  for (int i = 0; i < 8; ++i) r.s16[i] = saturate<int16_t, int32_t>(words[i]);
  return r;
}
VX_INLINE void PMTHL_LW(R5900Context* ctx, const GuestQuad& rs) {
  GuestQuad h = hiQuad(ctx), l = loQuad(ctx);
  l.u32[0] = rs.u32[0];
  h.u32[0] = rs.u32[1];
  l.u32[2] = rs.u32[2];
  h.u32[2] = rs.u32[3];
  setHiLo(ctx, h, l);
}

// Word multiplies of words 0 and 2: LO/HI doubleword i get the low and high
// words of product i (sign-extended), rd doubleword i the whole product.
template <bool Signed, int Accumulate>  // Accumulate: 0 none, 1 add, -1 subtract
VX_INLINE GuestQuad wordMultiply(R5900Context* ctx, const GuestQuad& rs, const GuestQuad& rt) {
  GuestQuad h = hiQuad(ctx), l = loQuad(ctx), r;
  for (int i = 0; i < 2; ++i) {
    const uint64_t product =
        Signed ? static_cast<uint64_t>(static_cast<int64_t>(rs.s32[2 * i]) * static_cast<int64_t>(rt.s32[2 * i]))
               : static_cast<uint64_t>(rs.u32[2 * i]) * static_cast<uint64_t>(rt.u32[2 * i]);
    const uint64_t acc = (static_cast<uint64_t>(h.u32[2 * i]) << 32) | l.u32[2 * i];
    const uint64_t v = Accumulate == 0 ? product : (Accumulate > 0 ? acc + product : acc - product);
    l.u64[i] = sext32(static_cast<uint32_t>(v));
    h.u64[i] = sext32(static_cast<uint32_t>(v >> 32));
    r.u64[i] = v;
  }
  setHiLo(ctx, h, l);
  return r;
}
VX_INLINE GuestQuad PMULTW(R5900Context* c, const GuestQuad& a, const GuestQuad& b) { return wordMultiply<true, 0>(c, a, b); }
VX_INLINE GuestQuad PMULTUW(R5900Context* c, const GuestQuad& a, const GuestQuad& b) { return wordMultiply<false, 0>(c, a, b); }
VX_INLINE GuestQuad PMADDW(R5900Context* c, const GuestQuad& a, const GuestQuad& b) { return wordMultiply<true, 1>(c, a, b); }
VX_INLINE GuestQuad PMADDUW(R5900Context* c, const GuestQuad& a, const GuestQuad& b) { return wordMultiply<false, 1>(c, a, b); }
VX_INLINE GuestQuad PMSUBW(R5900Context* c, const GuestQuad& a, const GuestQuad& b) { return wordMultiply<true, -1>(c, a, b); }

// Word divides of words 0 and 2 (zero divisors as DIV/DIVU).
template <bool Signed>
VX_INLINE void wordDivide(R5900Context* ctx, const GuestQuad& rs, const GuestQuad& rt) {
  GuestQuad h, l;
  for (int i = 0; i < 2; ++i) {
    const uint32_t n = rs.u32[2 * i], d = rt.u32[2 * i];
    uint32_t q, m;
    if (d == 0) {
      q = Signed ? (static_cast<int32_t>(n) < 0 ? 1u : 0xFFFF'FFFFu) : 0xFFFF'FFFFu;
      m = n;
    } else if (Signed && n == 0x8000'0000u && d == 0xFFFF'FFFFu) {
      q = n;
      m = 0;
    } else if (Signed) {
      q = static_cast<uint32_t>(static_cast<int32_t>(n) / static_cast<int32_t>(d));
      m = static_cast<uint32_t>(static_cast<int32_t>(n) % static_cast<int32_t>(d));
    } else {
      q = n / d;
      m = n % d;
    }
    l.u64[i] = sext32(q);
    h.u64[i] = sext32(m);
  }
  setHiLo(ctx, h, l);
}
VX_INLINE void PDIVW(R5900Context* c, const GuestQuad& a, const GuestQuad& b) { wordDivide<true>(c, a, b); }
VX_INLINE void PDIVUW(R5900Context* c, const GuestQuad& a, const GuestQuad& b) { wordDivide<false>(c, a, b); }
// PDIVBW: each word of rs by halfword 0 of rt; quotients in LO, remainders in HI.
VX_INLINE void PDIVBW(R5900Context* ctx, const GuestQuad& rs, const GuestQuad& rt) {
  GuestQuad h, l;
  const int32_t d = rt.s16[0];
  for (int i = 0; i < 4; ++i) {
    const int32_t n = rs.s32[i];
    if (d == 0) {
      l.s32[i] = n < 0 ? 1 : -1;
      h.s32[i] = n;
    } else if (n == INT32_MIN && d == -1) {
      l.s32[i] = INT32_MIN;
      h.s32[i] = 0;
    } else {
      l.s32[i] = n / d;
      h.s32[i] = n % d;
    }
  }
  setHiLo(ctx, h, l);
}

// Halfword multiplies: products p0..p7 of the signed halfwords.
template <int Kind>  // 0 PMULTH, 1 PMADDH, -1 PMSUBH, 2 PHMADH, -2 PHMSBH
VX_INLINE GuestQuad halfMultiply(R5900Context* ctx, const GuestQuad& rs, const GuestQuad& rt) {
  int32_t p[8];
  for (int i = 0; i < 8; ++i) p[i] = static_cast<int32_t>(rs.s16[i]) * static_cast<int32_t>(rt.s16[i]);
  GuestQuad h = hiQuad(ctx), l = loQuad(ctx), r;
  auto add = [](int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); };
  auto sub = [](int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); };
  if (Kind == 0 || Kind == 1 || Kind == -1) {
    const int lo[4] = {0, 1, 4, 5}, hi[4] = {2, 3, 6, 7};
    for (int k = 0; k < 4; ++k) {
      l.s32[k] = Kind == 0 ? p[lo[k]] : (Kind > 0 ? add(l.s32[k], p[lo[k]]) : sub(l.s32[k], p[lo[k]]));
      h.s32[k] = Kind == 0 ? p[hi[k]] : (Kind > 0 ? add(h.s32[k], p[hi[k]]) : sub(h.s32[k], p[hi[k]]));
    }
    r.s32[0] = l.s32[0];
    r.s32[1] = h.s32[0];
    r.s32[2] = l.s32[2];
    r.s32[3] = h.s32[2];
  } else {
    // Each 64-bit half of HI/LO: the lane's result in its low word, the odd
    // halfword product in its high word (PHMSBH: its complement).
    for (int k = 0; k < 2; ++k) {
      const int b = 4 * k;
      l.s32[2 * k] = Kind > 0 ? add(p[b + 1], p[b]) : sub(p[b + 1], p[b]);
      h.s32[2 * k] = Kind > 0 ? add(p[b + 3], p[b + 2]) : sub(p[b + 3], p[b + 2]);
      l.s32[2 * k + 1] = Kind > 0 ? p[b + 1] : ~p[b + 1];
      h.s32[2 * k + 1] = Kind > 0 ? p[b + 3] : ~p[b + 3];
    }
    r.s32[0] = l.s32[0];
    r.s32[1] = h.s32[0];
    r.s32[2] = l.s32[2];
    r.s32[3] = h.s32[2];
  }
  setHiLo(ctx, h, l);
  return r;
}
VX_INLINE GuestQuad PMULTH(R5900Context* c, const GuestQuad& a, const GuestQuad& b) { return halfMultiply<0>(c, a, b); }
VX_INLINE GuestQuad PMADDH(R5900Context* c, const GuestQuad& a, const GuestQuad& b) { return halfMultiply<1>(c, a, b); }
VX_INLINE GuestQuad PMSUBH(R5900Context* c, const GuestQuad& a, const GuestQuad& b) { return halfMultiply<-1>(c, a, b); }
VX_INLINE GuestQuad PHMADH(R5900Context* c, const GuestQuad& a, const GuestQuad& b) { return halfMultiply<2>(c, a, b); }
VX_INLINE GuestQuad PHMSBH(R5900Context* c, const GuestQuad& a, const GuestQuad& b) { return halfMultiply<-2>(c, a, b); }

}  // namespace mmi

// ---------------------------------------------------------------------------
// FPU (single precision, values as raw bits in the context)
// ---------------------------------------------------------------------------

inline constexpr uint32_t kExponentMask = 0x7F80'0000;
inline constexpr uint32_t kSignBit = 0x8000'0000;
inline constexpr uint32_t kFloatMax = 0x7F7F'FFFF;
inline constexpr uint32_t kFcrCondition = 0x0080'0000;
inline constexpr uint32_t kFcrDivideByZero = 0x0010'0000;

// Generated code names them vx::asFloat and vx::asBits.
using ::asBits;
using ::asFloat;
// An infinite or NaN result becomes FLT_MAX with its sign.
VX_INLINE uint32_t clampFinite(uint32_t bits) {
  return (bits & kExponentMask) == kExponentMask ? ((bits & kSignBit) | kFloatMax) : bits;
}

VX_INLINE uint32_t fpuDiv(uint32_t fs, uint32_t ft, uint32_t& fcr31) {
  const uint32_t sign = (fs ^ ft) & kSignBit;
  if ((ft & kExponentMask) == 0) {
    fcr31 |= kFcrDivideByZero;
    return sign | kFloatMax;
  }
  if ((fs & kExponentMask) == 0) return sign;
  return clampFinite(asBits(asFloat(fs) / asFloat(ft)));
}
VX_INLINE uint32_t fpuSqrt(uint32_t ft) {
  if ((ft & kExponentMask) == 0) return ft & kSignBit;
  return asBits(std::sqrt(asFloat(ft & ~kSignBit)));
}
VX_INLINE uint32_t fpuRsqrt(uint32_t fs, uint32_t ft) {
  if ((ft & kExponentMask) == 0) return ((fs ^ ft) & kSignBit) | kFloatMax;
  if ((fs & kExponentMask) == 0) return fs & kSignBit;
  return clampFinite(asBits(asFloat(fs) / std::sqrt(asFloat(ft & ~kSignBit))));
}
// CVT.W.S: truncation; magnitudes from 2^31 up, infinities and NaNs saturate by sign.
VX_INLINE uint32_t fpuCvtWS(uint32_t fs) {
  if ((fs & kExponentMask) > 0x4E80'0000u) return (fs & kSignBit) ? 0x8000'0000u : 0x7FFF'FFFFu;
  // Below 2^31 in magnitude: the host conversion truncates exactly.
  return static_cast<uint32_t>(static_cast<int32_t>(asFloat(fs)));
}
VX_INLINE uint32_t fpuCvtSW(uint32_t fs) { return asBits(static_cast<float>(static_cast<int32_t>(fs))); }
// MAX.S/MIN.S compare the bit patterns as sign-magnitude numbers, as the
// console does: for ordered values that is the ordered comparison, -0 lies
// below +0, and exponent-255 patterns are ordinary numbers above the finite.
VX_INLINE int64_t signMagnitude(uint32_t bits) {
  const int64_t magnitude = bits & ~kSignBit;
  return (bits & kSignBit) ? -magnitude - 1 : magnitude;
}
VX_INLINE uint32_t fpuMax(uint32_t fs, uint32_t ft) { return signMagnitude(fs) >= signMagnitude(ft) ? fs : ft; }
VX_INLINE uint32_t fpuMin(uint32_t fs, uint32_t ft) { return signMagnitude(fs) <= signMagnitude(ft) ? fs : ft; }

// The accumulator forms ADDA.S, SUBA.S, MSUB.S and MSUBA.S as the console
// computes them: exponent-255 patterns are ordinary numbers (no infinity or
// NaN), denormals count as zero, a result is truncated toward zero, and one
// beyond the largest magnitude clamps to 0x7FFFFFFF with its sign (one below
// the smallest is a zero). The adder aligns the smaller operand to the larger
// one's last place and drops what falls below it.
struct ConsoleFloat {
  uint32_t sign;      // 0 or kSignBit
  int32_t exponent;   // 1..255 (0: the value is zero)
  uint64_t mantissa;  // with the leading 1 at bit 23
};
VX_INLINE ConsoleFloat consoleUnpack(uint32_t bits) {
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF);
  if (exponent == 0) return {bits & kSignBit, 0, 0};
  return {bits & kSignBit, exponent, (bits & 0x7F'FFFFu) | 0x80'0000u};
}
// A mantissa with its leading 1 at bit 23 or above, truncated to 24 bits.
VX_INLINE uint32_t consolePack(uint32_t sign, int32_t exponent, uint64_t mantissa) {
  if (mantissa == 0) return sign;
  while (mantissa >= (uint64_t{1} << 24)) {
    mantissa >>= 1;
    ++exponent;
  }
  if (exponent > 255) return sign | 0x7FFF'FFFFu;
  if (exponent < 1) return sign;
  return sign | (static_cast<uint32_t>(exponent) << 23) | (static_cast<uint32_t>(mantissa) & 0x7F'FFFFu);
}
VX_INLINE uint32_t consoleAdd(uint32_t a, uint32_t b) {
  ConsoleFloat x = consoleUnpack(a), y = consoleUnpack(b);
  if (y.exponent == 0) return x.exponent == 0 ? (x.sign & y.sign) : a;
  if (x.exponent == 0) return b;
  if (x.exponent < y.exponent || (x.exponent == y.exponent && x.mantissa < y.mantissa)) std::swap(x, y);
  const int32_t shift = x.exponent - y.exponent;
  const uint64_t aligned = shift > 24 ? 0 : y.mantissa >> shift;
  if (x.sign == y.sign) return consolePack(x.sign, x.exponent, x.mantissa + aligned);
  uint64_t difference = x.mantissa - aligned;
  if (difference == 0) return 0;
  int32_t exponent = x.exponent;
  while (difference < (uint64_t{1} << 23)) {
    difference <<= 1;
    --exponent;
  }
  return consolePack(x.sign, exponent, difference);
}
VX_INLINE uint32_t consoleSub(uint32_t a, uint32_t b) { return consoleAdd(a, b ^ kSignBit); }
// The console's significand multiplier, as far as MSUB.S and MSUBA.S show it.
// It is a radix-4 Booth array: the multiplier's (ft's) 23 fraction bits are
// recoded into twelve digits -2..+2 (digit i from fraction bits 2i+1, 2i,
// 2i-1), each selecting 0, +-1 or +-2 times the multiplicand (fs's 24-bit
// significand) at weight 4^i, and the hidden bit adds the multiplicand at
// 2^23. A negative digit's row is the one's complement of its multiple, and
// the +1 that would make it the two's complement is never added, so each
// negative digit leaves the sum 4^i below the exact product. A digit is
// negative where fraction bit 2i+1 is set and bits 2i and 2i-1 are not both
// set; the shortfall is those digits' weights, at most 0x155555, always below
// the 2^23 the result is cut to. So the sum is truncated to 24 bits after
// normalisation like the exact product and comes out exact or one unit low
// in the last place: one low when the exact product's bits below the cut are
// fewer than the shortfall. A multiplier with fraction 0 (a power of two) has
// no negative digit and gives exact products; 1.0 x 0x7FFFFFFF (a shortfall
// of 1, digit 0 alone) gives 0x7FFFFFFE where the truncated exact product is
// 0x7FFFFFFF, as recorded on the console. What is known: that case and the
// products that overflow or meet a zero. Which operand is recoded follows
// from it (recoding fs = 1.0 would give the exact product); that only
// negative digits err, not also the "-0" rows of bits 111, is the smallest
// deviation that explains it.
VX_INLINE uint64_t consoleSignificandProduct(uint64_t multiplicand, uint64_t multiplier) {
  const uint64_t window = (multiplier & 0x7F'FFFFu) << 1;  // bit k + 1: fraction bit k
  const uint64_t negativeDigits = (window >> 2) & ~((window >> 1) & window) & 0x55'5555u;
  return multiplicand * multiplier - negativeDigits;  // bit 2i of the mask weighs 4^i
}
// fs x ft through the console's multiplier: the sign, the exponent before
// normalising and the 48-bit significand product (its leading 1 at bit 46
// or 47); the exponent is 0 when either operand is zero.
struct ConsoleProduct {
  uint32_t sign;
  int32_t exponent;
  uint64_t significand;
};
VX_INLINE ConsoleProduct consoleProduct(uint32_t fs, uint32_t ft) {
  const ConsoleFloat x = consoleUnpack(fs), y = consoleUnpack(ft);
  const uint32_t sign = x.sign ^ y.sign;
  if (x.exponent == 0 || y.exponent == 0) return {sign, 0, 0};
  return {sign, x.exponent + y.exponent - 127, consoleSignificandProduct(x.mantissa, y.mantissa)};
}
// The product cut to 24 bits like the adder.
VX_INLINE uint32_t consolePackProduct(const ConsoleProduct& p) {
  return p.significand == 0 ? p.sign : consolePack(p.sign, p.exponent, p.significand >> 23);
}
VX_INLINE uint32_t consoleMul(uint32_t fs, uint32_t ft) { return consolePackProduct(consoleProduct(fs, ft)); }
// MSUB.S and MSUBA.S: ACC - fs x ft, the product from the console's
// multiplier and the difference from its adder. A product that overflows
// (beyond the largest magnitude, which consoleMul clamps it to) outweighs any
// ACC: the console gives the largest magnitude with the sign of ACC -
// product, never a difference of two clamped values (recorded for ACC of
// either sign, exponent-255 operands included).
VX_INLINE uint32_t fpuMsub(float acc, uint32_t fs, uint32_t ft) {
  const ConsoleProduct product = consoleProduct(fs, ft);
  const bool carry = (product.significand >> 47) != 0;
  if (product.significand != 0 && product.exponent + (carry ? 1 : 0) > 255)
    return (product.sign ^ kSignBit) | 0x7FFF'FFFFu;
  return consoleSub(asBits(acc), consolePackProduct(product));
}
VX_INLINE uint32_t fpuCondition(uint32_t fcr31, bool condition) {
  return condition ? (fcr31 | kFcrCondition) : (fcr31 & ~kFcrCondition);
}
// The FPU control registers as CFC1 reads them: $0-$15 the implementation
// and revision word (FCR0), $16-$31 FCR31, which always reads with bits 0
// and 24 set. CTC1 to $31 keeps only the writable bits: the condition, the
// cause bits 14-17 and the sticky flags 3-6.
inline constexpr uint32_t kFcr0 = 0x2E30;
inline constexpr uint32_t kFcr31AlwaysSet = 0x0100'0001;
inline constexpr uint32_t kFcr31Writable = 0x0083'C078;
VX_INLINE uint32_t fpuControlRead(uint32_t reg, uint32_t fcr31) { return reg < 16 ? kFcr0 : fcr31 | kFcr31AlwaysSet; }

// ---------------------------------------------------------------------------
// VU0 macro mode: four single-precision lanes, a destination mask
// (x = bit 3 .. w = bit 0 of the instruction's dest field).
// ---------------------------------------------------------------------------

VX_INLINE F32x4 vfLanes(const GuestQuad& q) { return lanes<F32x4>(q); }
VX_INLINE F32x4 broadcast(const GuestQuad& q, unsigned lane) {
  const float f = q.f32[lane & 3];
  return F32x4{f, f, f, f};
}
VX_INLINE F32x4 splat(float f) { return F32x4{f, f, f, f}; }
// Lane i of the result is `fresh` when mask selects it, else `old`.
VX_INLINE GuestQuad blend(const GuestQuad& old, F32x4 fresh, unsigned dest) {
  GuestQuad r = old;
  const GuestQuad n = quad(fresh);
  if (dest & 8) r.u32[0] = n.u32[0];
  if (dest & 4) r.u32[1] = n.u32[1];
  if (dest & 2) r.u32[2] = n.u32[2];
  if (dest & 1) r.u32[3] = n.u32[3];
  return r;
}
VX_INLINE GuestQuad blendQuad(const GuestQuad& old, const GuestQuad& n, unsigned dest) {
  GuestQuad r = old;
  if (dest & 8) r.u32[0] = n.u32[0];
  if (dest & 4) r.u32[1] = n.u32[1];
  if (dest & 2) r.u32[2] = n.u32[2];
  if (dest & 1) r.u32[3] = n.u32[3];
  return r;
}
VX_INLINE F32x4 accLanes(const R5900Context* ctx) {
  F32x4 v;
  std::memcpy(&v, ctx->vuAcc, 16);
  return v;
}
VX_INLINE void setAcc(R5900Context* ctx, F32x4 fresh, unsigned dest) {
  for (unsigned i = 0; i < 4; ++i)
    if (dest & (8u >> i)) ctx->vuAcc[i] = fresh[i];
}
VX_INLINE F32x4 vuMax(F32x4 a, F32x4 b) { return a > b ? a : b; }
VX_INLINE F32x4 vuMin(F32x4 a, F32x4 b) { return a < b ? a : b; }
VX_INLINE F32x4 vuAbs(F32x4 a) {
  U32x4 bits;
  std::memcpy(&bits, &a, 16);
  bits &= 0x7FFF'FFFFu;
  F32x4 r;
  std::memcpy(&r, &bits, 16);
  return r;
}
// (fs.y, fs.z, fs.x, fs.w) x (ft.z, ft.x, ft.y, ft.w): the VOPMULA/VOPMSUB product.
VX_INLINE F32x4 outerProduct(F32x4 fs, F32x4 ft) {
  const F32x4 a = {fs[1], fs[2], fs[0], fs[3]};
  const F32x4 b = {ft[2], ft[0], ft[1], ft[3]};
  return a * b;
}
VX_INLINE F32x4 vuItof(const GuestQuad& q, float scale) {
  return F32x4{static_cast<float>(q.s32[0]) * scale, static_cast<float>(q.s32[1]) * scale,
               static_cast<float>(q.s32[2]) * scale, static_cast<float>(q.s32[3]) * scale};
}
// VFTOIn: truncation after scaling; a NaN or out-of-range lane saturates by its
// sign (0x7FFFFFFF or 0x80000000), as the VU's float unit does, rather than
// leaking the host's "integer indefinite" value for large positive inputs.
VX_INLINE int32_t vuFtoiLane(float f) {
  if (f != f) return (asBits(f) & kSignBit) ? INT32_MIN : INT32_MAX;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}
VX_INLINE GuestQuad vuFtoi(const GuestQuad& q, float scale) {
  GuestQuad r;
  for (unsigned i = 0; i < 4; ++i) r.s32[i] = vuFtoiLane(q.f32[i] * scale);
  return r;
}
VX_INLINE float vuDiv(float fs, float ft) {
  const uint32_t s = asBits(fs), t = asBits(ft);
  if ((t & kExponentMask) == 0) return asFloat(((s ^ t) & kSignBit) | kFloatMax);
  if ((s & kExponentMask) == 0) return 0.0f;
  return asFloat(clampFinite(asBits(fs / ft)));
}
VX_INLINE float vuRsqrt(float fs, float ft) {
  const uint32_t s = asBits(fs), t = asBits(ft);
  if ((t & kExponentMask) == 0) return asFloat(((s ^ t) & kSignBit) | ((s & kExponentMask) ? kFloatMax : 0u));
  if ((s & kExponentMask) == 0) return 0.0f;
  return asFloat(clampFinite(asBits(fs / std::sqrt(asFloat(t & ~kSignBit)))));
}
VX_INLINE float vuSqrt(float ft) {
  const uint32_t t = asBits(ft);
  if ((t & kExponentMask) == 0) return 0.0f;
  return std::sqrt(asFloat(t & ~kSignBit));
}

// ---------------------------------------------------------------------------
// Checkpoints and exits
// ---------------------------------------------------------------------------

// Takes a checkpoint's cost from the inline credit; true when the kernel must
// be asked (see guestCheckpointCredit). Translated functions keep the credit
// in a local, like the guest registers, and write it back with them before
// runtime calls: a loop then carries no dependency through memory. (Generated
// code uses the form below on the credit less one.)
VX_INLINE bool spendCheckpointCycles(int32_t& credit, int32_t cost) {
  credit -= cost;
  return VX_UNLIKELY(credit <= 0);
}
// The same test on the credit held less one (the form translated functions
// keep: local = guestCheckpointCredit - 1, written back as local + 1). Spent
// to zero or below is then simply negative, which the host tests on the sign
// flag of the subtraction itself (sub + js: one fused operation per loop
// back-edge instead of sub, test and jle).
VX_INLINE bool spendLoopCycles(int32_t& creditLessOne, int32_t cost) {
  creditLessOne -= cost;
  return VX_UNLIKELY(creditLessOne < 0);
}
// The write-back and reload of that local. The empty asm makes the value
// opaque to the compiler, which would otherwise compute the write-back from
// the credit before the back-edge's subtraction (old - 31 instead of new + 1)
// and so keep both values alive around every loop (two register copies per
// back-edge). It emits no instruction.
VX_INLINE void storeCheckpointCredit(int32_t creditLessOne) {
  __asm__("" : "+r"(creditLessOne));
  guestCheckpointCredit = creditLessOne + 1;
}
VX_INLINE int32_t loadCheckpointCredit() { return guestCheckpointCredit - 1; }

// Keeps the nesting of direct J calls (see guestDirectJumpDepth); the
// destructor also runs when EeDispatcherTransfer unwinds through the call.
struct DirectJumpScope {
  DirectJumpScope() { ++guestDirectJumpDepth; }
  ~DirectJumpScope() { --guestDirectJumpDepth; }
  DirectJumpScope(const DirectJumpScope&) = delete;
  DirectJumpScope& operator=(const DirectJumpScope&) = delete;
};
VX_INLINE bool directJumpAllowed() { return guestDirectJumpDepth < kMaxGuestDirectJumpDepth; }
// The function a J to a named function's first address calls: the table's
// entry (the replaced-function wrapper when the name was bound to a host
// handler), else the translated function itself.
VX_INLINE GuestFunction jumpTarget(uint32_t address, GuestFunction translated) {
  const uint32_t index = guestFunctionTable.indexOf(address);
  const GuestFunction entry = index < guestFunctionTable.entryCount ? guestFunctionTable.entries[index] : nullptr;
  return entry ? entry : translated;
}

// COP0 register numbers of the hardware mapped to R5900Context::cop0 slots.
inline constexpr int kCop0SlotOfRegister[32] = {
    kCop0Index, kCop0Random, kCop0EntryLo0, kCop0EntryLo1, kCop0Context, kCop0PageMask, kCop0Wired, -1,
    kCop0BadVAddr, kCop0Count, kCop0EntryHi, kCop0Compare, kCop0Status, kCop0Cause, kCop0Epc, kCop0PRId,
    kCop0Config, -1, -1, -1, -1, -1, -1, kCop0BadPAddr,
    kCop0Debug, kCop0Perf, -1, -1, kCop0TagLo, kCop0TagHi, kCop0ErrorEpc, -1};

// ERET: to ErrorEPC clearing ERL when ERL is set, else to EPC clearing EXL.
VX_INLINE void exceptionReturn(PS2Runtime* runtime, R5900Context* ctx) {
  uint32_t& status = ctx->cop0[kCop0Status];
  if (status & 0x4u) {
    ctx->pc = ctx->cop0[kCop0ErrorEpc];
    status &= ~0x4u;
  } else {
    ctx->pc = ctx->cop0[kCop0Epc];
    status &= ~0x2u;
  }
  (void)eretClearWord(runtime, ctx);
}

}  // namespace velk::translated
