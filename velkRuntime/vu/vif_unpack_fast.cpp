// UNPACK's per-format routines for the 32-, 16- and 8-bit formats whose write
// cycle never fills (CL >= WL). They write one whole quadword per vector and
// stop at the first vector that starts less than 16 bytes before the end of
// the stream, so that every load of 16, 8 or 4 bytes stays inside it (and a
// V3 vector always finds the element after it for its w); the generic path
// (vif_unpack.cpp) finishes the rest with the cycle position they leave.
//
// | index | format | stream bytes | bytes loaded | lanes from elements |
// |-------|--------|--------------|--------------|---------------------|
// | 0     | S-32   | 4            | 16           | e0 e0 e0 e0         |
// | 1     | V2-32  | 8            | 16           | e0 e1 e0 e1         |
// | 2     | V3-32  | 12           | 16           | e0 e1 e2 e3         |
// | 3     | V4-32  | 16           | 16           | e0 e1 e2 e3         |
// | 4     | S-16   | 2            | 8            | e0 e0 e0 e0         |
// | 5     | V2-16  | 4            | 8            | e0 e1 e0 e1         |
// | 6     | V3-16  | 6            | 8            | e0 e1 e2 e3         |
// | 7     | V4-16  | 8            | 8            | e0 e1 e2 e3         |
// | 8     | S-8    | 1            | 4            | e0 e0 e0 e0         |
// | 9     | V2-8   | 2            | 4            | e0 e1 e0 e1         |
// | 10    | V3-8   | 3            | 4            | e0 e1 e2 e3         |
// | 11    | V4-8   | 4            | 4            | e0 e1 e2 e3         |

#include "vif_unpack.h"

#include <cstring>

namespace {

template <uint32_t Vl, uint32_t Vn, bool Unsigned>
inline __m128i loadVector(const uint8_t* p) {
  __m128i x;
  if constexpr (Vl == 0) {
    x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else if constexpr (Vl == 1) {
    x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    x = Unsigned ? _mm_unpacklo_epi16(x, _mm_setzero_si128()) : _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
  } else {
    int32_t word;
    std::memcpy(&word, p, 4);
    x = _mm_cvtsi32_si128(word);
    if constexpr (Unsigned) {
      x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(x, _mm_setzero_si128()), _mm_setzero_si128());
    } else {
      x = _mm_unpacklo_epi8(x, x);
      x = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 24);
    }
  }
  if constexpr (Vn == 0) return _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 0, 0, 0));
  if constexpr (Vn == 1) return _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 1, 0));
  return x;
}

inline void storeQuad(uint8_t* memory, uint32_t quadword, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(memory + 16 * (quadword & 0x3FF)), value);
}
inline __m128i loadQuad(const uint8_t* memory, uint32_t quadword) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(memory + 16 * (quadword & 0x3FF)));
}

// Vectors whose first byte lies at least 16 bytes before the end, at most NUM.
uint32_t vectorsInReach(const VifUnpackRoutineArgs& a) {
  const size_t left = static_cast<size_t>(a.end - a.data);
  if (left < 16) return 0;
  const size_t reach = (left - 16) / a.vectorBytes + 1;
  return reach < a.num ? static_cast<uint32_t>(reach) : a.num;
}

inline void advance(VifCyclePosition& cycle, uint32_t wl) {
  if (++cycle.c == wl) {
    cycle.c = 0;
    ++cycle.b;
  }
}

inline uint32_t perVectorTarget(const VifUnpackRoutineArgs& a) {
  return a.base + static_cast<uint32_t>(a.cycle->b) * a.cl + a.cycle->c;
}

template <uint32_t Vl, uint32_t Vn, bool Unsigned>
uint32_t plainRoutine(VifUnpackRoutineArgs& a) {
  const uint32_t n = vectorsInReach(a);
  VifCyclePosition& cycle = *a.cycle;
  if (!a.forcePerVector && cycle.c + 1 == a.wl && (a.wl == 1 || a.cl == a.wl)) {
    uint32_t target = a.base + a.cl * static_cast<uint32_t>(cycle.b + 1);
    const uint32_t step = a.wl == 1 ? a.cl : 1;
    const uint8_t* p = a.data;
    for (uint32_t i = 0; i < n; ++i, p += a.vectorBytes, target += step)
      storeQuad(a.memory, target, loadVector<Vl, Vn, Unsigned>(p));
    if (n) {
      if (a.wl == 1) {
        cycle.b += static_cast<int32_t>(n);
      } else {
        cycle.b += static_cast<int32_t>((n - 1) / a.wl + 1);
        cycle.c = (n - 1) % a.wl;
      }
    }
    return n;
  }
  const uint8_t* p = a.data;
  for (uint32_t i = 0; i < n; ++i, p += a.vectorBytes) {
    advance(cycle, a.wl);
    storeQuad(a.memory, perVectorTarget(a), loadVector<Vl, Vn, Unsigned>(p));
  }
  return n;
}

