#pragma once
// The band partition shared by every renderer.
//
// Rows are grouped into bands of 2^bandShift rows; a renderer call draws only
// the rows whose band number (y >> bandShift) modulo bandCount equals
// bandIndex. The calls for every index together draw every row exactly once.

#include <algorithm>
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

// The partition of a buffer whose drawn rows end in a number of bands that is
// not a multiple of the worker count (448 rows are 14 bands of 32 for four
// workers): the rounds of whole bands go to the workers in turn as above, and
// the bands left over are shared out by columns of 64 pixels (one page of
// every 32- and 16-bit layout is 64 pixels wide, so no two workers write into
// one 4 KiB half of a page), in runs of equal length taken row of bands by row
// of bands. With 448 rows, 640 columns and four workers, every worker draws
// three whole bands and half of one of the last two. Rows past the leftover
// bands go back to the turns of whole bands.
//
// Every job that writes a buffer with the same partition sends the same
// pixels to the same worker; the band renderer treats a change of partition
// like a change of layout (the pages wait for their last writer).
struct GsBandSplit {
  uint16_t firstBand = 0;  // first band shared by columns
  uint8_t bands = 0;       // how many are (0: no sharing, bands in turn only)
  uint8_t columns = 0;     // columns of 64 pixels in each
  bool operator==(const GsBandSplit&) const = default;
};

inline constexpr uint32_t kGsBandSplitColumnShift = 6;

// The partition for a draw clipped to a scissor ending at (lastX, lastY) in a
// buffer of frameWidth columns of 64 pixels.
inline GsBandSplit gsBandSplitFor(int32_t lastX, int32_t lastY, uint32_t frameWidth, uint32_t bandShift,
                                  uint32_t bandCount) {
  GsBandSplit split;
  bandShift &= 31;
  if (bandCount < 2 || lastX < 0 || lastY < 0 || frameWidth == 0) return split;
  const uint32_t bands = (uint32_t(lastY) >> bandShift) + 1;
  const uint32_t left = bands % bandCount;
  uint32_t columns = (uint32_t(lastX) >> kGsBandSplitColumnShift) + 1;
  if (columns > frameWidth) columns = frameWidth;
  if (left == 0 || columns < 2 || bands - left > 0xFFFF || columns > 0xFF) return split;
  split.firstBand = uint16_t(bands - left);
  split.bands = uint8_t(left);
  split.columns = uint8_t(columns);
  return split;
}

// One rectangle of a worker's share of a draw: rows y0..y1 and columns x0..x1
// (inclusive), all of them its own (inTurn 0) or only the rows of its bands in
// turn (inTurn 1).
struct GsBandPiece {
  int32_t x0, x1, y0, y1;
  uint8_t inTurn;
};
inline constexpr uint32_t kGsMaxBandPieces = 4;

// The pieces of the rectangle (x0, y0)-(x1, y1) that worker bandIndex draws;
// returns their number (0: none of its pixels).
inline uint32_t gsBandPieces(const GsBandSplit& split, uint32_t bandShift, uint32_t bandCount, uint32_t bandIndex,
                             int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                             GsBandPiece (&out)[kGsMaxBandPieces]) {
  bandShift &= 31;
  uint32_t n = 0;
  if (x1 < x0 || y1 < y0) return 0;
  auto inTurn = [&](int64_t top, int64_t bottom) {
    if (top < y0) top = y0;
    if (bottom > y1) bottom = y1;
    if (top > bottom || gsBandFirstRow(top, bandShift, bandCount, bandIndex) > bottom) return;
    out[n++] = {x0, x1, int32_t(top), int32_t(bottom), 1};
  };
  if (split.bands == 0 || bandCount < 2) {
    inTurn(y0, y1);
    return n;
  }
  const int64_t splitTop = int64_t(split.firstBand) << bandShift;
  const int64_t splitEnd = splitTop + (int64_t(split.bands) << bandShift);
  inTurn(y0, splitTop - 1);
  // Cells numbered row of bands by row of bands; this worker's run of them.
  const uint64_t cells = uint64_t(split.bands) * split.columns;
  const uint64_t first = (bandIndex * cells + bandCount - 1) / bandCount;
  const uint64_t end = ((bandIndex + 1) * cells + bandCount - 1) / bandCount;
  for (uint64_t cell = first; cell < end;) {
    const uint64_t band = cell / split.columns, column = cell % split.columns;
    const uint64_t lastColumn = std::min<uint64_t>(split.columns, column + (end - cell)) - 1;
    const int64_t top = splitTop + int64_t(band << bandShift), bottom = top + (int64_t(1) << bandShift) - 1;
    int64_t left = int64_t(column << kGsBandSplitColumnShift);
    int64_t right = lastColumn + 1 == split.columns ? int64_t(INT32_MAX)
                                                    : int64_t((lastColumn + 1) << kGsBandSplitColumnShift) - 1;
    if (column == 0) left = INT32_MIN;
    const int64_t px0 = std::max<int64_t>(left, x0), px1 = std::min<int64_t>(right, x1);
    const int64_t py0 = std::max<int64_t>(top, y0), py1 = std::min<int64_t>(bottom, y1);
    if (px0 <= px1 && py0 <= py1) out[n++] = {int32_t(px0), int32_t(px1), int32_t(py0), int32_t(py1), 0};
    cell += lastColumn - column + 1;
  }
  inTurn(splitEnd, y1);
  return n;
}

