// UNPACK's generic path, which handles every format, mode, mask and write
// cycle, and the two entries that choose between it and the per-format
// routines. The rules are in vif_unpack.h.

#include "vif_unpack.h"

#include <velkRuntime/core/neighbour_services.h>

#include <algorithm>
#include <cstring>

// Turns an UNPACK word and the VIF registers into writes to VU data memory. Both entries build a
// job through makeJob, whose row pointer leads straight into the register block, so MODE 2 sums
// outlast the command. The generic loop decodes one vector at a time, merges it with row, column
// and old memory, and stores it. The merge exists twice, lane by lane and as one SSE expression,
// and both must give the same result. On VIF1 a per-format routine may write the first vectors;
// the loop then resumes at the vector and cycle position where it stopped.
VifUnpackShape vifUnpackShape(uint32_t code, uint32_t cycle) {
  VifUnpackShape s;
  const uint32_t cmd = (code >> 24) & 0x7F;
  const uint32_t immediate = code & 0xFFFF;
  s.vl = cmd & 3;
  s.vn = (cmd >> 2) & 3;
  s.masked = (cmd & 0x10) != 0;
  s.unsignedElements = (immediate & 0x4000) != 0;
  s.addTops = (immediate & 0x8000) != 0;
  s.address = immediate & 0x3FF;
  s.num = (code >> 16) & 0xFF;
  if (s.num == 0) s.num = 256;
  s.cl = cycle & 0xFF;
  s.wl = (cycle >> 8) & 0xFF;
  if (s.cl == 0) s.cl = 1;
  if (s.wl == 0) s.wl = 1;
  // While filling, just the first CL of every WL vectors read the stream: CL 1, WL 4, NUM 10 gives
  // 1 * 2 + min(1, 2) = 3 data vectors, namely vectors 0, 4 and 8.
  s.dataVectors = s.cl >= s.wl ? s.num : s.cl * (s.num / s.wl) + std::min(s.cl, s.num % s.wl);
  if (s.vl == 3) {
    s.vectorBytes = s.vn == 3 ? 2 : 2 * (s.vn + 1);
  } else {
    s.vectorBytes = (4u >> s.vl) * (s.vn + 1);
  }
  // Raised to a whole word: three V3 vectors of 8-bit elements hold 9 bytes, so 12 are consumed.
  s.dataBytes = (s.vectorBytes * s.dataVectors + 3) & ~3u;
  return s;
}

// Splits MASK into one select mask per source, so that buildExpression can merge with AND and OR
// instead of branches. In each lane exactly one of the four tables is all ones; two would mix
// sources, none would write 0. laneByLane selects a scalar build of the same tables.
void buildVifMaskTables(uint32_t mask, bool masked, const uint32_t* column, bool laneByLane, VifMaskTables& tables) {
  for (uint32_t r = 0; r < 4; ++r) {
    tables.columnBroadcast[r] = _mm_set1_epi32(static_cast<int32_t>(column[r]));
    if (!masked) {
      tables.data[r] = _mm_set1_epi32(-1);
      tables.row[r] = tables.column[r] = tables.keep[r] = _mm_setzero_si128();
      continue;
    }
    const uint32_t fields = (mask >> (8 * r)) & 0xFF;
    if (laneByLane) {
      alignas(16) uint32_t lanes[4][4];
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t f = (fields >> (2 * j)) & 3;
        for (uint32_t kind = 0; kind < 4; ++kind) lanes[kind][j] = f == kind ? ~0u : 0;
      }
      tables.data[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[0]));
      tables.row[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[1]));
      tables.column[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[2]));
      tables.keep[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[3]));
      continue;
    }
    // Lane j looks at bits 2j and 2j + 1 of the row's byte: all four at once.
    const __m128i field = _mm_and_si128(_mm_set1_epi32(static_cast<int32_t>(fields)), _mm_set_epi32(0xC0, 0x30, 0x0C, 0x03));
    // The fields are compared in place, unshifted, so each lane needs its own constants. Row byte
    // 0xE4 holds fields 0, 1, 2, 3 for lanes 0 to 3, seen here as 0x00, 0x04, 0x20 and 0xC0.
    tables.data[r] = _mm_cmpeq_epi32(field, _mm_setzero_si128());
    tables.row[r] = _mm_cmpeq_epi32(field, _mm_set_epi32(0x40, 0x10, 0x04, 0x01));
    tables.column[r] = _mm_cmpeq_epi32(field, _mm_set_epi32(0x80, 0x20, 0x08, 0x02));
    tables.keep[r] = _mm_cmpeq_epi32(field, _mm_set_epi32(0xC0, 0x30, 0x0C, 0x03));
  }
}

