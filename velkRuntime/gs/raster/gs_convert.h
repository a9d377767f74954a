#pragma once
// Float-to-integer conversions of the software rasteriser.
//
// Guest-written values (S, T, Q, vertex coordinates, interpolated attributes)
// can be Inf, NaN or far outside the 32-bit range. A plain static_cast of such
// a float is undefined behaviour in C++, and the x86 "integer indefinite"
// result (0x80000000) makes CLAMP of a huge positive coordinate read the left
// edge. Every conversion on the drawing path therefore goes through these
// helpers, shared by the samplers, the renderers and the reference paths so
// that all forms agree bit for bit:
//   - NaN gives 0;
//   - values at or beyond the target range saturate to its nearest end;
//   - everything else truncates toward zero.

#include <cstdint>

// std::fmin and std::fmax without their library calls (g++ keeps the calls
// where NaN is not ruled out): the smaller (larger) number, the other operand
// when one is NaN. Per-triangle bounds on the GS threads use them.
inline float gsMinNumber(float a, float b) { return a != a ? b : (b < a ? b : a); }
inline float gsMaxNumber(float a, float b) { return a != a ? b : (b > a ? b : a); }

inline int32_t gsFloatToInt32(float value) {
  if (!(value == value)) return 0;
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

inline int32_t gsDoubleToInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Depth values: unsigned 32 bits, negative and NaN give 0, 2^32 and above give
// 0xFFFFFFFF (a Z that rounds past 2^32 must not wrap to 0).
inline uint32_t gsDoubleToUint32(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 0xFFFF'FFFFu;
  return static_cast<uint32_t>(value);
}

// Floor as a 32-bit integer: truncate, then step down when the truncated value
// lies above the input. Saturated ends are not stepped past. The same value as
// gsFloatToInt32(floor(value)).
inline int32_t gsFloorToInt32(float value) {
  int32_t i = gsFloatToInt32(value);
  if (static_cast<float>(i) > value && i != INT32_MIN) i -= 1;
  return i;
}

// Ceiling as a 32-bit integer, the mirror of gsFloorToInt32; the same value
// as gsFloatToInt32(ceil(value)) without a library call.
inline int32_t gsCeilToInt32(float value) {
  int32_t i = gsFloatToInt32(value);
  if (static_cast<float>(i) < value && i != INT32_MAX) i += 1;
  return i;
}

// A colour channel: truncate toward zero, then limit to 0..255.
inline uint32_t gsFloatToChannel(float value) {
  int32_t i = gsFloatToInt32(value);
  if (i < 0) return 0;
  if (i > 255) return 255;
  return static_cast<uint32_t>(i);
}