// The workers (bit i: worker i; bandCount at most 32) to which gsBandPieces
// gives a piece of the rectangle (x0, y0)-(x1, y1): worked out once per job
// by the submitter, where every worker would otherwise ask it of every job
// (two divisions each for a small triangle).
inline uint32_t gsBandWorkersOf(const GsBandSplit& split, uint32_t bandShift, uint32_t bandCount, int32_t x0,
                                int32_t x1, int32_t y0, int32_t y1) {
  bandShift &= 31;
  if (x1 < x0 || y1 < y0) return 0;
  if (bandCount < 2) return 1;
  const uint32_t all = bandCount >= 32 ? ~0u : (1u << bandCount) - 1;
  uint32_t mask = 0;
  // Rows top..bottom in turn: the workers of their bands (a negative first
  // row is every worker's, as gsBandFirstRow has it).
  auto inTurn = [&](int64_t top, int64_t bottom) {
    if (top < y0) top = y0;
    if (bottom > y1) bottom = y1;
    if (top > bottom) return;
    if (top < 0) {
      mask = all;
      return;
    }
    // Rows and bands fit in 32 bits (the box is clamped into 32-bit pixel
    // coordinates); a 32-bit division is the cheaper one.
    const uint32_t first = uint32_t(top) >> bandShift, last = uint32_t(bottom) >> bandShift;
    if (last - first + 1 >= bandCount) {
      mask = all;
      return;
    }
    uint32_t worker = first % bandCount;
    for (uint32_t band = first; band <= last; ++band) {
      mask |= 1u << worker;
      if (++worker == bandCount) worker = 0;
    }
  };
  if (split.bands == 0) {
    inTurn(y0, y1);
    return mask;
  }
  const int64_t splitTop = int64_t(split.firstBand) << bandShift;
  const int64_t splitEnd = splitTop + (int64_t(split.bands) << bandShift);
  inTurn(y0, splitTop - 1);
  inTurn(splitEnd, y1);
  const int64_t top = std::max<int64_t>(splitTop, y0), bottom = std::min<int64_t>(splitEnd - 1, y1);
  if (top > bottom || split.columns == 0) return mask;
  // Cell c (row of bands by row of bands) belongs to the worker i whose run
  // [ceil(i * cells / N), ceil((i + 1) * cells / N)) holds it: the largest i
  // with ceil(i * cells / N) <= c, floor(c * N / cells). The owners of a
  // run of cells are the workers from the first cell's to the last cell's,
  // but for those whose run is empty.
  const uint64_t cells = uint64_t(split.bands) * split.columns;
  auto column = [&](int32_t x) {
    const int64_t c = x < 0 ? 0 : int64_t(x) >> kGsBandSplitColumnShift;
    return uint64_t(std::min<int64_t>(c, split.columns - 1));
  };
  const uint64_t c0 = column(x0), c1 = column(x1);
  const uint64_t r0 = uint64_t(top - splitTop) >> bandShift, r1 = uint64_t(bottom - splitTop) >> bandShift;
  auto runStart = [&](uint64_t worker) { return (worker * cells + bandCount - 1) / bandCount; };
  for (uint64_t r = r0; r <= r1; ++r) {
    const uint64_t firstCell = r * split.columns + c0, lastCell = r * split.columns + c1;
    const uint64_t lastOwner = lastCell * bandCount / cells;
    for (uint64_t worker = firstCell * bandCount / cells; worker <= lastOwner; ++worker)
      if (runStart(worker + 1) > runStart(worker)) mask |= 1u << worker;
  }
  return mask;
}