namespace {

// Element k of the vector at `offset`: 0 when it would end beyond `limit`.
uint32_t readElement(const uint8_t* data, size_t offset, size_t limit, uint32_t size, bool unsignedElements) {
  // Testing the offset first keeps limit - offset from wrapping when an element starts beyond the
  // end.
  if (offset > limit || limit - offset < size) return 0;
  const uint8_t* p = data + offset;
  switch (size) {
    case 4: {
      uint32_t value;
      std::memcpy(&value, p, 4);
      return value;
    }
    case 2: {
      uint16_t value;
      std::memcpy(&value, p, 2);
      return unsignedElements ? value : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value)));
    }
    default:
      return unsignedElements ? *p : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p)));
  }
}

// The four values of a data vector (not for the raw formats).
void decodeVector(const VifUnpackShape& s, const uint8_t* data, size_t offset, size_t limit, uint32_t v[4]) {
  if (s.v45()) {
    const uint32_t value = readElement(data, offset, limit, 2, true);
    // Each 5-bit field lands in bits 3 to 7 and the top bit becomes 0x80: 0xFFFF gives 0xF8, 0xF8,
    // 0xF8, 0x80.
    v[0] = (value & 0x1F) << 3;
    v[1] = ((value >> 5) & 0x1F) << 3;
    v[2] = ((value >> 10) & 0x1F) << 3;
    v[3] = (value & 0x8000) ? 0x80 : 0;
    return;
  }
  const uint32_t size = 4u >> s.vl;
  auto e = [&](uint32_t k) { return readElement(data, offset + k * size, limit, size, s.unsignedElements); };
  switch (s.vn) {
    case 0: v[0] = v[1] = v[2] = v[3] = e(0); break;
    case 1:
      // V2 repeats its pair: x, y becomes x, y, x, y.
      v[0] = v[2] = e(0);
      v[1] = v[3] = e(1);
      break;
    default:  // V3 takes its w from the element after the vector
      // For V4 the element at k = 3 is its own w. A V3 vector at the very end of the stream finds
      // nothing there and gets w = 0 from readElement.
      for (uint32_t k = 0; k < 4; ++k) v[k] = e(k);
      break;
  }
}

// Shared by both merges and by the plain shortcut in the generic loop, so they agree on when the
// row takes part.
bool addsRow(const VifUnpackShape& s, uint32_t mode) { return (mode == 1 || mode == 2) && !s.v45(); }

// The rule of the lane table, one lane at a time.
void buildLanes(const VifUnpackShape& s, uint32_t mode, uint32_t mask, bool fill, uint32_t r, const uint32_t v[4],
                const uint32_t row[4], const uint32_t* column, const uint32_t old[4], uint32_t out[4],
                uint32_t rowAfter[4]) {
  const bool add = addsRow(s, mode);
  // Lanes that store no sum must hand back their old row value, because the caller copies all four
  // to the registers.
  for (uint32_t j = 0; j < 4; ++j) rowAfter[j] = row[j];
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t f = s.masked ? (mask >> (8 * r + 2 * j)) & 3 : 0;
    switch (f) {
      case 0:
        // A fill write has no stream value: the row goes in unadded, and MODE 2 leaves R[j] as it
        // was.
        if (fill) {
          out[j] = row[j];
        } else {
          out[j] = v[j] + (add ? row[j] : 0);
          // MODE 2 accumulates: with R[j] = 10, stream values 1, 2, 3 write 11, 13, 16 and leave
          // 16 in R[j].
          if (mode == 2 && add) rowAfter[j] = out[j];
        }
        break;
      case 1: out[j] = row[j]; break;
      case 2: out[j] = column[r]; break;
      default: out[j] = old[j]; break;
    }
  }
}

