#pragma once
// Host-to-local transfer pixel writer, shared by the backend's direct path and
// by anything that replays a queued upload.

#include <cstdint>

#include "gs/raster/gs_psm.h"

struct GsTransferSetup;
struct GsTransferState;

// Bytes of a 3-byte pixel (PSMCT24, PSMZ24) cut at the end of one data call,
// joined with the start of the next call. The GS sends IMAGE data in 16-byte
// quadwords, so a 24-bit upload regularly splits a pixel across calls; the
// hardware sees one continuous byte stream.
struct GsTransferCarry {
  uint8_t bytes[3] = {};
  uint8_t count = 0;
};

// Host bytes per pixel times two (a 4-bit pixel is half a byte): 8, 6, 4, 2, 1,
// or 0 for a PSM without a layout.
uint32_t transferHalfBytesPerPixel(uint32_t psm);

// Consumes data from its start while bytes remain and the transfer is open
// (progress.xdir == 0): writes each whole pixel at the transfer position
// through write (skipped when vram or write is null) and advances the
// position. A completed transfer gets xdir 3 and total 0; the rest of the data
// is ignored. An unsupported DPSM consumes nothing and leaves it open.
void writeTransferPixels(const GsTransferSetup& registers, GsTransferState& progress,
                         const uint8_t* data, uint32_t bytes, uint8_t* vram, GsVramWriteFn write,
                         GsTransferCarry* carry);
