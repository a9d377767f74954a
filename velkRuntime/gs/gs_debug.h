#pragma once
// Records of the GS debug history and the register snapshot (see GS in gs.h
// for the entries that produce and return them).

#include "gs_raster_backend.h"

#include <cstdint>

inline constexpr uint32_t kGsHistoryEntries = 512;

enum class GsHistoryKind : uint8_t {
  GifTag = 0,
  RegisterWrite = 1,
  Draw = 2,
  Transfer = 3,
  Present = 4,
};

// One GS event. Fields a kind does not use are zero.
struct GsDebugHistoryEntry {
  uint64_t sequence = 0;  // from 1 since the last clear
  uint64_t vsync = 0;     // vsync-count slot at the event, 0 without a privileged block
  uint32_t frame = 0;     // how often the vsync value changed since the last clear
  GsHistoryKind kind = GsHistoryKind::GifTag;
  // RegisterWrite
  uint8_t reg = 0;
  uint64_t value = 0;
  // GifTag
  uint32_t bytes = 0;
  uint32_t nloop = 0;
  uint8_t flg = 0;
  uint8_t nreg = 0;  // at most 16
  // every kind: attributes in force and the selected context's main groups
  uint8_t prim = 0, iip = 0, tme = 0, fge = 0, abe = 0, aa1 = 0, fst = 0, ctxt = 0, fix = 0;
  GsFrame frameRegister;
  GsZbuf zbuf;
  GsTex0 tex0;
  GsScissor scissor;
  uint64_t test = 0;
  uint64_t alpha = 0;
  // Draw
  uint32_t vertexCount = 0;
  float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  double zMin = 0, zMax = 0;
  uint8_t aMin = 0, aMax = 0;
  // every kind: transfer registers, and the backend's transfer state
  GsTransferSetup transfer;  // BITBLTBUF, TRXPOS with DIR, TRXREG (xdir of the GS)
  uint32_t transferXdir = kGsXdirNone;
  uint32_t transferTotalPixels = 0;
  // Present
  uint32_t displayFbp = 0, sourceFbp = 0, width = 0, height = 0;
  uint8_t preferred = 0;
};

// The whole register state of the GS at one moment.
struct GsDebugSnapshot {
  GSContext contexts[2];
  uint8_t prim = 0, iip = 0, tme = 0, fge = 0, abe = 0, aa1 = 0, fst = 0, ctxt = 0, fix = 0;
  uint8_t ta0 = 0, aem = 0, ta1 = 0;
  GsTexClut texclut;
  uint64_t scanmsk = 0, dimx = 0, dthe = 0, colclamp = 0;
  GsTransferSetup transfer;  // BITBLTBUF, TRXPOS with DIR, TRXREG, TRXDIR
  uint32_t transferXdir = kGsXdirNone, transferX = 0, transferY = 0;
  uint32_t transferTotalPixels = 0, transferPixelsDone = 0;
  uint32_t lastDisplayBaseBytes = 0;  // always 0
  uint32_t preferredTbp0 = 0, preferredTbw = 0;
  uint8_t preferredPsm = 0;
  uint32_t preferredDestFbp = 0;
  uint8_t preferredValid = 0;
  uint32_t presentedWidth = 0, presentedHeight = 0;
  uint32_t presentedDisplayFbp = 0, presentedSourceFbp = 0;
  uint8_t presentedPreferred = 0, presentedHasFrame = 0;
  uint64_t localToHostPending = 0;
};