// The same rule as one 128-bit expression over the mask tables.
void buildExpression(const VifUnpackShape& s, uint32_t mode, const VifMaskTables& t, bool fill, uint32_t r,
                     const uint32_t v[4], const uint32_t row[4], const uint8_t* oldBytes, uint32_t out[4],
                     uint32_t rowAfter[4]) {
  const __m128i rv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(oldBytes));
  // Column and kept lanes come out the same for data and fill writes. Kept lanes write the old
  // memory back, since the store covers the whole quadword.
  const __m128i fixed = _mm_or_si128(_mm_and_si128(t.columnBroadcast[r], t.column[r]), _mm_and_si128(old, t.keep[r]));
  __m128i value;
  __m128i newRow = rv;
  if (fill) {
    // In a fill write fields 0 and 1 both mean the row, hence the two tables joined.
    value = _mm_or_si128(_mm_and_si128(rv, _mm_or_si128(t.row[r], t.data[r])), fixed);
  } else {
    __m128i vv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    if (addsRow(s, mode)) vv = _mm_add_epi32(vv, rv);
    value = _mm_or_si128(_mm_or_si128(_mm_and_si128(vv, t.data[r]), _mm_and_si128(rv, t.row[r])), fixed);
    // vv already holds the sums. Taking them through the data table alone leaves R[j] untouched in
    // lanes whose field is 1, 2 or 3.
    if (mode == 2 && addsRow(s, mode))
      newRow = _mm_or_si128(_mm_and_si128(vv, t.data[r]), _mm_andnot_si128(t.data[r], rv));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rowAfter), newRow);
}

// A raw-format vector: with m clear and no addition its stream bytes replace
// the first bytes of the quadword; otherwise only row and column lanes change.
void writeRaw(const VifUnpackJob& job, bool fill, uint32_t r, size_t offset, size_t limit, uint8_t* target) {
  const VifUnpackShape& s = job.shape;
  if (!fill && !s.masked && (job.mode == 0 || job.mode == 3)) {
    // A vector cut by the end of the stream copies the bytes that are there: of 6 bytes with 4
    // left, 4 are written and the rest of the quadword stays.
    const size_t bytes = offset > limit ? 0 : std::min<size_t>(s.vectorBytes, limit - offset);
    std::memcpy(target, job.data + offset, bytes);
    return;
  }
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t f = s.masked ? (job.mask >> (8 * r + 2 * j)) & 3 : 0;
    uint32_t value;
    if (f == 2) {
      value = job.column[r];
    } else if (f == 1 || (f == 0 && fill)) {
      value = job.row[j];
    } else {
      // Reached by field 3 and by field 0 of a data write: with a mask, or with MODE 1 or 2, no
      // raw stream bytes are stored, and the row registers never change.
      continue;
    }
    std::memcpy(target + 4 * j, &value, 4);
  }
}

}  // namespace

// The cycle position arrives one step before the vector to write: from c = WL - 1, b = -1 the
// first step wraps to c = 0, b = 0. dataDone is separate from first because fill writes advance
// the vector index without using up stream data.
void vifUnpackGeneric(const VifUnpackJob& job, const VifMaskTables& tables, uint32_t first, uint32_t dataDone,
                      VifCyclePosition cycle, VifUnpackCheck* check) {
  const VifUnpackShape& s = job.shape;
  const int32_t experiment = abExperimentMode.load(std::memory_order_relaxed);
  const bool cycleFromIndex = experiment == 24;
  const bool oneLaneAtATime = experiment == 24 || check != nullptr;
  const bool plain = !s.masked && !addsRow(s, job.mode);
  const size_t limit = static_cast<size_t>(job.end - job.data);
  uint32_t d = dataDone;
  for (uint32_t i = first; i < s.num; ++i) {
    // The position computed from the index instead of stepped, ignoring the one passed in: with WL
    // 4, vector 6 gives c = 2, b = 1.
    if (cycleFromIndex) {
      cycle.c = i % s.wl;
      cycle.b = static_cast<int32_t>(i / s.wl);
    } else if (++cycle.c == s.wl) {
      cycle.c = 0;
      ++cycle.b;
    }
    const bool fill = s.cl < s.wl && cycle.c >= s.cl;
    // Skipping with CL 4, WL 2 sends vectors 0 to 4 to quadwords 0, 1, 4, 5, 8 after the base.
    // Filling leaves no gaps, so there the index is the distance.
    const uint32_t t = s.cl >= s.wl ? static_cast<uint32_t>(cycle.b) * s.cl + cycle.c : i;
    const uint32_t q = (job.base + t) & 0x3FF;
    // d must advance before the range check below: a dropped vector still uses up its stream
    // bytes, and later ones would otherwise read the wrong data.
    const size_t offset = fill ? 0 : static_cast<size_t>(d++) * s.vectorBytes;
    if (q >= job.quadwords) continue;  // past VU0's 256 quadwords
    uint8_t* target = job.memory + 16 * q;
    const uint32_t r = std::min<uint32_t>(cycle.c, 3);
    if (s.raw()) {
      writeRaw(job, fill, r, offset, limit, target);
      continue;
    }
    uint32_t v[4] = {0, 0, 0, 0};
    if (!fill) decodeVector(s, job.data, offset, limit, v);
    uint32_t out[4], rowAfter[4];
    if (oneLaneAtATime) {
      uint32_t old[4];
      std::memcpy(old, target, 16);
      buildLanes(s, job.mode, job.mask, fill, r, v, job.row, job.column, old, out, rowAfter);
      // This has to run before the two stores below, because the expression reads the old quadword
      // from target and the old row from job.row.
      if (check) {
        uint32_t expression[4], expressionRow[4];
        buildExpression(s, job.mode, tables, fill, r, v, job.row, target, expression, expressionRow);
        const bool plainData = !s.masked && job.mode == 0 && !fill;
        checkVif1UnpackVector(check, job, fill, plainData, cycle.c, out, rowAfter, v, expression, expressionRow);
      }
    } else if (plain && !fill) {
      // With no mask, addition or fill, neither old memory nor the row registers matter, so the
      // decoded vector is the result.
      std::memcpy(target, v, 16);
      continue;
    } else {
      buildExpression(s, job.mode, tables, fill, r, v, job.row, target, out, rowAfter);
    }
    std::memcpy(target, out, 16);
    // The next vector adds to the row this one leaves, so under MODE 2 the vectors must be handled
    // in order.
    std::memcpy(job.row, rowAfter, 16);
  }
}