template <uint32_t Vl, uint32_t Vn, bool Unsigned>
uint32_t maskedRoutine(VifUnpackRoutineArgs& a) {
  const uint32_t n = vectorsInReach(a);
  const VifMaskTables& t = *a.tables;
  VifCyclePosition& cycle = *a.cycle;
  __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.row));
  if (!a.forcePerVector && cycle.c + 1 == a.wl && a.wl == 1 && a.mode == 0) {
    // Every vector of this cycle uses mask row 0; the row registers stay.
    const __m128i fixed = _mm_or_si128(_mm_and_si128(t.columnBroadcast[0], t.column[0]), _mm_and_si128(row, t.row[0]));
    uint32_t target = a.base + a.cl * static_cast<uint32_t>(cycle.b + 1);
    const uint8_t* p = a.data;
    for (uint32_t i = 0; i < n; ++i, p += a.vectorBytes, target += a.cl) {
      const __m128i v = loadVector<Vl, Vn, Unsigned>(p);
      const __m128i old = loadQuad(a.memory, target);
      storeQuad(a.memory, target, _mm_or_si128(_mm_or_si128(fixed, _mm_and_si128(v, t.data[0])), _mm_and_si128(old, t.keep[0])));
    }
    cycle.b += static_cast<int32_t>(n);
    return n;
  }
  const bool add = a.mode == 1 || a.mode == 2;
  const uint8_t* p = a.data;
  for (uint32_t i = 0; i < n; ++i, p += a.vectorBytes) {
    advance(cycle, a.wl);
    const uint32_t r = cycle.c < 3 ? cycle.c : 3;
    const uint32_t target = perVectorTarget(a);
    __m128i v = loadVector<Vl, Vn, Unsigned>(p);
    if (add) v = _mm_add_epi32(v, row);
    const __m128i old = loadQuad(a.memory, target);
    const __m128i value = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(v, t.data[r]), _mm_and_si128(row, t.row[r])),
        _mm_or_si128(_mm_and_si128(t.columnBroadcast[r], t.column[r]), _mm_and_si128(old, t.keep[r])));
    storeQuad(a.memory, target, value);
    if (a.mode == 2) row = _mm_or_si128(_mm_and_si128(v, t.data[r]), _mm_andnot_si128(t.data[r], row));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(a.row), row);
  return n;
}

using Routine = uint32_t (*)(VifUnpackRoutineArgs&);

template <uint32_t Vl, uint32_t Vn, bool Unsigned>
struct Plain {
  static uint32_t run(VifUnpackRoutineArgs& a) { return plainRoutine<Vl, Vn, Unsigned>(a); }
};
template <uint32_t Vl, uint32_t Vn, bool Unsigned>
struct Masked {
  static uint32_t run(VifUnpackRoutineArgs& a) { return maskedRoutine<Vl, Vn, Unsigned>(a); }
};

// The routines by format index (vn + 4 vl), signed then unsigned elements.
template <template <uint32_t, uint32_t, bool> class Family>
constexpr Routine kFamily[2][12] = {
    {Family<0, 0, false>::run, Family<0, 1, false>::run, Family<0, 2, false>::run, Family<0, 3, false>::run,
     Family<1, 0, false>::run, Family<1, 1, false>::run, Family<1, 2, false>::run, Family<1, 3, false>::run,
     Family<2, 0, false>::run, Family<2, 1, false>::run, Family<2, 2, false>::run, Family<2, 3, false>::run},
    {Family<0, 0, true>::run, Family<0, 1, true>::run, Family<0, 2, true>::run, Family<0, 3, true>::run,
     Family<1, 0, true>::run, Family<1, 1, true>::run, Family<1, 2, true>::run, Family<1, 3, true>::run,
     Family<2, 0, true>::run, Family<2, 1, true>::run, Family<2, 2, true>::run, Family<2, 3, true>::run},
};

template <template <uint32_t, uint32_t, bool> class Family>
uint32_t dispatch(VifUnpackRoutineArgs& a) {
  const uint32_t index = a.vn + 4 * a.vl;
  if (index >= 12) return 0;
  return kFamily<Family>[a.unsignedElements ? 1 : 0][index](a);
}

}  // namespace

uint32_t vif1UnpackPlain(VifUnpackRoutineArgs& args) { return dispatch<Plain>(args); }
uint32_t vif1UnpackMasked(VifUnpackRoutineArgs& args) { return dispatch<Masked>(args); }

uint32_t runVif1UnpackRoutine(const VifUnpackJob& job, const VifMaskTables& tables, uint8_t* memory, uint32_t* row,
                              VifCyclePosition& cycle, bool forcePerVector) {
  const VifUnpackShape& s = job.shape;
  cycle = VifCyclePosition{s.wl - 1, -1};
  VifUnpackRoutineArgs args;
  args.vl = s.vl;
  args.vn = s.vn;
  args.memory = memory;
  args.data = job.data;
  args.vectorBytes = s.vectorBytes;
  args.end = job.end;
  args.num = s.num;
  args.base = job.base;
  args.cl = s.cl;
  args.wl = s.wl;
  args.unsignedElements = s.unsignedElements;
  args.mode = job.mode;
  args.tables = &tables;
  args.row = row;
  args.cycle = &cycle;
  args.forcePerVector = forcePerVector;
  return (!s.masked && job.mode == 0) ? vif1UnpackPlain(args) : vif1UnpackMasked(args);
}
