#pragma once
// The band partition shared by every renderer.
//
// Rows are grouped into bands of 2^bandShift rows; a renderer call draws only
// the rows whose band number (y >> bandShift) modulo bandCount equals
// bandIndex. The calls for every index together draw every row exactly once.

#include <cassert>
#include <cstdint>

// A band count of 0 would divide by zero below; it is a caller bug, treated as
// one band (draw every row) when assertions are off.
inline uint32_t gsNormalBandCount(uint32_t bandCount) {
  assert(bandCount != 0 && "band count 0");
  return bandCount ? bandCount : 1;
}

// First own row at or after firstRow (firstRow is never negative: rows are
// clipped to the scissor first).
inline int64_t gsBandFirstRow(int64_t firstRow, uint32_t bandShift, uint32_t bandCount,
                              uint32_t bandIndex) {
  bandShift &= 31;
  if (bandCount < 2 || firstRow < 0) return firstRow;
  uint32_t band = uint32_t(firstRow) >> bandShift;
  uint32_t skip = (bandCount + bandIndex - band % bandCount) % bandCount;
  if (skip == 0) return firstRow;
  return int64_t(uint64_t(band) + skip) << bandShift;
}

// The row after y: the next row, and when that opens a new band the bands of
// the other calls are jumped over.
inline int64_t gsBandNextRow(int64_t y, uint32_t bandShift, uint32_t bandCount) {
  bandShift &= 31;
  ++y;
  if ((uint64_t(y) & ((uint64_t(1) << bandShift) - 1)) == 0)
    y += int64_t(bandCount - 1) << bandShift;
  return y;
}