namespace {

VifUnpackJob makeJob(PS2Memory& memory, uint32_t unit, uint32_t code, const uint8_t* data, const uint8_t* end) {
  VifRegisterBlock& regs = memory.vifRegisterBlock(unit);
  VifUnpackJob job;
  job.shape = vifUnpackShape(code, regs.words[kVifCycle]);
  job.data = data;
  job.end = end;
  job.base = job.shape.address;
  // The sum wraps within 1,024 quadwords: ADDR 0x3F0 plus TOPS 0x20 is 0x410, which becomes 0x010.
  if (job.shape.addTops) job.base = (job.base + regs.words[kVifTops]) & 0x3FF;
  job.mode = regs.words[kVifMode] & 3;
  job.mask = regs.words[kVifMask];
  job.memory = unit == 0 ? memory.vu0Data : memory.vu1Data;
  job.quadwords = (unit == 0 ? kVu0DataSize : kVu1DataSize) / 16;
  job.row = &regs.words[kVifR0];
  job.column = &regs.words[kVifC0];
  return job;
}

}  // namespace

void vif1Unpack(PS2Memory& memory, uint32_t code, const uint8_t* data, const uint8_t* end) {
  if (!memory.vu1Data) return;
  const VifUnpackJob job = makeJob(memory, 1, code, data, end);
  const VifUnpackShape& s = job.shape;
  countVif1UnpackFormat(s, job.mode);
  const int32_t experiment = abExperimentMode.load(std::memory_order_relaxed);
  const bool forcePerVector = experiment == 176;
  VifMaskTables tables;
  buildVifMaskTables(job.mask, s.masked, job.column, forcePerVector, tables);
  // The routines handle neither filling cycles nor vl 3; those commands go through the generic
  // path from vector 0.
  const bool routinesChosen = s.cl >= s.wl && s.vl != 3 && experiment != 24;
  VifCyclePosition cycle{s.wl - 1, -1};
  if (vif1UnpackVerifying()) {
    VifUnpackCheck* check = beginVif1UnpackCheck(job, tables, routinesChosen, forcePerVector);
    // The check must begin first, as it copies memory before this call changes it. Here the
    // generic path alone writes real memory, from vector 0 on.
    vifUnpackGeneric(job, tables, 0, 0, cycle, check);
    endVif1UnpackCheck(check, job);
    return;
  }
  // The routine may stop near the end of the stream, leaving its position in cycle. If it returns
  // 253 of 256, the generic path writes the last three.
  const uint32_t done = routinesChosen ? runVif1UnpackRoutine(job, tables, job.memory, job.row, cycle, forcePerVector) : 0;
  // Without filling every vector written is a data vector.
  if (done < s.num) vifUnpackGeneric(job, tables, done, done, cycle, nullptr);
}

// Takes the generic path from vector 0 on: the routines expect 1,024 quadwords of memory, while
// VU0 has 256.
void vif0Unpack(PS2Memory& memory, uint32_t code, const uint8_t* data, const uint8_t* end) {
  if (!memory.vu0Data) return;
  const VifUnpackJob job = makeJob(memory, 0, code, data, end);
  VifMaskTables tables;
  buildVifMaskTables(job.mask, job.shape.masked, job.column, false, tables);
  vifUnpackGeneric(job, tables, 0, 0, VifCyclePosition{job.shape.wl - 1, -1}, nullptr);
}
